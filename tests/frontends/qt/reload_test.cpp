// Reload ROMs (Ctrl+R) and Reload When Files Change, over the Dravella demo copied into a
// folder of the test's own: graphics images made blank on disk blank the picture after
// the reload, by hand or by the watch (loose files written in place or replaced, or the
// archive that holds them); a set that no longer loads leaves the game running and says
// so; the debugger's breakpoints stay and its labels are read again.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/controls.h"
#include "frontends/qt/arcade.h"
#include "frontends/qt/debugger_window.h"
#include "frontends/qt/rom_file_watch.h"
#include "machine.h"
#include "services/session.h"
#include "temp_dir.h"
#include "zip_fixture.h"

namespace brimtock {
namespace {

using testing::TempDir;
using testing::ZipEntry;

constexpr const char* kGraphics[] = {"136001.211", "136001.212"};
constexpr const char* kPrograms[] = {"136001.307", "136001.308", "136001.309", "136001.310"};
constexpr auto kLongestWait = std::chrono::seconds(10);

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// How the new files reach the disk.
enum class Write : uint8_t { InPlace, Replaced, Zipped };

class ReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path().string()));
    QCoreApplication::setApplicationName("brimtock");
  }

  // The demo set in the folder, loose or as dravella.zip, with its label file beside it.
  void Open(bool zipped = false) {
    const std::filesystem::path demo = BRIMTOCK_DEMO_DIR;
    if (zipped) {
      std::vector<ZipEntry> entries;
      for (const char* name : kGraphics) entries.push_back({name, ReadFile(demo / name)});
      for (const char* name : kPrograms) entries.push_back({name, ReadFile(demo / name)});
      testing::WriteZip(Roms() / "dravella.zip", entries);
    } else {
      for (const char* name : kGraphics) std::filesystem::copy_file(demo / name, Roms() / name);
      for (const char* name : kPrograms) std::filesystem::copy_file(demo / name, Roms() / name);
    }
    std::filesystem::copy_file(demo / "dravella.lbl", Roms() / "dravella.lbl");
    window = std::make_unique<Arcade>(*machine, Roms());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // Both graphics images all zero: every character blank, the picture one colour.
  void BlankGraphics(Write how) const {
    const std::vector<uint8_t> blank(
        ReadFile(std::filesystem::path(BRIMTOCK_DEMO_DIR) / kGraphics[0]).size(), 0);
    switch (how) {
      case Write::InPlace:
        for (const char* name : kGraphics) WriteFile(Roms() / name, blank);
        return;
      case Write::Replaced:  // as editors save: a new file renamed over the old one
        for (const char* name : kGraphics) {
          WriteFile(Roms() / "new", blank);
          std::filesystem::rename(Roms() / "new", Roms() / name);
        }
        return;
      case Write::Zipped: {
        const std::filesystem::path demo = BRIMTOCK_DEMO_DIR;
        std::vector<ZipEntry> entries;
        for (const char* name : kGraphics) entries.push_back({name, blank});
        for (const char* name : kPrograms) entries.push_back({name, ReadFile(demo / name)});
        testing::WriteZip(Roms() / "dravella.zip", entries);
        return;
      }
    }
  }

  const std::filesystem::path& Roms() const { return folder->path(); }

  bool Blank() const {
    const QImage& picture = window->Screen()->Image();
    if (picture.isNull()) return false;
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (picture.pixel(x, y) != first) return false;
      }
    }
    return true;
  }
  // The demo's title shows, after a few frames.
  bool Drawn() const { return window->session().FramesRun >= 10 && !Blank(); }

  void CtrlR() { QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier); }
  QAction* Item(const char* name) const { return window->findChild<QAction*>(name); }

  // One step of a run: once `until` holds, with the game running, `then` acts.
  struct Step {
    const char* what;
    std::function<bool()> until;
    std::function<void()> then = [] {};
  };
  // Runs the demo and the steps one after the other inside its loop; after the last, or
  // when one waited longer than kLongestWait, Escape ends the game.
  void Play(std::vector<Step> steps) {
    steps_ = std::move(steps);
    next_ = 0;
    deadline_ = std::chrono::steady_clock::now() + kLongestWait;
    restarts = 0;
    int64_t lastFrames = 0;
    auto* poll = new QTimer(window.get());
    QObject::connect(poll, &QTimer::timeout, [this, poll, lastFrames]() mutable {
      const int64_t frames = window->session().FramesRun;
      if (frames < lastFrames) ++restarts;
      lastFrames = frames;
      if (next_ == steps_.size() || std::chrono::steady_clock::now() > deadline_) {
        if (next_ < steps_.size()) ADD_FAILURE() << "waited in vain: " << steps_[next_].what;
        poll->deleteLater();
        RequestStop(*machine);
        return;
      }
      if (!steps_[next_].until()) return;
      steps_[next_++].then();
      deadline_ = std::chrono::steady_clock::now() + kLongestWait;
    });
    poll->start(10);
    StartGame(window->session(), Board::Dravella, 7);
  }

  std::unique_ptr<TempDir> folder = std::make_unique<TempDir>();
  TempDir data;
  int restarts = 0;  // the frame count seen to go back: the game started again
  std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  std::unique_ptr<Arcade> window;

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::chrono::steady_clock::time_point deadline_;
};

// Off by default, the new images wait for Ctrl+R: half a second of frames later the
// picture is the old one, and the reload starts the game again on the new ones.
TEST_F(ReloadTest, CtrlRStartsTheGameAgainFromTheFilesAsTheyAreNow) {
  Open();
  int64_t framesAtWrite = 0;
  Play({
      {"the title", [&] { return Drawn(); },
       [&] {
         BlankGraphics(Write::InPlace);
         framesAtWrite = window->session().FramesRun;
       }},
      {"half a second", [&] { return window->session().FramesRun >= framesAtWrite + 30; },
       [&] {
         EXPECT_FALSE(Blank()) << "reloaded with the option off";
         CtrlR();
       }},
      {"the blank picture", [&] { return Blank(); },
       [&] { EXPECT_LT(window->session().FramesRun, framesAtWrite + 30) << "not started again"; }},
  });
  EXPECT_FALSE(Item("mnuReloadOnChange")->isChecked());
}

TEST_F(ReloadTest, WithTheOptionOnAChangedImageReloadsByItself) {
  const struct Case {
    const char* what;
    Write how;
  } cases[] = {
      {"written in place", Write::InPlace},
      {"replaced by a new file", Write::Replaced},
      {"in the archive", Write::Zipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder = std::make_unique<TempDir>();
    Open(c.how == Write::Zipped);
    Item("mnuReloadOnChange")->trigger();
    int restartsAtWrite = 0;
    Play({
        {"the title", [&] { return Drawn(); }, [&] { BlankGraphics(c.how); }},
        {"the blank picture", [&] { return Blank(); }},
        // Written twice more in quick succession: one reload for both.
        {"frames after it", [&] { return window->session().FramesRun >= 10; },
         [&] {
           restartsAtWrite = restarts;
           BlankGraphics(c.how);
           BlankGraphics(c.how);
         }},
        {"a second of frames after the next reload",
         [&] { return restarts > restartsAtWrite && window->session().FramesRun >= 60; }},
    });
    EXPECT_EQ(restarts, restartsAtWrite + 1);
    window.reset();
  }
}

// The running game stays as it was: the set is read whole before anything changes.
TEST_F(ReloadTest, ASetThatNoLongerLoadsLeavesTheGameRunningAndSaysWhy) {
  const struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> spoil;
    const char* said;
  } cases[] = {
      {"an image taken away",
       [](const std::filesystem::path& dir) { std::filesystem::remove(dir / "136001.309"); },
       "\"136001.309\" was not found"},
      {"an image emptied",
       [](const std::filesystem::path& dir) { WriteFile(dir / "136001.211", {}); },
       "\"136001.211\" was found in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder = std::make_unique<TempDir>();
    Open();
    QString title, text;
    int64_t framesAtReload = 0;
    Play({
        {"the title", [&] { return Drawn(); },
         [&] {
           c.spoil(Roms());
           framesAtReload = window->session().FramesRun;
           CtrlR();
         }},
        {"the box",
         [&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
         [&] {
           auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
           title = box->windowTitle();
           text = box->text();
           box->button(QMessageBox::Ok)->click();
         }},
        {"frames after it", [&] { return window->session().FramesRun >= framesAtReload + 20; }},
    });
    EXPECT_EQ(title.toStdString(), "Brimtock");
    EXPECT_TRUE(text.contains("Place ROMs in the same directory as the executable"))
        << text.toStdString();
    EXPECT_TRUE(text.contains(c.said)) << text.toStdString();
    EXPECT_EQ(machine->CurrentBoard, Board::Dravella);
    window.reset();
  }
}

TEST_F(ReloadTest, TheDebuggersBreakpointsStayAndItsLabelsAreReadAgain) {
  Open();
  DebuggerWindow* debugger = nullptr;
  const auto find = [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = dynamic_cast<DebuggerWindow*>(w)) debugger = d;
    }
    return debugger != nullptr && debugger->isVisible();
  };
  std::optional<int32_t> irq;
  Play({
      {"the title", [&] { return Drawn(); }, [&] { Item("mnuDebugger")->trigger(); }},
      {"the debugger", find,
       [&] {
         irq = debugger->labels().Find("Irq");
         ASSERT_TRUE(irq);
         debugger->debugger().ToggleBreakpoint(*irq);
         std::ofstream(Roms() / "dravella.lbl", std::ios::app) << "al 003800 .addedLater\n";
         Item("mnuReloadRoms")->trigger();
       }},
      {"the breakpoint hit after the reload",
       [&] { return debugger->Status().startsWith("Breakpoint 1"); },
       [&] {
         EXPECT_EQ(machine->PC, *irq);
         EXPECT_EQ(debugger->labels().Find("addedLater"), std::optional<int32_t>(0x3800));
         EXPECT_LT(window->session().FramesRun, 10) << "not started again";
       }},
  });
  ASSERT_NE(debugger, nullptr);
  EXPECT_EQ(debugger->debugger().breakpoints.size(), 1u);
}

// With no game running neither acts: Ctrl+R says so, and the watch starts nothing.
TEST_F(ReloadTest, WithNoGameRunningNothingIsReloaded) {
  Open();
  Item("mnuReloadOnChange")->trigger();
  Play({{"the title", [&] { return Drawn(); }}});
  ASSERT_TRUE(window->session().Loops.empty());
  BlankGraphics(Write::InPlace);
  QTest::qWait(static_cast<int>(3 * RomFileWatch::kSettleTime.count()));
  EXPECT_TRUE(window->session().Loops.empty());
  EXPECT_FALSE(Blank());
  CtrlR();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return window->Screen()->Notice() ==
               "There is no game to reload: start one from Main > Games.";
      },
      2000))
      << window->Screen()->Notice().toStdString();
  EXPECT_TRUE(window->session().Loops.empty());
}

}  // namespace
}  // namespace brimtock
