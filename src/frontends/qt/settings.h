#pragma once
// The settings the window remembers, in an INI file: what the player changes is written
// at once, a run that changes nothing writes nothing, and a value that cannot be used
// reads as its default while the rest is kept. Without a settings file (the tests'
// windows) nothing is read or written.

#include <QList>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "frontends/qt/key_bindings.h"

class QSettings;
class QVariant;

namespace brimtock {

class Settings {
 public:
  explicit Settings(QSettings* file = nullptr) : file_(file) {}

  // The player's settings file, $XDG_CONFIG_HOME/brimtock/brimtock.ini; null when
  // something other than a regular file has its name (a named pipe would block the first
  // read, a folder fail every one), and problem then says so in one line.
  static std::unique_ptr<QSettings> Open(std::string& problem);

  bool Kept() const { return file_ != nullptr; }

  // The window's place and size, when it lies at least partly on one of the areas the
  // screens leave to windows, within reach of the mouse, and fits in that area.
  std::optional<QRect> Geometry(const QList<QRect>& screenAreas) const;
  bool AspectFit() const;  // else whole multiples
  bool StatusBar() const;
  bool FullSpeed() const;
  bool Fullscreen() const;
  bool Rewind() const;
  bool ReloadOnChange() const;
  bool PauseWhenInactive() const;
  bool SmoothScaling() const;
  bool Scanlines() const;
  // The whole multiple the player chose last, 1 to 4.
  std::optional<int> Scale() const;
  QString RomFolder() const;
  // Only a folder that is still there.
  QString RecordingFolder() const;
  std::optional<KeyBindings> Bindings() const;

  void SetGeometry(const QRect& r);
  void SetAspectFit(bool aspect);
  void SetStatusBar(bool on);
  void SetFullSpeed(bool on);
  void SetFullscreen(bool on);
  void SetRewind(bool on);
  void SetReloadOnChange(bool on);
  void SetPauseWhenInactive(bool on);
  void SetSmoothScaling(bool on);
  void SetScanlines(bool on);
  void SetScale(int scale);
  void SetRomFolder(const QString& folder);
  void SetRecordingFolder(const QString& folder);
  void SetBindings(const KeyBindings& bindings);

 private:
  // "true" or "false" only.
  std::optional<bool> Bool(const char* key) const;
  void Write(const char* key, const QVariant& value);

  QSettings* file_;
};

}  // namespace brimtock
