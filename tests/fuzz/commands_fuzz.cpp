// The commands and keys in any order: the input is a list of events (start either game,
// Reset, Stop, View Character Set, Escape, key down and up, full speed, Exit, a ROM file
// that goes missing), each delivered through the scripted host after a chosen number of
// event pumps. A final Escape ends whatever still runs. Every input must leave no loop
// behind, draw only inside the picture, and end the program only where a command or a
// missing ROM says so.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scripted_host.h"
#include "shell/commands.h"
#include "temp_dir.h"

namespace {

using brimtock::Game;
using brimtock::Machine;
using brimtock::testing::ProgramEnded;
using brimtock::testing::ScriptedHost;
using brimtock::testing::TempDir;
namespace vk = brimtock::vk;

void Check(bool ok) {
  if (!ok) std::abort();
}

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
  const char* codeFile;
  std::size_t size;
  std::vector<uint8_t> code;     // from the start of the image
  std::vector<uint8_t> handler;  // at offset 0x40
  const char* vectorFile;        // holds the reset and interrupt vectors at its end
  uint16_t start;
};

const Program kPrograms[] = {
    {"136001.307",
     2048,
     {0x58, 0xA2, 0x00, 0xAD, 0x03, 0x0C, 0x9D, 0x00, 0x04, 0xAD, 0x01, 0x0C, 0x9D,
      0xC0, 0x07, 0xAD, 0x0A, 0x10, 0x9D, 0xE0, 0x07, 0xE8, 0x4C, 0x03, 0x20},
     {0x8D, 0x00, 0x18, 0xEE, 0x00, 0x02, 0x40},
     "136001.310",
     0x2000},
    {"136013.104",
     4096,
     {0x58, 0xA2, 0x00, 0xAD, 0x10, 0x20, 0x9D, 0x00, 0x10, 0x8A,
      0x9D, 0xC0, 0x13, 0x9D, 0xE0, 0x13, 0xE8, 0x4C, 0x03, 0x40},
     {0xEE, 0x00, 0x03, 0x40},
     "136013.101",
     0x4000},
};

// The graphics images get a pattern, so characters and objects draw something.
const TempDir& RomDirectory() {
  static const TempDir dir;
  static const bool written = [] {
    for (const auto* names :
         {&brimtock::testing::kDravellaRomNames, &brimtock::testing::kQuenmoorRomNames}) {
      for (const auto& rom : *names) {
        std::vector<uint8_t> bytes(rom.size);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37);
        dir.Write(rom.name, bytes);
      }
    }
    for (const Program& p : kPrograms) {
      std::vector<uint8_t> code(p.size, 0xEA);
      std::copy(p.code.begin(), p.code.end(), code.begin());
      std::copy(p.handler.begin(), p.handler.end(), code.begin() + 0x40);
      dir.Write(p.codeFile, code);
      std::vector<uint8_t> vectors(p.size, 0);
      const uint16_t handler = p.start + 0x40;
      vectors[p.size - 4] = p.start & 0xFF;
      vectors[p.size - 3] = p.start >> 8;
      vectors[p.size - 2] = handler & 0xFF;
      vectors[p.size - 1] = handler >> 8;
      dir.Write(p.vectorFile, vectors);
    }
    return true;
  }();
  (void)written;
  return dir;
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

// The keys of the key map and one the boards do not know.
constexpr std::array<int, 9> kKeys = {vk::kCtrl,   vk::kLeft,   vk::kUp,     vk::kRight, vk::kDown,
                                      vk::kDigit1, vk::kDigit3, vk::kEscape, 'A'};

struct Event {
  Command command;
  uint8_t argument;
  int64_t delay;  // event pumps after the previous event
};

constexpr std::size_t kMaxEvents = 32;
constexpr int64_t kPumpsPerDelayStep = 8;  // up to two Dravella frames between events

// Plays the events in order: each one waits its delay in pumps while a loop runs, or
// fires at once when none does (no pump would ever come).
class Stream {
 public:
  Stream(Machine& m, ScriptedHost& host, std::vector<Event> events)
      : m_(m), host_(host), events_(std::move(events)) {
    host_.fileLength = [this](const std::filesystem::path& path) {
      if (hidden_.count(path.filename().string())) return int64_t{-1};
      return host_.Host::FileLength(path);
    };
  }

  // Returns normally when every event has fired and no loop runs; throws ProgramEnded
  // when an event ended the program.
  void Play() {
    Schedule();
    while (next_ < events_.size()) Fire(next_);
  }

  bool endExpected = false;  // an event was one that may end the program

 private:
  void Schedule() {
    if (next_ >= events_.size()) return;
    const std::size_t index = next_;
    host_.AtPump(host_.pumps + events_[index].delay, [this, index](Machine&) {
      if (next_ == index) Fire(index);  // not fired meanwhile from the top level
    });
  }

  void Fire(std::size_t index) {
    ++next_;
    const Event& e = events_[index];
    Schedule();
    Apply(e);
  }

  bool BoardHidden(const std::vector<brimtock::testing::RomName>& names) const {
    for (const auto& rom : names) {
      if (hidden_.count(std::string(rom.name))) return true;
    }
    return false;
  }

  void Apply(const Event& e) {
    switch (e.command) {
      case kStartDravella:
        endExpected |= BoardHidden(brimtock::testing::kDravellaRomNames);
        brimtock::StartGame(m_, Game::Dravella);
        break;
      case kStartQuenmoor:
        endExpected |= BoardHidden(brimtock::testing::kQuenmoorRomNames);
        brimtock::StartGame(m_, Game::Quenmoor);
        break;
      case kReset: brimtock::ResetGame(m_); break;
      case kStop: brimtock::StopGame(m_); break;
      case kViewCharacterSet: brimtock::ViewCharacterSet(m_); break;
      case kEscape: brimtock::KeyDown(m_, vk::kEscape); break;
      case kKeyDown: brimtock::KeyDown(m_, kKeys[e.argument % kKeys.size()]); break;
      case kKeyUp: brimtock::KeyUp(m_, kKeys[e.argument % kKeys.size()]); break;
      case kFullSpeed: brimtock::SetFullSpeed(m_, e.argument & 1); break;
      case kExit: endExpected = true; brimtock::ExitProgram(m_);
      case kHideRom: {
        const auto& names = e.argument & 0x80 ? brimtock::testing::kQuenmoorRomNames
                                              : brimtock::testing::kDravellaRomNames;
        hidden_.insert(std::string(names[e.argument % names.size()].name));
        break;
      }
      case kCommandCount: break;
    }
  }

  Machine& m_;
  ScriptedHost& host_;
  std::vector<Event> events_;
  std::size_t next_ = 0;
  std::set<std::string> hidden_;
};

std::vector<Event> ReadEvents(const uint8_t* data, std::size_t size) {
  std::vector<Event> events;
  for (std::size_t at = 0; at + 3 <= size && events.size() < kMaxEvents; at += 3) {
    events.push_back(Event{static_cast<Command>(data[at] % kCommandCount), data[at + 1],
                           data[at + 2] * kPumpsPerDelayStep});
  }
  // Whatever still runs ends here.
  events.push_back(Event{kEscape, 0, 1});
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const TempDir& dir = RomDirectory();
  auto m = std::make_unique<Machine>();
  ScriptedHost host(*m);
  host.executableDirectory = dir.path();
  host.timePerPump = std::chrono::microseconds(1);

  Stream stream(*m, host, ReadEvents(data, size));
  bool ended = false;
  try {
    stream.Play();
  } catch (const ProgramEnded&) {
    ended = true;
  }
  Check(!ended || stream.endExpected);
  Check(m->Loops.empty());
  Check(!m->Driving);
  Check(host.pixelsSentBadly == 0);
  for (const auto& message : host.messages) {
    Check(message.title == "Dravella");
    Check(message.text.starts_with("Exit Address=$") ||
          message.text.starts_with("Place ROMs in the same directory as the executable"));
  }
  return 0;
}
