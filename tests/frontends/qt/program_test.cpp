// The real program in a directory of its own, driven through the X server like a
// player would: keys on the keyboard, the window's close request.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <span>
#include <variant>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "program_session.h"
#include "services/recording.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::TempDir;
using testing::Xdotool;

// Asks the window to close, as a window manager's close button does.
void RequestClose(xcb_window_t window) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(connection), 0);
  auto atom = [connection](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  };
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  // Checked: the reply means the server has handled the request; a connection closed
  // right after a plain send may take the request down with it.
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                         reinterpret_cast<const char*>(&message)));
  EXPECT_EQ(error, nullptr) << "X error " << +error->error_code;
  std::free(error);
  xcb_disconnect(connection);
}

// A ROM set whose program is one jump to itself, with both vectors pointing at it.
void WriteLoopRoms(const TempDir& dir) {
  testing::WriteBlankRoms(dir, kDravella);
  std::vector<uint8_t> dravella(2048, 0);                      // 136001.310, at 0x3800
  dravella[0] = 0x4C, dravella[1] = 0x00, dravella[2] = 0x38;  // JMP $3800
  dravella[0x7FC] = 0x00, dravella[0x7FD] = 0x38, dravella[0x7FE] = 0x00, dravella[0x7FF] = 0x38;
  dir.Write("136001.310", dravella);

  testing::WriteBlankRoms(dir, kQuenmoor);
  std::vector<uint8_t> quenmoor(4096, 0);                      // 136013.101, at 0x7000
  quenmoor[0] = 0x4C, quenmoor[1] = 0x00, quenmoor[2] = 0x70;  // JMP $7000
  quenmoor[0xFFC] = 0x00, quenmoor[0xFFD] = 0x70, quenmoor[0xFFE] = 0x00, quenmoor[0xFFF] = 0x70;
  dir.Write("136013.101", quenmoor);
}

class ProgramTest : public ::testing::Test, protected testing::ProgramSession {
 protected:
  // Copies the program into the test's directory and starts it there.
  void Start(const QStringList& arguments = {}) {
    const std::filesystem::path copy = dir.path() / "brimtock";
    if (!std::filesystem::exists(copy)) std::filesystem::copy_file(BRIMTOCK_PROGRAM, copy);
    ProgramSession::Start(copy, arguments);
  }

  TempDir dir;
};

TEST_F(ProgramTest, DravellaWithoutRomsShowsTheRomMessageAndEnds) {
  Start();
  Type({"alt+m", "g", "d"});
  const QString box = FindWindow("^Dravella$");
  ASSERT_FALSE(box.isEmpty()) << "no message box";
  ASSERT_TRUE(Xdotool({"windowfocus", "--sync", box}));

  // Ctrl+C copies the box's title and text.
  QGuiApplication::clipboard()->clear();
  Type({"ctrl+c"});
  ASSERT_TRUE(
      QTest::qWaitFor([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 5000));
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith("Dravella\n")) << copied.toStdString();
  EXPECT_TRUE(copied.contains("Place ROMs in the same directory as the executable"))
      << copied.toStdString();
  EXPECT_TRUE(copied.contains("136001.211")) << copied.toStdString();

  EXPECT_EQ(program.state(), QProcess::Running) << "the program waits for the box to close";
  Type({"Return"});
  EXPECT_TRUE(Ended());
}

TEST_F(ProgramTest, ExitAndCloseEndTheProgramWithLoopsNested) {
  struct Case {
    const char* how;
    bool close;      // the window's close request, not the Exit command
    bool aboutOpen;  // with the modal About box open
  } cases[] = {
      {"the Exit command", false, false},
      {"closing the window", true, false},
      {"closing the window under the About box", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    WriteLoopRoms(dir);
    Start();
    Type({"alt+m", "g", "d"});  // Dravella runs...
    Type({"alt+m", "g", "q"});  // ...and Quenmoor inside it
    Type({"alt+a"});
    const QString about = FindWindow("^Brimtock v0.2$");
    ASSERT_FALSE(about.isEmpty()) << "the running loops handle no menu";
    ASSERT_EQ(program.state(), QProcess::Running);

    if (!c.aboutOpen) {
      Type({"Return"});
      ASSERT_TRUE(Xdotool({"windowfocus", "--sync", window}));
    }
    if (c.close) {
      RequestClose(window.toUInt());
    } else {
      Type({"alt+m", "e"});
    }
    EXPECT_TRUE(Ended());
    std::filesystem::remove(dir.path() / "brimtock");
  }
}

TEST_F(ProgramTest, ARecordingMadeFromTheCommandLinePlaysBackThenPauses) {
  WriteLoopRoms(dir);
  const QString file = QString::fromStdString((dir.path() / "run.brimrec").string());
  Start({"--record", file, "dravella"});
  QTest::qWait(600);
  Type({"Escape"});  // the game ends, and the recording with it
  RequestClose(window.toUInt());
  ASSERT_TRUE(Ended());

  QFile recorded(file);
  ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
  const QByteArray bytes = recorded.readAll();
  const auto read = ReadRecording(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                            static_cast<std::size_t>(bytes.size())));
  ASSERT_TRUE(std::holds_alternative<Recording>(read)) << std::get<std::string>(read);
  EXPECT_FALSE(std::get<Recording>(read).cutShort);
  EXPECT_GT(std::get<Recording>(read).frames, 10u);

  Start({"--playback", file});
  EXPECT_FALSE(FindWindow(" - Paused$").isEmpty()) << "the playback did not pause at its end";
  RequestClose(window.toUInt());
  EXPECT_TRUE(Ended());
}

// --trace: a line per instruction before it runs, and the program ends after the frames.
TEST_F(ProgramTest, ATraceOfThreeFramesEndsTheProgram) {
  const QString file = QString::fromStdString((dir.path() / "run.trace").string());
  QProcess run;  // it ends by itself, perhaps before its window could be found
  run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  run.start(BRIMTOCK_PROGRAM,
            {"--trace", file, "--trace-frames", "3", "--rompath", BRIMTOCK_DEMO_DIR, "dravella"});
  ASSERT_TRUE(run.waitForFinished(20000));
  ASSERT_EQ(run.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(run.exitCode(), 0);
  QFile trace(file);
  ASSERT_TRUE(trace.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList lines = QString::fromLatin1(trace.readAll()).split('\n', Qt::SkipEmptyParts);
  int instructions = 0, interrupts = 0;
  const QRegularExpression line(
      "^[0-9A-F]{4}  ([0-9A-F]{2} ?){1,3} +[A-Z]{3}.* A:[0-9A-F]{2} X:[0-9A-F]{2} Y:[0-9A-F]{2} "
      "P:[0-9A-F]{2} SP:[0-9A-F]{2} CYC:[0-9]+ INS:[0-9]+$");
  for (const QString& l : lines) {
    if (l.startsWith("IRQ")) {
      ++interrupts;
    } else {
      ++instructions;
      EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
    }
  }
  EXPECT_EQ(instructions, 3 * 1024);
  EXPECT_GT(interrupts, 0);
  EXPECT_TRUE(lines.front().endsWith("INS:0")) << lines.front().toStdString();
}

// A trace onto a full disk ends at the first failed write: the program ends with a line
// that says so and status 1, not with a trace cut short and status 0.
TEST_F(ProgramTest, ATraceOntoAFullDiskEndsWithTheReason) {
  QProcess run;
  run.start(BRIMTOCK_PROGRAM, {"--trace", "/dev/full", "--trace-frames", "600", "--rompath",
                               BRIMTOCK_DEMO_DIR, "dravella"});
  ASSERT_TRUE(run.waitForFinished(20000));
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 1);
  // The toolkit may add warnings of its own; the program's lines are its.
  const QStringList said = QString::fromLocal8Bit(run.readAllStandardError())
                               .split('\n')
                               .filter(QRegularExpression("^brimtock: "));
  EXPECT_EQ(said, QStringList{"brimtock: the trace into \"/dev/full\" stopped: the disk is full"});
}

// A named pipe in the settings file's place would block the first read before the window
// appears, a folder fail every read: either is ignored with one line on standard error.
TEST(Settings, ASettingsFileThatIsNoRegularFileIsIgnored) {
  struct Case {
    const char* what;
    bool pipe;  // else a folder
    QStringList arguments;
  } cases[] = {
      {"a named pipe, the window", true, {}},
      {"a named pipe, --verify", true, {"--verify"}},
      {"a folder, the window", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir config;
    const std::filesystem::path file = config.path() / "brimtock" / "brimtock.ini";
    std::filesystem::create_directories(file.parent_path());
    if (c.pipe) {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(file);
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path().string()));
    program.setProcessEnvironment(env);
    program.start(BRIMTOCK_PROGRAM, c.arguments);
    ASSERT_TRUE(program.waitForStarted());
    if (c.arguments.isEmpty()) {
      QString found;
      EXPECT_TRUE(Xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid",
                           QString::number(program.processId()), "--name", testing::kWindowCaption},
                          &found))
          << "the window did not appear";
      program.kill();
    }
    EXPECT_TRUE(program.waitForFinished(10000));
    const QStringList lines =
        QString::fromLocal8Bit(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    const QStringList about = lines.filter(QString::fromStdString(file.string()));
    ASSERT_EQ(about.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(about.front().startsWith("brimtock: the settings file "))
        << about.front().toStdString();
    EXPECT_TRUE(about.front().contains("is not a regular file")) << about.front().toStdString();
  }
}

// Without any display: the command line's answers come before the window is made.
TEST(CommandLine, HelpVersionAndBadOptionsNeedNoDisplay) {
  struct Case {
    QStringList arguments;
    int status;
    QString out;  // how standard output begins
    QString err;  // how standard error begins
  } cases[] = {
      {{"--version"}, 0, "Brimtock 0.2\n", ""},
      {{"--help"}, 0, "Usage: brimtock [options] [GAME]\n", ""},
      {{"--frobnicate"}, 2, "", "brimtock: Unknown option 'frobnicate'.\nUsage: brimtock"},
      {{"--seed", "twelve", "dravella"}, 2, "", "brimtock: --seed needs a whole number"},
      {{"pacman"}, 2, "", "brimtock: unknown game 'pacman' (dravella or quenmoor)\n"},
      {{"--record", "x.brimrec"}, 2, "", "brimtock: --record FILE needs the GAME to record\n"},
      {{"--trace", "x.trace"}, 2, "", "brimtock: --trace FILE needs the GAME to trace\n"},
      {{"--trace", "x.trace", "--trace-frames", "0", "dravella"},
       2,
       "",
       "brimtock: --trace-frames needs"},
      // Said before any window, as the missing display is: nothing waits for a player.
      {{"--trace", "/nonexistent/run.trace", "dravella"},
       1,
       "",
       "brimtock: \"/nonexistent/run.trace\" cannot be written: no such file or directory\n"},
      {{}, 1, "", "brimtock: Brimtock needs a graphical display, and DISPLAY is not set\n"},
      {{"--verify", "quenmoor"}, 1, "quenmoor\n  136013.106  missing\n", ""},
      // The program's folder holds an empty 136001.211.
      {{"--verify", "dravella"}, 1, "dravella\n  136001.211  empty\n", ""},
      {{"--verify", "--rompath", BRIMTOCK_DEMO_DIR, "dravella"},
       0,
       "dravella\n  136001.211    2048 / 2048   crc32 ",
       ""},
  };
  TempDir dir;
  const std::filesystem::path copy = dir.path() / "brimtock";
  std::filesystem::copy_file(BRIMTOCK_PROGRAM, copy);
  dir.Write("136001.211", {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString(copy.string()), c.arguments);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.status);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // A null text starts with no empty one, so the empty cases are asked for on their own.
    const auto begins = [](const QString& text, const QString& with) {
      return with.isEmpty() ? text.isEmpty() : text.startsWith(with);
    };
    EXPECT_TRUE(begins(out, c.out)) << out.toStdString();
    EXPECT_TRUE(begins(err, c.err)) << err.toStdString();
  }
}

// Any platform of the toolkit will do: the parts that speak to an X server stay out.
TEST(CommandLine, RunsOnThePlatformsWithoutX11) {
  for (const char* platform : {"offscreen", "minimal"}) {
    SCOPED_TRACE(platform);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", platform);
    program.setProcessEnvironment(env);
    program.start(BRIMTOCK_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_FALSE(program.waitForFinished(1500)) << "it ended: " << program.exitCode();
    program.kill();
    program.waitForFinished();
  }
}

}  // namespace
}  // namespace brimtock
