// Recordings made and played from the window: what a key tap writes, and the Record
// and Play dialogs, which open where the last recording was and list the one just made.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "boards/controls.h"
#include "frontends/qt/arcade.h"
#include "frontends/qt/options.h"
#include "machine.h"
#include "running_game.h"
#include "services/recording.h"
#include "services/session.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::TempDir;

// The recording in the file, or a failure with the reader's reason.
Recording Read(const std::filesystem::path& path) {
  QFile file(QString::fromStdString(path.string()));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
  const QByteArray bytes = file.readAll();
  auto read = ReadRecording(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())));
  if (auto* why = std::get_if<std::string>(&read)) {
    ADD_FAILURE() << *why;
    return {};
  }
  return std::get<Recording>(read);
}

// Acts on the next file dialog once it is open, and again while it stays open (a dialog
// still reading its folder may take a file for a folder), until it has closed.
void WithNextDialog(std::function<void(QFileDialog&)> act) {
  struct Target {
    bool found = false;
    QPointer<QFileDialog> dialog;
  };
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act), t = Target()]() mutable {
    if (!t.found) {
      t.dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      t.found = t.dialog && t.dialog->isVisible();
      if (!t.found) return;
    }
    if (!t.dialog || !t.dialog->isVisible()) {
      poll->deleteLater();
      return;
    }
    act(*t.dialog);
  });
  poll->start(10);
}

// The file name typed into the dialog's name field.
void Type(QFileDialog& dialog, const QString& name) {
  auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(field, nullptr);
  field->setText(name);
}

class RecordingDialogsTest : public testing::RunningGame {
 protected:
  QAction* Item(const char* name) const { return window->findChild<QAction*>(name); }
  // Until the game ends; false if it is still running after a few seconds.
  bool Ended() const {
    return QTest::qWaitFor(
        [&] { return machine->CurrentBoard != Board::None && window->session().Loops.empty(); },
        10000);
  }

  TempDir folder;
  QString recordings = QString::fromStdString(folder.path().string());
};

// The key handler and the pads' merge both pass a press on: the file holds it once.
TEST_F(RecordingDialogsTest, AKeyTappedWhileRecordingIsWrittenDownOnceAndUpOnce) {
  const std::filesystem::path file = folder.path() / "tap.brimrec";
  Options options;
  options.game = Board::Dravella;
  options.record = QString::fromStdString(file.string());
  QTimer::singleShot(300, window.get(), [&] { QTest::keyClick(window->Screen(), Qt::Key_Left); });
  QTimer::singleShot(600, window.get(), [&] { RequestStop(*machine); });
  window->Apply(options);
  ASSERT_TRUE(Ended());

  std::vector<std::pair<Control, bool>> changes;
  for (const RecordedEvent& e : Read(file).events) {
    if (e.kind == RecordedEvent::Control) changes.emplace_back(e.control, e.down);
  }
  EXPECT_EQ(changes,
            (std::vector<std::pair<Control, bool>>{{Control::Left, true}, {Control::Left, false}}));
}

TEST_F(RecordingDialogsTest, ARecordingMadeInTheDialogIsListedWhereThePlayDialogOpens) {
  const std::filesystem::path ini = data.path() / "brimtock.ini";
  auto settings =
      std::make_unique<QSettings>(QString::fromStdString(ini.string()), QSettings::IniFormat);
  window->UseSettings(settings.get());
  // The folder a dialog opens in; it is closed without a choice.
  const auto openedIn = [&](const char* item) {
    auto opened = std::make_shared<QString>();
    WithNextDialog([opened](QFileDialog& dialog) {
      *opened = dialog.directory().absolutePath();
      dialog.reject();
    });
    Item(item)->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened->isEmpty(); }, 5000)) << item;
    return *opened;
  };
  QString recordAgain;
  Play({
      [&] {
        WithNextDialog([&](QFileDialog& dialog) {
          dialog.setDirectory(recordings);
          Type(dialog, "run");                     // without an extension
          static_cast<QDialog&>(dialog).accept();  // as its Save button does
        });
        Item("mnuRecordInput")->trigger();
      },
      [] {},
      [&] { recordAgain = openedIn("mnuRecordInput"); },
  });
  EXPECT_EQ(recordAgain, recordings);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "run.brimrec"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "run"));
  EXPECT_GT(Read(folder.path() / "run.brimrec").frames, 0u);
  EXPECT_EQ(openedIn("mnuPlayRecording"), recordings);

  QSettings written(QString::fromStdString(ini.string()), QSettings::IniFormat);
  EXPECT_EQ(written.value("recordings/folder").toString(), recordings);

  // A run that finds a folder in its settings opens there, lists the recordings in it
  // and plays the one chosen.
  TempDir other;
  std::filesystem::copy_file(folder.path() / "run.brimrec", other.path() / "run.brimrec");
  other.Write("notes.txt", {'x'});
  const QString otherFolder = QString::fromStdString(other.path().string());
  window.reset();
  const std::filesystem::path otherIni = data.path() / "other.ini";
  settings =
      std::make_unique<QSettings>(QString::fromStdString(otherIni.string()), QSettings::IniFormat);
  settings->setValue("recordings/folder", otherFolder);
  machine = std::make_unique<Machine>();
  window = std::make_unique<Arcade>(*machine, roms.path());
  window->UseSettings(settings.get());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QString opened, filter;
  QStringList listed;
  WithNextDialog([&](QFileDialog& dialog) {
    opened = dialog.directory().absolutePath();
    filter = dialog.selectedNameFilter();
    const QStringList patterns = filter.section('(', 1).section(')', 0, 0).split(' ');
    listed = dialog.directory().entryList(patterns, QDir::Files);
    Type(dialog, "run.brimrec");
    static_cast<QDialog&>(dialog).accept();
  });
  // The playback's loop runs inside the menu command: it is ended from within.
  bool played = false;
  QTimer whilePlaying;
  QObject::connect(&whilePlaying, &QTimer::timeout, [&] {
    if (window->session().Loops.empty()) return;
    played = machine->CurrentBoard == Board::Dravella;
    RequestStop(*machine);
  });
  whilePlaying.start(50);
  Item("mnuPlayRecording")->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return played && window->session().Loops.empty(); }, 10000));
  EXPECT_EQ(opened, otherFolder);
  EXPECT_EQ(filter, "Brimtock recordings (*.brimrec)");
  EXPECT_EQ(listed, QStringList{"run.brimrec"});
  EXPECT_TRUE(played);
}

}  // namespace
}  // namespace brimtock
