#pragma once
// The window Arcade: menus, keyboard and picture over the emulator core. It is also
// the core's host: the run loop pumps this window's events, draws into its screen
// and paces its frames in its event loop.

#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "machine.h"
#include "shell/host.h"
#include "shell/qt/arcade_screen.h"

class QAbstractNativeEventFilter;
class QKeyEvent;
class QMenu;

namespace brimtock {

class Arcade : public QMainWindow, public Host {
 public:
  // romDirectory replaces the executable's directory as the place of ROM and save
  // files when it is not empty (tools that run the window over a ROM set elsewhere).
  explicit Arcade(Machine& m, std::filesystem::path romDirectory = {});
  ~Arcade() override;

  // Settings of the toolkit that the window is tuned for; call before the
  // QApplication is made.
  static void ConfigureToolkit();

  ArcadeScreen* Screen() const { return screen_; }

  // The Windows virtual-key code of a key event, or 0 for a key the games do not use.
  static int VirtualKeyCode(const QKeyEvent& event);

  void PumpEvents() override;
  void ClearScreen() override { screen_->Clear(); }
  void SetScreenPixel(int x, int y, Rgb colour) override { screen_->SetPixel(x, y, colour); }
  void RefreshScreen() override { screen_->Refresh(); }
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override;
  [[noreturn]] void EndProgram() override;
  std::filesystem::path ExecutableDirectory() override;
  void WaitUntil(Clock::time_point due) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override { HandleKey(event); }
  void keyReleaseEvent(QKeyEvent* event) override { HandleKey(event); }
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddCommand(QMenu* menu, const char* name, const QString& caption,
                      std::function<void()> command);
  void ShowAbout();
  void HandleKey(QKeyEvent* event);
  void PlaceAtCentre();

  Machine& m_;
  std::filesystem::path romDirectory_;
  ArcadeScreen* screen_;
  Clock::time_point lastPass_{};
  int callsUntilClockCheck_ = 0;
  QTimer pacing_;  // wakes the event loop when a frame's wait is over
  std::unique_ptr<QAbstractNativeEventFilter> closeRequests_;
};

}  // namespace brimtock
