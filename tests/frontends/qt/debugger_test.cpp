// The debugger's window over a running game: it pauses the game, shows and steps the
// processor, and a breakpoint set with F9 on a disassembly line stops the game there.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "boards/dravella.h"
#include "debug/disassembler.h"
#include "frontends/qt/arcade.h"
#include "frontends/qt/debugger_window.h"
#include "machine.h"
#include "running_game.h"
#include "services/session.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::CloseNextBox;
using testing::TempDir;

// Where the counting loop goes after each of its instructions.
int32_t NextPc(int32_t pc) { return pc == 0x3804 ? 0x3801 : pc + (pc == 0x3800 ? 1 : 3); }

class DebuggerTest : public testing::RunningGame {
 protected:
  void TearDown() override {
    debugger.reset();
    window.reset();
  }

  // Opens the debugger over the session, with the frame hook the game window gives it.
  void OpenDebugger() {
    Session& s = window->session();
    debugger = std::make_unique<DebuggerWindow>(s, [&s] { SetPaused(s, false); });
    auto plain = s.Hooks.substituteFrame;
    DebuggerWindow* d = debugger.get();
    s.Hooks.substituteFrame = [d, plain](Session& session) {
      return d->CheckFrame() || (plain && plain(session));
    };
    debugger->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(debugger.get()));
    debugger->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(debugger.get()));
  }

  QString Shown(const char* name) const { return debugger->findChild<QLineEdit*>(name)->text(); }
  QListWidget* Listing() const { return debugger->findChild<QListWidget*>("lstDisassembly"); }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(debugger.get(), static_cast<Qt::Key>(key), modifiers);
  }

  std::unique_ptr<DebuggerWindow> debugger;
};

TEST_F(DebuggerTest, OpensPausedShowsPcAndStepsOneInstruction) {
  int32_t instructions = 0, pc = 0;
  Play({
      [&] { OpenDebugger(); },
      [&] {
        ASSERT_TRUE(debugger);
        EXPECT_EQ(debugger->windowTitle(), "Brimtock Debugger");
        EXPECT_EQ(debugger->objectName(), "DebuggerWindow");
        EXPECT_TRUE(window->session().Paused);
        pc = machine->PC;
        instructions = machine->InstrCount;
        EXPECT_EQ(Shown("edtPC"), QString::fromStdString(HexAddress(pc)));
        EXPECT_EQ(Shown("edtInstrCount"), QString::number(instructions));
        EXPECT_EQ(machine->InstrCount, instructions);  // the pause holds the game
      },
      [&] {
        EXPECT_EQ(machine->InstrCount, instructions);
        debugger->findChild<QPushButton*>("btnStep")->click();
        EXPECT_EQ(machine->InstrCount, instructions + 1);
        EXPECT_EQ(machine->PC, NextPc(pc));
        EXPECT_EQ(Shown("edtPC"), QString::fromStdString(HexAddress(NextPc(pc))));
        EXPECT_EQ(Shown("edtInstrCount"), QString::number(instructions + 1));
        Key(Qt::Key_F11);
        EXPECT_EQ(machine->InstrCount, instructions + 2);
        EXPECT_EQ(machine->PC, NextPc(NextPc(pc)));
      },
      [&] {
        // Run to Cursor stops before the selected line.
        QListWidget* listing = Listing();
        for (int r = 0; r < listing->count(); ++r) {
          if (listing->item(r)->data(Qt::UserRole).toInt() == 0x3804) listing->setCurrentRow(r);
        }
        debugger->findChild<QPushButton*>("btnRunToCursor")->click();
        EXPECT_EQ(machine->PC, 0x3804);
        // Frame runs the rest of the frame: the count of instructions ends on a whole frame.
        const QString frames = Shown("edtFrame");
        debugger->findChild<QPushButton*>("btnFrame")->click();
        EXPECT_EQ(Shown("edtFrame"), QString::number(frames.toInt() + 1));
        EXPECT_EQ(debugger->debugger().FrameLeft(), 0);
        EXPECT_TRUE(window->session().Paused);
      },
      [&] {
        // An edited register goes into the machine.
        QLineEdit* a = debugger->findChild<QLineEdit*>("edtA");
        a->setText("5A");
        emit a->editingFinished();
        EXPECT_EQ(machine->A, 0x5A);
      },
  });
}

TEST_F(DebuggerTest, ABreakpointSetWithF9StopsTheGameThere) {
  int32_t instructions = 0;
  Play({
      [&] { OpenDebugger(); },
      [&] {
        ASSERT_TRUE(debugger);
        // Put PC on INC $0200 so the JMP after it is on the listing.
        while (machine->PC != 0x3801) debugger->StepInto();
        QListWidget* listing = Listing();
        int row = -1;
        for (int r = 0; r < listing->count(); ++r) {
          if (listing->item(r)->data(Qt::UserRole).toInt() == 0x3804) row = r;
        }
        ASSERT_GE(row, 0);
        EXPECT_TRUE(listing->item(row)->text().contains("JMP $3801"));
        listing->setCurrentRow(row);
        Key(Qt::Key_F9);
        ASSERT_EQ(debugger->debugger().breakpoints.size(), 1u);
        EXPECT_EQ(debugger->debugger().breakpoints[0].address, 0x3804);
        EXPECT_TRUE(Listing()->item(row)->text().startsWith("*"));
        // Run to the JMP, then Continue: the game goes round the loop to it again.
        debugger->StepInto();
        ASSERT_EQ(machine->PC, 0x3804);
        instructions = machine->InstrCount;
        Key(Qt::Key_F5);
        EXPECT_FALSE(window->session().Paused);
      },
      [&] {
        EXPECT_TRUE(window->session().Paused);
        EXPECT_EQ(machine->PC, 0x3804);
        EXPECT_EQ(machine->InstrCount, instructions + 2);  // the JMP and the INC
        EXPECT_TRUE(debugger->Status().startsWith("Breakpoint 1 at 3804"))
            << debugger->Status().toStdString();
        EXPECT_EQ(Shown("edtPC"), "3804");
        // F9 again removes it; Continue then runs the game freely.
        Key(Qt::Key_F9);
        EXPECT_TRUE(debugger->debugger().breakpoints.empty());
        instructions = machine->InstrCount;
        Key(Qt::Key_F5);
      },
      [&] {
        EXPECT_GT(machine->InstrCount, instructions + 1024);
        EXPECT_FALSE(window->session().Paused);
        // A watchpoint on the counter, which INC changes outside the bus, stops the
        // game after the INC.
        EXPECT_FALSE(debugger->AddWatchpoint("0200 w bus"));
        EXPECT_TRUE(debugger->AddWatchpoint("0200-0201 w direct"));
      },
      [&] {
        EXPECT_TRUE(window->session().Paused);
        EXPECT_EQ(machine->PC, 0x3804);
        EXPECT_TRUE(debugger->Status().startsWith("Watchpoint 1: write"))
            << debugger->Status().toStdString();
        debugger->findChild<QPushButton*>("btnRemoveAll")->click();
        EXPECT_FALSE(debugger->debugger().Checking());
      },
  });
}

TEST_F(DebuggerTest, LabelsNameTheListingAndMemoryEditsGoIntoTheMachine) {
  const std::string text = "al 003801 .count\nal 00zz00 .broken\nal 003804 .again\n";
  const std::filesystem::path labels =
      roms.Write("count.lbl", std::vector<uint8_t>(text.begin(), text.end()));
  const std::string own = "al 003800 .start\n";
  roms.Write("dravella.lbl", std::vector<uint8_t>(own.begin(), own.end()));
  QString shown;
  Play({
      [&] { OpenDebugger(); },
      [&] {
        ASSERT_TRUE(debugger);
        while (machine->PC != 0x3801) debugger->StepInto();
        // The set's own label file is found by the game's name.
        EXPECT_FALSE(debugger->LoadGameLabels(data.path()));
        EXPECT_TRUE(debugger->LoadGameLabels(roms.path()));
        EXPECT_NE(debugger->labels().At(0x3800), nullptr);
        CloseNextBox(shown);
        EXPECT_FALSE(debugger->LoadLabelFile(QString::fromStdString(labels.string())));
        EXPECT_TRUE(shown.contains("count.lbl")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("line 2")) << shown.toStdString();
        // The good lines load all the same.
        EXPECT_EQ(debugger->labels().size(), 2u);
        EXPECT_TRUE(Listing()->item(0)->text().startsWith("count:"));
        bool jumpNamed = false;
        for (int r = 0; r < Listing()->count(); ++r) {
          jumpNamed = jumpNamed || Listing()->item(r)->text().contains("JMP count");
        }
        EXPECT_TRUE(jumpNamed);

        QLineEdit* go = debugger->findChild<QLineEdit*>("edtGoTo");
        go->setText("0205");
        QTest::keyClick(go, Qt::Key_Return);
        EXPECT_EQ(debugger->findChild<QLabel*>("lblArea")->text(), "RAM");
        auto* memory = debugger->findChild<QTableWidget*>("tblMemory");
        EXPECT_EQ(memory->verticalHeaderItem(0)->text(), "0200");
        memory->item(0, 5)->setText("7E");
        EXPECT_EQ(machine->Memory[0x0205], 0x7E);
        EXPECT_EQ(memory->item(0, 16)->text().at(5), QChar('~'));
        go->setText("3800");
        QTest::keyClick(go, Qt::Key_Return);
        EXPECT_EQ(debugger->findChild<QLabel*>("lblArea")->text(), "ROM 136001.310");
        // The playfield as the screen shows it: column 0's first byte is its bottom cell.
        machine->Memory[machine->PlayfieldBase] = 0x41;
        machine->Memory[machine->PlayfieldBase + 31] = 0x42;
        debugger->StepInto();
        auto* playfield = debugger->findChild<QTableWidget*>("tblPlayfield");
        ASSERT_NE(playfield, nullptr);
        EXPECT_EQ(playfield->item(31, 0)->text(), "41");
        EXPECT_EQ(playfield->item(0, 0)->text(), "42");
      },
  });
}

// Beside the game window where a side of the available area has room, else over it,
// always inside the area. A 1100 x 640 debugger; the areas are a small and a large screen.
TEST(DebuggerPlace, BesideWhereASideHasRoomElseOverTheGameInsideTheArea) {
  struct Case {
    const char* what;
    QRect game, available;
    QPoint place;
  };
  const QSize size(1100, 640);
  const Case cases[] = {
      {"right of it on a wide screen", {100, 200, 729, 330}, {0, 0, 2560, 1440}, {829, 200}},
      {"left of it when the right has no room",
       {1400, 100, 729, 330},
       {0, 0, 2560, 1440},
       {300, 100}},
      {"over it on a 1280 x 1024 screen", {520, 425, 243, 120}, {0, 0, 1280, 1024}, {180, 384}},
      {"over it, moved into an area with a panel", {0, 0, 243, 120}, {0, 30, 1280, 994}, {0, 30}},
      {"at the top left of an area smaller than it", {10, 10, 243, 120}, {0, 0, 1024, 600}, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DebuggerPlace(c.game, size, c.available), c.place) << c.what;
    if (size.width() <= c.available.width() && size.height() <= c.available.height()) {
      EXPECT_TRUE(c.available.contains(QRect(DebuggerPlace(c.game, size, c.available), size)))
          << c.what;
    }
  }
}

// The list names the range as set and tells a bus watch from one that counts direct
// changes too.
TEST(WatchText, RangeKindAndDirect) {
  struct Case {
    Watchpoint w;
    const char* text;
  };
  const Case cases[] = {
      {{0x0010, 0x0010, Watch::Write, false}, "watch 0010 w, bus"},
      {{0x0010, 0x0010, Watch::Write, true}, "watch 0010 w, bus and direct"},
      {{0x0200, 0x020F, Watch::Both, false}, "watch 0200-020F rw, bus"},
      {{0x0000, 0x0001, Watch::Read, false}, "watch 0000-0001 r, bus"},
  };
  for (const Case& c : cases) EXPECT_EQ(WatchText(c.w), c.text);
}

// The game window's own debugger: where it opens, what it shows after Frame Advance and
// a command of the game window, its memory view, and a bus watch on a zero-page cell.
TEST_F(DebuggerTest, TheGameWindowsDebuggerFitsAndKeepsUp) {
  DebuggerWindow* shown = nullptr;
  int32_t instructions = 0;
  const auto trigger = [&](const char* name) {
    QAction* action = window->findChild<QAction*>(name);
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
  };
  Play({
      [&] { trigger("mnuDebugger"); },
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (w->objectName() == "DebuggerWindow") shown = static_cast<DebuggerWindow*>(w);
        }
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        EXPECT_TRUE(window->screen()->availableGeometry().contains(shown->frameGeometry()))
            << shown->frameGeometry().x() << "," << shown->frameGeometry().y() << " "
            << shown->frameGeometry().width() << "x" << shown->frameGeometry().height();
        // All 16 byte columns of the memory view show at the opening size.
        auto* memory = shown->findChild<QTableWidget*>("tblMemory");
        QHeaderView* columns = memory->horizontalHeader();
        EXPECT_LE(columns->sectionViewportPosition(15) + columns->sectionSize(15),
                  memory->viewport()->width());
        EXPECT_GE(columns->sectionViewportPosition(0), 0);
        EXPECT_TRUE(window->session().Paused);
        trigger("mnuSaveState");
        instructions = machine->InstrCount;
        trigger("mnuFrameAdvance");
      },
      [&] {
        ASSERT_NE(shown, nullptr);
        EXPECT_GT(machine->InstrCount, instructions);
        EXPECT_EQ(shown->findChild<QLineEdit*>("edtInstrCount")->text(),
                  QString::number(machine->InstrCount));
        EXPECT_EQ(shown->findChild<QLineEdit*>("edtPC")->text(),
                  QString::fromStdString(HexAddress(machine->PC)));
        EXPECT_EQ(shown->findChild<QLineEdit*>("edtFrame")->text(),
                  QString::number(window->session().FramesRun));
        // Load State from the game window's menu: the debugger shows the machine it left.
        trigger("mnuLoadState");
      },
      [&] {
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(window->session().Paused);
        EXPECT_EQ(machine->InstrCount, instructions);
        EXPECT_EQ(shown->findChild<QLineEdit*>("edtInstrCount")->text(),
                  QString::number(instructions));
        // STA $10 / JMP back: a bus watch on the zero-page cell stops after the store.
        const uint8_t program[] = {0x85, 0x10, 0x4C, 0x01, 0x38};
        std::copy(std::begin(program), std::end(program), machine->Memory.begin() + 0x3801);
        machine->PC = 0x3801;
        machine->A = 0x3C;
        ASSERT_TRUE(shown->AddWatchpoint("0010 w"));
        auto* list = shown->findChild<QListWidget*>("lstBreakpoints");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "watch 0010 w, bus");
        shown->Continue();
      },
      [&] {
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(window->session().Paused);
        EXPECT_EQ(machine->PC, 0x3803);
        EXPECT_EQ(shown->Status(), "Watchpoint 1: write of 3C to 0010")
            << shown->Status().toStdString();
      },
  });
}

}  // namespace
}  // namespace brimtock
