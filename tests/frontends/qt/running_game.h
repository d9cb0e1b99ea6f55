#pragma once
// A game running in the real window over a small ROM set of the test's own, with steps
// played one after the other inside its loop, as a player's actions arrive.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "boards/controls.h"
#include "boards/dravella.h"
#include "frontends/qt/arcade.h"
#include "machine.h"
#include "services/session.h"
#include "temp_dir.h"

namespace brimtock::testing {

// A Dravella set whose program counts: SEI / INC $0200 / JMP $3801.
inline void WriteCountingRoms(const TempDir& dir) {
  WriteBlankRoms(dir, kDravella);
  std::vector<uint8_t> image(2048, 0);                                   // 136001.310, at 0x3800
  const uint8_t program[] = {0x78, 0xEE, 0x00, 0x02, 0x4C, 0x01, 0x38};  // SEI / INC $0200 / JMP
  std::copy(std::begin(program), std::end(program), image.begin());
  image[0x7FC] = 0x00, image[0x7FD] = 0x38;
  dir.Write("136001.310", image);
}

// Records the text of the next modal message box and closes it.
inline void CloseNextBox(QString& text) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, &text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    text = box->text();
    poll->deleteLater();
    box->button(QMessageBox::Ok)->click();
  });
  poll->start(10);
}

class RunningGame : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteCountingRoms(roms);
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path().string()));
    QCoreApplication::setApplicationName("brimtock");
    window = std::make_unique<Arcade>(*machine, roms.path());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // Runs the game, and the steps one after the other inside its loop, 60 ms apart; the
  // last one is followed by Escape.
  void Play(std::vector<std::function<void()>> steps) {
    steps_ = std::move(steps);
    QTimer::singleShot(100, window.get(), [this] { Step(0); });
    StartGame(window->session(), Board::Dravella);
  }

  TempDir roms, data;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  std::unique_ptr<Arcade> window;

 private:
  void Step(std::size_t i) {
    if (i == steps_.size()) {
      RequestStop(*machine);
      return;
    }
    steps_[i]();
    QTimer::singleShot(60, window.get(), [this, i] { Step(i + 1); });
  }

  std::vector<std::function<void()>> steps_;
};

}  // namespace brimtock::testing
