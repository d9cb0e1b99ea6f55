// Notices that are no errors (an empty slot, a state of the other board, a recording not
// found, a command with no game to act on) appear over the picture and in the status
// line while the game goes on; an error of the window's own features opens a box titled
// "Brimtock".

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frontends/qt/arcade.h"
#include "frontends/qt/options.h"
#include "machine.h"
#include "running_game.h"
#include "services/crc32.h"
#include "services/session.h"
#include "services/state.h"

namespace brimtock {
namespace {

class NoticesTest : public testing::RunningGame {
 protected:
  // A box that no step closes would hold the test for good: it is closed after a second,
  // and counted.
  void SetUp() override {
    RunningGame::SetUp();
    QObject::connect(&watch_, &QTimer::timeout, [this] {
      if (QApplication::activeModalWidget() != watched_) {
        watched_ = QApplication::activeModalWidget();
        return;
      }
      if (const QString title = CloseBox(); !title.isEmpty()) strayBoxes << title;
    });
    watch_.start(1000);
  }

  QStringList strayBoxes;
  QAction* Item(const char* name) const { return window->findChild<QAction*>(name); }

  std::filesystem::path SlotFile() const {
    return data.path() / "brimtock" / "states" / "dravella-0.state";
  }

  void WriteSlot(const std::vector<uint8_t>& bytes) const {
    std::filesystem::create_directories(SlotFile().parent_path());
    std::ofstream(SlotFile(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // The box open now, closed with its OK button; an empty title when none is open.
  static QString CloseBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return {};
    const QString title = box->windowTitle();
    box->button(QMessageBox::Ok)->click();
    return title;
  }

 private:
  QTimer watch_;
  QPointer<QWidget> watched_;
};

// The machine's state with its board byte changed to Quenmoor, its checksum made good.
std::vector<uint8_t> AsQuenmoorState(std::vector<uint8_t> file) {
  file[state_file::kBoard] = static_cast<uint8_t>(Board::Quenmoor);
  const std::size_t summed = state_file::kPayload + kStatePayloadSize;
  const uint32_t crc = Crc32(0, std::span(file).first(summed));
  for (int i = 0; i < 4; ++i) file[summed + i] = static_cast<uint8_t>(crc >> (8 * i));
  return file;
}

TEST_F(NoticesTest, NoticesWhileAGameRunsLeaveItRunning) {
  const struct Case {
    const char* what;
    std::function<void()> act;
    QString notice;
  } cases[] = {
      {"an empty slot", [this] { Item("mnuLoadState")->trigger(); },
       "There is no state in slot 0."},
      {"a state of the other board",
       [this] {
         WriteSlot(AsQuenmoorState(SaveState(*machine)));
         Item("mnuLoadState")->trigger();
       },
       "The state in slot 0 was not loaded: it is a Quenmoor state and Dravella is running."},
      {"a recording not found",
       [this] {
         Options options;
         options.playback = QString::fromStdString((data.path() / "gone.brimrec").string());
         window->Apply(options);
       },
       QString("\"%1\" cannot be played: it was not found.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(SlotFile());
    int32_t before = 0;
    QString box = "none looked for";
    QString notice, status;
    Play({
        [&] {
          before = machine->InstrCount;
          c.act();
        },
        [&] {
          box = CloseBox();
          notice = window->Screen()->Notice();
          EXPECT_GT(machine->InstrCount, before + 1024) << "the game stopped";
        },
    });
    EXPECT_EQ(box.toStdString(), "");
    QString expected = c.notice;
    if (expected.contains("%1")) {
      expected = expected.arg(QString::fromStdString((data.path() / "gone.brimrec").string()));
    }
    EXPECT_EQ(notice.toStdString(), expected.toStdString());
  }
  EXPECT_EQ(strayBoxes.join(", ").toStdString(), "") << "boxes left open";
}

// While recording, the corner of the picture says so on the window; the screenshot taken
// then is the picture alone.
TEST_F(NoticesTest, ARecordingShowsItsIndicatorButTheScreenshotHasNone) {
  qputenv("HOME", QByteArray::fromStdString(data.path().string()));
  Options options;
  options.game = Board::Dravella;
  options.record = QString::fromStdString((data.path() / "run.brimrec").string());
  QString during, after;
  QImage drawn, shown;
  QRect corner;
  bool done = false;
  QTimer::singleShot(300, window.get(), [&] {
    during = window->Screen()->Indicator();
    Item("mnuPause")->trigger();
    QTimer::singleShot(100, window.get(), [&] {
      drawn = window->Screen()->Image().copy();
      const QRect picture = window->Screen()->PictureRect();
      corner = QRect(picture.right() - 40, picture.top(), 40, 12);
      shown = window->Screen()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      Item("mnuScreenshot")->trigger();
      QTimer::singleShot(100, window.get(), [&] {
        RequestStop(*machine);
        QTimer::singleShot(100, window.get(), [&] {
          after = window->Screen()->Indicator();
          done = true;
        });
      });
    });
  });
  window->Apply(options);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  EXPECT_EQ(during.toStdString(), "REC");
  EXPECT_EQ(after.toStdString(), "") << "the recording ended with the run";
  // On the window the corner is not the picture under it.
  const QRect picture = window->Screen()->PictureRect();
  const QImage scaled = drawn.convertToFormat(QImage::Format_RGB32).scaled(picture.size());
  EXPECT_NE(shown.copy(corner), scaled.copy(corner.translated(-picture.topLeft())));
  const std::filesystem::path folder = data.path() / "Pictures" / "Brimtock";
  std::vector<std::filesystem::path> shots;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    shots.push_back(entry.path());
  ASSERT_EQ(shots.size(), 1u);
  const QImage saved(QString::fromStdString(shots[0].string()));
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
            drawn.convertToFormat(QImage::Format_RGB32));

  // Its playback shows the frame it has come to and the recording's length.
  QString playing;
  done = false;
  QTimer::singleShot(200, window.get(), [&] {
    playing = window->Screen()->Indicator();
    RequestStop(*machine);
    done = true;
  });
  Options play;
  play.playback = options.record;
  window->Apply(play);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  const QStringList words = playing.split(' ');
  ASSERT_EQ(words.size(), 4) << playing.toStdString();
  EXPECT_EQ(words[0], "PLAY");
  EXPECT_EQ(words[2], "/");
  EXPECT_GT(words[1].toInt(), 0);
  EXPECT_LT(words[1].toInt(), words[3].toInt()) << playing.toStdString();
}

// With no game, the commands that need one say so the same way; the notice goes after
// a few seconds.
TEST_F(NoticesTest, CommandsWithNoGameSaySoOverThePicture) {
  const struct Case {
    const char* item;
    QString notice;
  } cases[] = {
      {"mnuSaveState", "There is no game to save: start one from Main > Games."},
      {"mnuLoadState", "There is no game to load a state into: start one from Main > Games."},
      {"mnuRecordInput", "Start the game to record from Main > Games first."},
      {"mnuReloadRoms", "There is no game to reload: start one from Main > Games."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Item(c.item)->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Screen()->Notice() == c.notice; }, 2000))
        << window->Screen()->Notice().toStdString();
  }
  EXPECT_EQ(strayBoxes.join(", ").toStdString(), "") << "boxes left open";
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return window->Screen()->Notice().isEmpty(); },
                      std::chrono::milliseconds(ArcadeScreen::kNoticeShownFor).count() + 2000));
}

// A damaged state is an error: a box, titled after the program, not the board.
TEST_F(NoticesTest, AnErrorOfANewerFeatureIsABoxTitledBrimtock) {
  QString title;
  Play({
      [&] {
        std::vector<uint8_t> file = SaveState(*machine);
        file[state_file::kPayload + 100] ^= 0xFF;
        WriteSlot(file);
        auto* poll = new QTimer(window.get());
        QObject::connect(poll, &QTimer::timeout, [&title, poll] {
          title = CloseBox();
          if (!title.isEmpty()) poll->deleteLater();
        });
        poll->start(10);
        Item("mnuLoadState")->trigger();
      },
      [] {},
  });
  EXPECT_EQ(title.toStdString(), "Brimtock");
}

}  // namespace
}  // namespace brimtock
