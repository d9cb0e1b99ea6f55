// The commands and controls in any order: the input is a list of up to eight events
// (start either game, Reset, Stop, View Character Set, Escape, key down and up, full
// speed, Exit, a ROM file that goes missing), each delivered through the scripted
// host's session after a chosen number of event pumps. A final Escape ends whatever
// still runs. The ROM files live in memory, served through the host's file access.
// Every input must keep the loop records consistent while it runs and leave none
// behind, show with every frame exactly the picture the machine holds, and end the
// program only where a command or a missing ROM says so.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board.h"
#include "boards/controls.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "fuzz_input.h"
#include "scripted_host.h"
#include "services/frame.h"
#include "services/session.h"
#include "video/video.h"

namespace {

using brimtock::Board;
using brimtock::BoardDescription;
using brimtock::Control;
using brimtock::Machine;
using brimtock::Session;
using brimtock::fuzzing::InputReader;
using brimtock::testing::ProgramEnded;
using brimtock::testing::ScriptedHost;

constexpr std::string_view kRomMessage = "Place ROMs in the same directory as the executable";

// The folder the host is asked about; its files exist only in memory.
const std::filesystem::path kFolder = "/brimtock-fuzz/roms";

// Both ROM sets with small programs that read the input ports, fill the playfield and the
// object tables, and take the periodic interrupt.
//
// Dravella, 0x2000:  CLI / LDX #0 / loop: LDA $0C03 / STA $0400,X / LDA $0C01 /
//                    STA $07C0,X / LDA $100A / STA $07E0,X / INX / JMP loop
//          0x2040:   STA $1800 / INC $0200 / RTI
// Quenmoor, 0x4000:  CLI / LDX #0 / loop: LDA $2010 / STA $1000,X / TXA / STA $13C0,X /
//                    STA $13E0,X / INX / JMP loop
//          0x4040:   INC $0300 / RTI
struct Program {
  const BoardDescription* board;
  std::size_t codeImage;  // index of the image that holds the code, from its start
  std::vector<uint8_t> code;
  std::vector<uint8_t> handler;  // at offset 0x40 of the same image
  std::size_t vectorImage;       // holds the reset and interrupt vectors at its end
  uint16_t start;
};

const Program kPrograms[] = {
    {&brimtock::kDravella,
     2,
     {0x58, 0xA2, 0x00, 0xAD, 0x03, 0x0C, 0x9D, 0x00, 0x04, 0xAD, 0x01, 0x0C, 0x9D,
      0xC0, 0x07, 0xAD, 0x0A, 0x10, 0x9D, 0xE0, 0x07, 0xE8, 0x4C, 0x03, 0x20},
     {0x8D, 0x00, 0x18, 0xEE, 0x00, 0x02, 0x40},
     5,
     0x2000},
    {&brimtock::kQuenmoor,
     2,
     {0x58, 0xA2, 0x00, 0xAD, 0x10, 0x20, 0x9D, 0x00, 0x10, 0x8A,
      0x9D, 0xC0, 0x13, 0x9D, 0xE0, 0x13, 0xE8, 0x4C, 0x03, 0x40},
     {0xEE, 0x00, 0x03, 0x40},
     5,
     0x4000},
};

using Files = std::map<std::string, std::vector<uint8_t>, std::less<>>;

// Every image of both boards at its expected size; the graphics images get a pattern,
// so characters and objects draw something.
const Files& RomFiles() {
  static const Files files = [] {
    Files f;
    for (const Program& p : kPrograms) {
      for (const brimtock::RomImage& rom : p.board->roms) {
        std::vector<uint8_t>& bytes = f[std::string(rom.name)];
        bytes.resize(static_cast<std::size_t>(rom.size));
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37);
      }
      std::vector<uint8_t>& code = f[std::string(p.board->roms[p.codeImage].name)];
      std::fill(code.begin(), code.end(), 0xEA);
      std::copy(p.code.begin(), p.code.end(), code.begin());
      std::copy(p.handler.begin(), p.handler.end(), code.begin() + 0x40);
      std::vector<uint8_t>& vectors = f[std::string(p.board->roms[p.vectorImage].name)];
      std::fill(vectors.begin(), vectors.end(), 0);
      const std::size_t n = vectors.size();
      const uint16_t handler = p.start + 0x40;
      vectors[n - 4] = p.start & 0xFF;
      vectors[n - 3] = p.start >> 8;
      vectors[n - 2] = handler & 0xFF;
      vectors[n - 1] = handler >> 8;
    }
    return f;
  }();
  return files;
}

enum Command : uint8_t {
  kStartDravella,
  kStartQuenmoor,
  kReset,
  kStop,
  kViewCharacterSet,
  kEscape,
  kKeyDown,
  kKeyUp,
  kFullSpeed,
  kExit,
  kHideRom,
  kCommandCount
};

// The keys a player has: one for each control, Escape, and one that drives no control.
constexpr std::array<Control, 7> kControls = {Control::Ctrl,  Control::Left, Control::Up,
                                              Control::Right, Control::Down, Control::One,
                                              Control::Three};
constexpr std::size_t kEscapeKey = kControls.size();
constexpr std::size_t kKeyCount = kControls.size() + 2;

struct Event {
  Command command;
  uint8_t argument;
  int64_t delay;  // event pumps after the previous event
};

// A run is kept short, so that the fuzzer tries many streams: a board start alone costs
// as much as a frame. Eight events make the nestings that matter (a start inside a
// start inside a Reset, with a Stop or a view in the middle of any of them), and
// their delays add up to at most four Dravella frames, most of a Quenmoor one; every
// loop still finishes its frame when the final Escape ends it.
constexpr std::size_t kMaxEvents = 8;
constexpr int64_t kPumpsPerDelayStep = 8;  // up to two Dravella frames between events
constexpr int64_t kPumpBudget = 4096;

// The scripted host as the fuzzer's window: frames are kept as a window keeps them (it
// blacks out the picture when it was erased and copies the changed part of each row),
// and after every frame its copy must be exactly the machine's picture. The copy is of
// palette indices, row by row, so even a whole frame costs next to nothing to take.
// The events are played from its event pump. One host serves every run: the scripted
// host keeps a whole picture of its own, costlier to make than a run, so a run begins
// with NewRun and ends with EndRun, which between them leave it as a fresh host.
class WindowHost : public ScriptedHost {
 public:
  explicit WindowHost(Machine& m) : ScriptedHost(m), m_(m) {}

  // What a fresh host would hold, with the events played from pump.
  void NewRun(std::function<void()> pump) {
    FUZZ_CHECK(ScriptDone());  // this host adds no script steps
    onPump_ = std::move(pump);
    pumps = 0;
    pixelsSent = 0;
    refreshes = 0;
    clears = 0;
    clock = Clock::time_point{} + std::chrono::hours(1);
    timePerPump = std::chrono::microseconds(1);
    shown_.fill(0);
  }

  // Gives back all a run took, so libFuzzer sees no allocation outlive the run (it
  // would look for a leak after every such run), and leaves a fresh session, whatever
  // the run left in it.
  void EndRun() {
    onPump_ = nullptr;
    executableDirectory.clear();
    fileLength = nullptr;
    readFile = nullptr;
    refreshPumps = {};
    refreshInstructions = {};
    refreshTimes = {};
    messages = {};
    waits = {};
    readSizes = {};
    std::destroy_at(&session);
    std::construct_at(&session, m_, static_cast<brimtock::Host&>(*this), files);
  }

  void PumpEvents() override {
    ScriptedHost::PumpEvents();
    onPump_();
  }

  void RefreshScreen(const brimtock::Picture& picture) override {
    FUZZ_CHECK(&picture == &m_.Screen);
    if (picture.erased) shown_.fill(0);
    for (int y = 0; y < kSize; ++y) {
      const brimtock::Picture::Span span = picture.changed[y];
      if (span.Empty()) continue;
      FUZZ_CHECK(span.left >= 0 && span.right < kSize);
      std::memcpy(Row(y) + span.left, picture.Row(y) + span.left, span.right - span.left + 1);
    }
    FUZZ_CHECK(std::memcmp(shown_.data(), picture.pixels.data(), shown_.size()) == 0);
  }

  // Outside the changes it has not been shown yet (a screen erased by a Reset whose
  // loop ended before its first frame), the picture is still what the window shows.
  void CheckShowing(const brimtock::Picture& picture) const {
    for (int y = 0; y < kSize; ++y) {
      const brimtock::Picture::Span pending = picture.changed[y];
      const uint8_t* shown = &shown_[static_cast<std::size_t>(y) * kSize];
      if (pending.Empty()) {
        FUZZ_CHECK(std::memcmp(shown, picture.Row(y), kSize) == 0);
        continue;
      }
      FUZZ_CHECK(std::memcmp(shown, picture.Row(y), pending.left) == 0);
      FUZZ_CHECK(std::memcmp(shown + pending.right + 1, picture.Row(y) + pending.right + 1,
                             kSize - 1 - pending.right) == 0);
    }
  }

 private:
  static constexpr int kSize = brimtock::Picture::kSize;
  uint8_t* Row(int y) { return &shown_[static_cast<std::size_t>(y) * kSize]; }
  Machine& m_;
  std::function<void()> onPump_;
  std::array<uint8_t, kSize * kSize> shown_{};
};

// Plays the events in order: each one waits its delay in pumps while a loop runs, or
// fires at once when none does (no pump would ever come).
class Stream {
 public:
  Stream(WindowHost& host, std::vector<Event> events)
      : host_(host), s_(host.session), m_(host.session.m), events_(std::move(events)) {
    host_.NewRun([this] { Pump(); });
    host_.executableDirectory = kFolder;
    host_.fileLength = [this](const std::filesystem::path& path) -> int64_t {
      const std::vector<uint8_t>* file = Find(path);
      return file ? static_cast<int64_t>(file->size()) : -1;
    };
    host_.readFile = [this](const std::filesystem::path& path, std::size_t maxBytes) {
      const std::vector<uint8_t>* file = Find(path);
      FUZZ_CHECK(file != nullptr && maxBytes <= file->size());
      brimtock::FileBytes read;
      read.ok = true;
      read.bytes.assign(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(maxBytes));
      return read;
    };
  }

  // Returns normally when every event has fired and no loop runs; throws ProgramEnded
  // when an event ended the program.
  void Play() {
    due_ = events_.empty() ? 0 : events_[0].delay;
    while (next_ < events_.size()) Fire(false);
  }

  bool endExpected = false;      // the last event fired was Exit or a start with a ROM missing
  bool startFailed = false;      // a start found a ROM file missing
  int stops = 0;                 // Stop commands, each of which shows a message
  std::optional<Board> started;  // the last game whose start found its ROM files

  bool Hidden(std::string_view name) const { return hidden_.count(name) != 0; }

 private:
  // A ROM file, unless it has gone missing; there is no save file.
  const std::vector<uint8_t>* Find(const std::filesystem::path& path) const {
    if (path.parent_path() != kFolder) return nullptr;
    const std::string name = path.filename().string();
    if (hidden_.count(name)) return nullptr;
    const auto it = RomFiles().find(name);
    return it == RomFiles().end() ? nullptr : &it->second;
  }

  // Every event whose moment has come, in order; one may start a loop that pumps.
  void Pump() {
    while (next_ < events_.size() && host_.pumps >= due_) Fire(true);
  }

  // The next event, which sets the moment of the one after it.
  void Fire(bool fromPump) {
    CheckLoops(fromPump);
    const Event& e = events_[next_++];
    if (next_ < events_.size()) due_ = host_.pumps + events_[next_].delay;
    Apply(e);
  }

  // Events come from a pump only while the loop driver runs a loop, and from the top
  // level only when none runs. Each loop record was pushed by a start or a Reset and
  // owes no more than its frame's budget.
  void CheckLoops(bool fromPump) const {
    FUZZ_CHECK(s_.Driving == fromPump);
    FUZZ_CHECK(s_.Loops.empty() != fromPump);
    FUZZ_CHECK(static_cast<int>(s_.Loops.size()) <= runs_);
    for (const brimtock::LoopRecord& loop : s_.Loops) {
      FUZZ_CHECK(loop.Budget == brimtock::kDravella.instructionsPerFrame ||
                 loop.Budget == brimtock::kQuenmoor.instructionsPerFrame);
      FUZZ_CHECK(loop.Owed >= 0 && loop.Owed <= loop.Budget);
    }
  }

  bool BoardHidden(const BoardDescription& board) const {
    for (const brimtock::RomImage& rom : board.roms) {
      if (hidden_.count(std::string(rom.name))) return true;
    }
    return false;
  }

  // A start with a ROM file missing ends the program; any other returns.
  void Start(Board game) {
    const bool fails = BoardHidden(brimtock::DescriptionOf(game));
    endExpected = startFailed = fails;
    if (!fails) {
      started = game;
      ++runs_;
    }
    brimtock::StartGame(s_, game);
    FUZZ_CHECK(!fails);
  }

  void Apply(const Event& e) {
    switch (e.command) {
      case kStartDravella: Start(Board::Dravella); break;
      case kStartQuenmoor: Start(Board::Quenmoor); break;
      case kReset:
        runs_ += started.has_value();
        brimtock::ResetGame(s_);
        break;
      case kStop: {
        char text[32];
        std::snprintf(text, sizeof text, "Exit Address=$%X", static_cast<unsigned>(m_.PC));
        const std::size_t shown = host_.messages.size();
        ++stops;
        brimtock::StopGame(s_);
        FUZZ_CHECK(host_.messages.size() == shown + 1 && host_.messages.back().text == text);
        FUZZ_CHECK(m_.EmuRunning == 0);
        break;
      }
      case kViewCharacterSet: brimtock::ViewCharacterSet(s_); break;
      case kEscape: brimtock::testing::EscapeNow(s_); break;
      case kKeyDown:
        if (e.argument % kKeyCount < kControls.size()) {
          brimtock::SetControl(m_, kControls[e.argument % kKeyCount], true);
        } else if (e.argument % kKeyCount == kEscapeKey) {
          brimtock::RequestStop(m_);
        }
        break;
      case kKeyUp:
        if (e.argument % kKeyCount < kControls.size()) {
          brimtock::SetControl(m_, kControls[e.argument % kKeyCount], false);
        }
        break;
      case kFullSpeed: brimtock::SetFullSpeed(s_, e.argument & 1); break;
      case kExit: endExpected = true; brimtock::ExitProgram(s_);  // never returns
      case kHideRom: {
        const BoardDescription& board =
            e.argument & 0x80 ? brimtock::kQuenmoor : brimtock::kDravella;
        hidden_.insert(std::string(board.roms[e.argument % board.roms.size()].name));
        break;
      }
      case kCommandCount: break;
    }
  }

  WindowHost& host_;
  Session& s_;
  Machine& m_;
  std::vector<Event> events_;
  std::size_t next_ = 0;
  int64_t due_ = 0;  // the pump at which the next event fires while a loop runs
  int runs_ = 0;     // starts and Resets that may have pushed a loop
  std::set<std::string, std::less<>> hidden_;
};

std::vector<Event> ReadEvents(InputReader& in) {
  std::vector<Event> events;
  int64_t budget = kPumpBudget;
  while (in.Left() >= 3 && events.size() < kMaxEvents) {
    const auto command = static_cast<Command>(in.Byte() % kCommandCount);
    const uint8_t argument = in.Byte();
    const int64_t delay = std::min<int64_t>(in.Byte() * kPumpsPerDelayStep, budget);
    budget -= delay;
    events.push_back(Event{command, argument, delay});
  }
  // Whatever still runs ends here.
  events.push_back(Event{kEscape, 0, 1});
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // A fresh machine each run, built where the last one was (see cpu_fuzz.cpp).
  static std::optional<Machine> slot;
  Machine& m = slot.emplace();
  static WindowHost host(m);

  InputReader in{data, size};
  Stream stream(host, ReadEvents(in));
  bool ended = false;
  try {
    stream.Play();
  } catch (const ProgramEnded&) {
    ended = true;
  }
  FUZZ_CHECK(ended == stream.endExpected);
  FUZZ_CHECK(host.session.Loops.empty());
  FUZZ_CHECK(!host.session.Driving);
  if (stream.started) {
    const BoardDescription& board = brimtock::DescriptionOf(*stream.started);
    FUZZ_CHECK(m.CurrentBoard == board.board && m.AddrMask == board.addrMask);
  }

  // A message for each Stop, and after a failed start the ROM message, last, naming a
  // file that went missing.
  const std::string head = std::string(kRomMessage) + "\n\n\"";
  int romMessages = 0;
  for (const auto& message : host.messages) {
    FUZZ_CHECK(message.title == brimtock::kMessageBoxTitle);
    if (message.text.starts_with("Exit Address=$")) continue;
    FUZZ_CHECK(message.text.starts_with(head));
    const std::size_t close = message.text.find('"', head.size());
    FUZZ_CHECK(close != std::string::npos);
    FUZZ_CHECK(
        stream.Hidden(std::string_view(message.text).substr(head.size(), close - head.size())));
    ++romMessages;
  }
  FUZZ_CHECK(romMessages == (stream.startFailed ? 1 : 0));
  FUZZ_CHECK(static_cast<int>(host.messages.size()) == stream.stops + romMessages);
  if (stream.startFailed) FUZZ_CHECK(!host.messages.back().text.starts_with("Exit"));
  host.CheckShowing(m.Screen);
  host.EndRun();
  return 0;
}
