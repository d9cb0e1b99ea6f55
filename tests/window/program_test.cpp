// The real program in a directory of its own, driven through the X server like a
// player would: keys on the keyboard, the window's close request.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <filesystem>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "program_session.h"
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
  void Start() {
    const std::filesystem::path copy = dir.path() / "brimtock";
    std::filesystem::copy_file(BRIMTOCK_PROGRAM, copy);
    ProgramSession::Start(copy);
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

}  // namespace
}  // namespace brimtock

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
