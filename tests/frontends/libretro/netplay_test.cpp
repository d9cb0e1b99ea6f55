// Two players over RetroArch's netplay: Debian's RetroArch run twice on the built core,
// a host and a client on 127.0.0.1, each on an X server and D-Bus session of its own and
// with private folders and configuration. A key held on the client's keyboard moves the
// game on both, and the states both save through RetroArch's network command interface
// hold the same machine at the same frame: the earlier of the two, run on here with no
// control pressed to the frame of the later, is the later byte for byte.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "boards/quenmoor.h"
#include "boards/roms.h"
#include "machine.h"
#include "services/crc32.h"
#include "services/frame.h"
#include "services/state.h"
#include "temp_dir.h"
#include "zip_fixture.h"

extern char** environ;

namespace brimtock {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Bytes = std::vector<uint8_t>;

const fs::path kDemo = BRIMTOCK_DEMO_DIR;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls until done() holds or the time is up; whether it held.
bool WaitFor(milliseconds limit, const std::function<bool()>& done) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return true;
}

bool OnPath(const char* program) {
  return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

// A program started in a process group of its own, its output in a log file, in this
// environment with the variables given set (or taken out, where the value is empty); the
// whole group is ended with it.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const fs::path& log, int fd3 = -1) {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (!env.contains(entry.substr(0, entry.find('=')))) envText.push_back(entry);
    }
    for (const auto& [name, value] : env) {
      if (!value.empty()) envText.push_back(name + "=" + value);
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { End(); }

  bool Started() const { return pid_ > 0; }
  bool Running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) != pid_) return true;
    kill(-pid_, SIGKILL);  // whatever of its group is left
    pid_ = -1;
    return false;
  }

  // Asks the group to end, then makes it.
  void End() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    const bool ended =
        WaitFor(milliseconds(5000), [&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; });
    kill(-pid_, SIGKILL);
    if (!ended) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A private X server; its display is empty when it did not start.
class XServer {
 public:
  explicit XServer(const fs::path& log) {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24",
                                 "-nolisten", "tcp", "-noreset"},
        std::map<std::string, std::string>{}, log, fds[1]);
    close(fds[1]);
    std::string number;
    const auto end = Clock::now() + milliseconds(10000);
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (Clock::now() < end && poll(&p, 1, 100) >= 0) {
      if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (c == '\n' && !number.empty()) display_ = ":" + number;
  }
  const std::string& Display() const { return display_; }

 private:
  std::unique_ptr<Process> server_;
  std::string display_;
};

// A port on 127.0.0.1 that nothing uses now, for each of the given socket types (TCP or
// UDP), all different: every socket stays bound until all are chosen.
std::vector<int> FreePorts(const std::vector<int>& types) {
  std::vector<int> sockets, ports;
  for (int type : types) {
    const int s = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ports.push_back(0);
    } else {
      ports.push_back(ntohs(address.sin_port));
    }
    sockets.push_back(s);
  }
  for (int s : sockets) {
    if (s >= 0) close(s);
  }
  return ports;
}

// One command to a RetroArch's network command interface on 127.0.0.1; its answer, when
// one is awaited and comes within a second.
std::string Command(int port, const std::string& text, bool answered) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return {};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
          static_cast<ssize_t>(text.size()) &&
      answered) {
    pollfd p{s, POLLIN, 0};
    char buffer[4096];
    if (poll(&p, 1, 1000) == 1) {
      const ssize_t got = recv(s, buffer, sizeof buffer, 0);
      if (got > 0) answer.assign(buffer, static_cast<std::size_t>(got));
    }
  }
  close(s);
  return answer;
}

// The core's own state inside a state file RetroArch wrote: the file as it is, or the
// "MEM " block of RetroArch's container ("RASTATE", a version byte, then blocks of a
// four-letter name, a little-endian u32 length and the bytes, each padded to 8 bytes).
// Empty when the file holds neither whole.
Bytes CoreState(const Bytes& file) {
  constexpr std::string_view kContainer = "RASTATE";
  if (file.size() < 8 || std::memcmp(file.data(), kContainer.data(), kContainer.size()) != 0) {
    return file;
  }
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::size_t length = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 |
                               static_cast<std::size_t>(file[at + 7]) << 24;
    if (length > file.size() - at - 8) return {};
    if (std::memcmp(&file[at], "MEM ", 4) == 0) {
      return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                   file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 8 + (length + 7) / 8 * 8;
  }
  return {};
}

// The Quenmoor demo started as the core starts it: the images from the demo set, the
// random generator seeded from their digests.
std::unique_ptr<Machine> StartedDemo() {
  MemoryRomSource files;
  for (const RomImage& image : kQuenmoor.roms) files.Add(image.name, ReadFile(kDemo / image.name));
  const RomSet roms = LoadGame(Board::Quenmoor, files);
  EXPECT_TRUE(roms.ok());
  uint32_t seed = 0;
  for (const Bytes& image : roms.images) seed = Crc32(seed, image);
  auto m = std::make_unique<Machine>();
  StartBoard(*m, Board::Quenmoor, roms, seed);
  MemoryRomSource noSaves;
  BeginRun(*m, noSaves, seed);
  return m;
}

// The machine of state `from` run on with no control pressed to the frame where state
// `to` was taken, as a state; empty when either cannot be loaded or that frame is not
// reached within a few minutes of play.
Bytes RunOnTo(const Bytes& from, const Bytes& to) {
  const std::unique_ptr<Machine> target = StartedDemo();
  const std::unique_ptr<Machine> m = StartedDemo();
  if (!LoadState(*target, to).empty() || !LoadState(*m, from).empty()) return {};
  constexpr int kFrames = 60 * 60 * 5;
  for (int i = 0; i < kFrames && m->InstrCount != target->InstrCount; ++i) RunFrame(*m);
  if (m->InstrCount != target->InstrCount) return {};
  return SaveState(*m);
}

// The two states are of one run at one frame: the one taken earlier, run on, is the later.
bool OneRun(const Bytes& a, const Bytes& b) { return RunOnTo(a, b) == b || RunOnTo(b, a) == a; }

// One RetroArch: its folder, X server, command port and the running program.
class Instance {
 public:
  Instance(const fs::path& folder, std::string role) : folder_(folder), role_(std::move(role)) {
    fs::create_directories(folder_ / "states");
    fs::create_directories(folder_ / "saves");
    fs::create_directories(folder_ / "system");
    fs::create_directories(folder_ / "shots");
    fs::create_directories(folder_ / "info");
    // RetroArch writes its cache of the information files into their folder.
    fs::copy_file(BRIMTOCK_LIBRETRO_INFO,
                  folder_ / "info" / fs::path(BRIMTOCK_LIBRETRO_INFO).filename());
  }

  // Starts RetroArch on the content with the netplay arguments; false if it did not come
  // up to play within half a minute.
  bool Start(const fs::path& content, int commandPort, int netplayPort,
             const std::vector<std::string>& netplay) {
    commandPort_ = commandPort;
    {
      std::ofstream out(folder_ / "retroarch.cfg");
      auto key = [&](const char* name, const std::string& value) {
        out << name << " = \"" << value << "\"\n";
      };
      key("audio_driver", "null");
      key("audio_enable", "false");
      key("input_driver", "x");
      key("menu_driver", "rgui");
      key("video_font_enable", "false");
      key("video_scale", "1");
      key("pause_nonactive", "false");
      key("gamemode_enable", "false");
      key("config_save_on_exit", "false");
      key("savestate_auto_save", "false");
      key("savestate_auto_load", "false");
      key("savestate_file_compression", "false");
      key("savestate_thumbnail_enable", "false");
      key("autosave_interval", "0");
      key("savestate_directory", (folder_ / "states").string());
      key("savefile_directory", (folder_ / "saves").string());
      key("system_directory", (folder_ / "system").string());
      key("screenshot_directory", (folder_ / "shots").string());
      key("libretro_directory", fs::path(BRIMTOCK_LIBRETRO_CORE).parent_path().string());
      key("libretro_info_path", (folder_ / "info").string());
    }
    {
      // Netplay on loopback alone: nothing announced, no router asked for a port, no
      // relay server, and the core updater that a host consults pointed at a closed port.
      std::ofstream out(folder_ / "netplay.cfg");
      auto key = [&](const char* name, const std::string& value) {
        out << name << " = \"" << value << "\"\n";
      };
      key("netplay_ip_port", std::to_string(netplayPort));
      key("netplay_nickname", role_);
      key("netplay_public_announce", "false");
      key("netplay_nat_traversal", "false");
      key("netplay_use_mitm_server", "false");
      key("netplay_client_swap_input", "true");
      key("core_updater_buildbot_cores_url", "http://127.0.0.1:9/");
      key("core_updater_buildbot_assets_url", "http://127.0.0.1:9/");
      key("network_on_demand_thumbnails", "false");
      key("cheevos_enable", "false");
      key("discord_allow", "false");
      key("network_cmd_enable", "true");
      key("network_cmd_port", std::to_string(commandPort));
    }
    x_ = std::make_unique<XServer>(folder_ / "xvfb.log");
    if (x_->Display().empty()) {
      ADD_FAILURE() << role_ << ": Xvfb did not start:\n" << ReadText(folder_ / "xvfb.log");
      return false;
    }
    std::vector<std::string> argv = {"dbus-run-session",
                                     "--",
                                     "retroarch",
                                     "-v",
                                     "--config=" + (folder_ / "retroarch.cfg").string(),
                                     "--appendconfig=" + (folder_ / "netplay.cfg").string(),
                                     "-L",
                                     BRIMTOCK_LIBRETRO_CORE};
    argv.insert(argv.end(), netplay.begin(), netplay.end());
    argv.push_back(content.string());
    program_ = std::make_unique<Process>(argv, Environment(), Log());
    const bool playing = WaitFor(milliseconds(30000), [&] {
      return program_->Running() &&
             Command(commandPort_, "GET_STATUS", true).find(" PLAYING ") != std::string::npos;
    });
    if (!playing) ADD_FAILURE() << role_ << " did not come up to play:\n" << LogTail();
    return playing;
  }

  // Whether its log says the text within the time.
  bool Says(const std::string& text, milliseconds limit) {
    return WaitFor(limit, [&] { return ReadText(Log()).find(text) != std::string::npos; });
  }

  // A key held on its keyboard for the time, in its focused window (xdotool on its own X
  // server).
  bool HoldKey(const std::string& key, milliseconds time) {
    const std::string xdotool = "DISPLAY=" + x_->Display() + " timeout 20 xdotool ";
    // The key goes through the X server's test extension to the focused window, as a
    // real one does, not as an event sent to the window, which RetroArch does not read.
    const std::string focus =
        xdotool +
        "search --sync --onlyvisible --name RetroArch windowfocus --sync > /dev/null 2>&1";
    if (std::system(focus.c_str()) != 0) return false;
    if (std::system((xdotool + "keydown " + key + " > /dev/null 2>&1").c_str()) != 0) return false;
    std::this_thread::sleep_for(time);
    return std::system((xdotool + "keyup " + key + " > /dev/null 2>&1").c_str()) == 0;
  }

  // The core's state saved through the command interface, once the file is whole; empty
  // if none came within ten seconds.
  Bytes SaveState() {
    const fs::path file = folder_ / "states" / "quenmoor.state";
    fs::remove(file);
    Command(commandPort_, "SAVE_STATE", false);
    const std::unique_ptr<Machine> demo = StartedDemo();
    Bytes state;
    WaitFor(milliseconds(10000), [&] {
      state = CoreState(ReadFile(file));
      return !state.empty() && CheckState(*demo, state).empty();
    });
    if (state.empty() || !CheckState(*demo, state).empty()) {
      ADD_FAILURE() << role_ << " saved no whole state:\n" << LogTail();
      return {};
    }
    return state;
  }

  std::string LogTail() const {
    const std::string log = ReadText(Log());
    return role_ + "'s log:\n" + log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  }

  void End() {
    program_.reset();
    x_.reset();
  }

 private:
  fs::path Log() const { return folder_ / "retroarch.log"; }
  std::map<std::string, std::string> Environment() const {
    return {{"DISPLAY", x_->Display()},
            {"WAYLAND_DISPLAY", ""},  // its private X server, not a desktop's
            {"HOME", folder_.string()},
            {"XDG_CONFIG_HOME", (folder_ / "config").string()},
            {"XDG_RUNTIME_DIR", folder_.string()}};
  }

  fs::path folder_;
  std::string role_;
  int commandPort_ = 0;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<Process> program_;
};

class Netplay : public ::testing::Test {
 protected:
  void SetUp() override {
#if BRIMTOCK_SANITIZED
    GTEST_SKIP() << "a sanitized core cannot be loaded into RetroArch, which is not";
#endif
    for (const char* program : {"retroarch", "Xvfb", "dbus-run-session", "xdotool", "timeout"}) {
      if (!OnPath(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps)";
    }
    std::vector<testing::ZipEntry> entries;
    for (const RomImage& image : kQuenmoor.roms) {
      entries.push_back({std::string(image.name), ReadFile(kDemo / image.name)});
    }
    content = testing::WriteZip(dir.path() / "quenmoor.zip", entries);
  }

  testing::TempDir dir;
  fs::path content;
};

TEST_F(Netplay, TheClientsKeyboardPlaysAndBothShowTheSameFrames) {
  const std::vector<int> ports = FreePorts({SOCK_STREAM, SOCK_DGRAM, SOCK_DGRAM});
  ASSERT_NE(ports[0] * ports[1] * ports[2], 0) << "no free port on 127.0.0.1";
  const std::string port = "--port=" + std::to_string(ports[0]);
  Instance host(dir.path() / "host", "host");
  Instance client(dir.path() / "client", "client");
  ASSERT_TRUE(host.Start(content, ports[1], ports[0], {"-H", port, "--nick=host"}));
  ASSERT_TRUE(
      client.Start(content, ports[2], ports[0], {"-C", "127.0.0.1", port, "--nick=client"}));
  ASSERT_TRUE(client.Says("You have joined as player 2", milliseconds(30000)))
      << client.LogTail() << host.LogTail();

  // Before the key, both are the run of the demo with nothing pressed.
  const Bytes start = SaveState(*StartedDemo());
  for (Instance* side : {&host, &client}) {
    const Bytes state = side->SaveState();
    ASSERT_FALSE(state.empty());
    EXPECT_TRUE(RunOnTo(start, state) == state) << side->LogTail();
  }

  // Right, held on the client's keyboard, starts the demo from its title; the host's
  // keyboard is not touched.
  ASSERT_TRUE(client.HoldKey("Right", milliseconds(500))) << "xdotool failed";

  // Both come to the same run, one in which the key was pressed. Each side's last frames
  // are a guess at the other's input until it arrives, so a pair that does not agree yet
  // is taken again, for up to ten seconds.
  Bytes onHost, onClient;
  const bool agree = WaitFor(milliseconds(10000), [&] {
    std::this_thread::sleep_for(milliseconds(300));
    onHost = host.SaveState();
    onClient = client.SaveState();
    return onHost.empty() || onClient.empty() || OneRun(onHost, onClient);
  });
  ASSERT_FALSE(onHost.empty());
  ASSERT_FALSE(onClient.empty());
  EXPECT_TRUE(agree) << host.LogTail() << client.LogTail();
  const Bytes unpressed = RunOnTo(start, onHost);
  ASSERT_FALSE(unpressed.empty());
  EXPECT_TRUE(unpressed != onHost) << "the client's key did not reach the game";
  host.End();
  client.End();
}

}  // namespace
}  // namespace brimtock
