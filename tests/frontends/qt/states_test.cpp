// Pause, frame advance, save states and their slots in the real window, keys sent
// through the toolkit while a game runs.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boards/dravella.h"
#include "frontends/qt/arcade.h"
#include "machine.h"
#include "running_game.h"
#include "services/session.h"
#include "services/state.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::CloseNextBox;
using testing::TempDir;

// The caption while the test's Dravella set runs; with no game it is the program's name.
constexpr const char* kNoGameCaption = "Brimtock Arcade Emulator v0.2";
constexpr const char* kCaption = "Brimtock Arcade Emulator v0.2 - Dravella";

class StatesTest : public testing::RunningGame {
 protected:
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window->Screen(), static_cast<Qt::Key>(key), modifiers);
  }

  std::filesystem::path SlotFile(int slot) const {
    return data.path() / "brimtock" / "states" / ("dravella-" + std::to_string(slot) + ".state");
  }
};

TEST_F(StatesTest, PauseHoldsTheGameFrameAdvanceRunsOneFrameAndTheCaptionSaysSo) {
  int32_t held = 0;
  Play({
      [&] { Key(Qt::Key_P); },
      [&] {
        EXPECT_EQ(window->windowTitle(), QString(kCaption) + " - Paused");
        held = machine->InstrCount;
      },
      [&] {
        EXPECT_EQ(machine->InstrCount, held);
        Key(Qt::Key_K);
      },
      [&] { EXPECT_EQ(machine->InstrCount, held + 1024); },
      [&] { Key(Qt::Key_Pause); },
      [&] {
        EXPECT_EQ(window->windowTitle(), kCaption);
        EXPECT_GT(machine->InstrCount, held + 1024);
      },
  });
  EXPECT_EQ(window->windowTitle(), kCaption);
}

TEST_F(StatesTest, SaveAndLoadInTheChosenSlotPutTheGameBack) {
  int32_t counted = 0;
  Play({
      [&] { Key(Qt::Key_P); },
      [&] {
        Key(Qt::Key_F6);  // slot 1
        EXPECT_EQ(window->windowTitle(), QString(kCaption) + " - Paused - Slot 1");
        counted = machine->InstrCount;
        Key(Qt::Key_F5);
        EXPECT_TRUE(std::filesystem::exists(SlotFile(1)));
        EXPECT_FALSE(std::filesystem::exists(SlotFile(0)));
      },
      [&] {
        Key(Qt::Key_K);  // the game goes on a frame
      },
      [&] {
        EXPECT_EQ(machine->InstrCount, counted + 1024);
        Key(Qt::Key_F7);
        EXPECT_EQ(machine->InstrCount, counted);
        EXPECT_TRUE(window->session().Paused);  // a load while paused stays paused
        Key(Qt::Key_F6, Qt::ShiftModifier);     // back to slot 0, which holds nothing
      },
  });
}

TEST_F(StatesTest, ADamagedStateIsRefusedByNameAndTheGameGoesOnUntouched) {
  QString shown;
  std::vector<uint8_t> before;
  Play({
      [&] { Key(Qt::Key_P); },
      [&] {
        Key(Qt::Key_F5);
        std::vector<uint8_t> file = SaveState(*machine);
        file[state_file::kPayload + 100] ^= 0xFF;  // the checksum no longer holds
        std::ofstream(SlotFile(0), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        before.assign(machine->Memory.begin(), machine->Memory.end());
        CloseNextBox(shown);
        Key(Qt::Key_F7);
      },
      [&] {
        EXPECT_TRUE(std::equal(before.begin(), before.end(), machine->Memory.begin()));
        EXPECT_TRUE(window->session().Paused);
      },
  });
  EXPECT_TRUE(shown.startsWith("\"" + QString::fromStdString(SlotFile(0).string()) +
                               "\" could not be loaded: "))
      << shown.toStdString();
}

// A key let go while another window has the focus is let go in the game too; held on
// through the change, it reads pressed again from its next press.
TEST_F(StatesTest, LosingTheFocusReleasesTheHeldControls) {
  QWidget other;
  other.resize(100, 100);
  Play({
      [&] {
        QTest::keyPress(window->Screen(), Qt::Key_Left);
        EXPECT_EQ(machine->KeyLeft, 1);
      },
      [&] {
        EXPECT_EQ(machine->KeyLeft, 1);  // held from frame to frame
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
      },
      [&] {
        EXPECT_EQ(machine->KeysHeld, 0);
        EXPECT_EQ(machine->KeyLeft, 0);  // a frame has ended since
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyPress(window->Screen(), Qt::Key_Left);
      },
      [&] {
        EXPECT_EQ(machine->KeyLeft, 1);
        QTest::keyRelease(window->Screen(), Qt::Key_Left);
      },
  });
}

// F12: the picture at 1:1 as drawn, a PNG in <Pictures>/Brimtock/, never over another.
TEST_F(StatesTest, ScreenshotsAreThePictureAsDrawnAndOverwriteNothing) {
  qputenv("HOME", QByteArray::fromStdString(data.path().string()));
  QImage drawn;
  Play({
      [&] { Key(Qt::Key_P); },
      [&] {
        drawn = window->Screen()->Image().copy();
        Key(Qt::Key_F12);
        Key(Qt::Key_F12);
      },
  });
  const std::filesystem::path folder = data.path() / "Pictures" / "Brimtock";
  std::vector<std::filesystem::path> shots;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    shots.push_back(entry.path());
  ASSERT_EQ(shots.size(), 2u);
  for (const auto& shot : shots) {
    EXPECT_TRUE(shot.filename().string().starts_with("dravella-")) << shot;
    const QImage saved(QString::fromStdString(shot.string()));
    ASSERT_EQ(saved.size(), QSize(243, 261));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              drawn.convertToFormat(QImage::Format_RGB32));
  }
}

// Emulation > Controls...: Left rebound to A in the dialog is what the game then reads.
TEST_F(StatesTest, AKeyReboundInTheControlsDialogDrivesTheGame) {
  bool rebound = false;
  Play({
      [&] {
        // The dialog is modal: it is driven from a timer while it waits.
        QTimer::singleShot(50, [&] {
          auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
          ASSERT_NE(dialog, nullptr);
          EXPECT_EQ(dialog->objectName(), "ControlsDialog");
          auto* left = dialog->findChild<QPushButton*>("bindLeft");
          QTest::mouseClick(left, Qt::LeftButton);
          QTest::keyClick(left, Qt::Key_A);
          rebound = left->text() == "A";
          dialog->accept();
        });
        window->findChild<QAction*>("mnuControls")->trigger();
      },
      [&] {
        ASSERT_TRUE(rebound);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyPress(window->Screen(), Qt::Key_A);
        EXPECT_EQ(machine->KeyLeft, 1);
        QTest::keyRelease(window->Screen(), Qt::Key_A);
        QTest::keyPress(window->Screen(), Qt::Key_Left);  // no longer Left
        EXPECT_EQ(machine->KeysHeld, 0);
        QTest::keyRelease(window->Screen(), Qt::Key_Left);
      },
  });
}

// What the caption says while it applies, the program's name always in front.
TEST_F(StatesTest, TheCaptionSaysWhatIsGoingOn) {
  const auto item = [&](const char* name) { return window->findChild<QAction*>(name); };
  std::vector<std::string> seen;
  const auto see = [&] { seen.push_back(window->windowTitle().toStdString()); };
  EXPECT_EQ(window->windowTitle(), kNoGameCaption);
  Play({
      see,
      [&] { item("mnuStatusBar")->trigger(); },
      [&] {
        auto* status = window->findChild<QLabel*>("StatusText");
        ASSERT_NE(status, nullptr);
        EXPECT_TRUE(status->text().startsWith("Dravella · running · "))
            << status->text().toStdString();
      },
      [&] { item("mnuFullSpeed")->trigger(); },
      see,
      [&] {
        item("mnuFullSpeed")->trigger();
        item("mnuViewCharSet")->trigger();
      },
      see,
      [&] { item("mnuEmuStop")->trigger(); },
      [&] {
        see();
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) box->button(QMessageBox::Ok)->click();
      },
  });
  see();  // after Escape
  const std::string name = kCaption;
  EXPECT_EQ(seen, (std::vector<std::string>{name, name + " - Full Speed", name + " - Character Set",
                                            name + " - Stopped", name + " - Stopped"}));
}

TEST_F(StatesTest, HoldingBackspaceRunsTheGameBackAndReleasingItGoesOn) {
  int32_t before = 0, during = 0;
  Play({
      [&] {},  // a few frames of history
      [&] {
        before = machine->InstrCount;
        QTest::keyPress(window->Screen(), Qt::Key_Backspace);
      },
      [&] {
        during = machine->InstrCount;
        EXPECT_LT(during, before);
        EXPECT_EQ(during % 1024, 0);  // frame boundaries only
      },
      [&] {
        EXPECT_LT(machine->InstrCount, during);
        QTest::keyRelease(window->Screen(), Qt::Key_Backspace);
        during = machine->InstrCount;
      },
      [&] { EXPECT_GT(machine->InstrCount, during); },
  });
}

}  // namespace
}  // namespace brimtock
