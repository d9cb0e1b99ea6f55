// The save-state loader on any file. The input's first byte chooses the running machine
// (a Dravella or Quenmoor board on a small program of its own, or no game), and either
// gives the file as it is, or starts from a state the target itself saved (of the
// running board or of the other) and changes it: cut to a length, some bytes changed,
// and, when asked, the checksum set right again, so that changed payload bytes reach
// the checks behind the checksum. Whatever the bytes, the loader either refuses them
// with one of its reasons, the machine left exactly as it was, or takes them: then the
// machine saves the very same file again, shows its last frame whole, and runs on with
// every access inside its arrays and a screen that holds each frame drawn.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/roms.h"
#include "frame_check.h"
#include "fuzz_input.h"
#include "machine.h"
#include "services/crc32.h"
#include "services/frame.h"
#include "services/state.h"
#include "video/video.h"

namespace {

using brimtock::Board;
using brimtock::Machine;
using brimtock::fuzzing::InputReader;

constexpr uint64_t kSeed = 0x57A7E;
constexpr std::size_t kChecksumAt = brimtock::kStateFileSize - 4;

// A program that counts through the playfield's cells, with a return for the interrupt,
// and characters of every pixel value: the frames drawn differ from one to the next.
brimtock::RomSet SmallSet(Board game) {
  const brimtock::BoardDescription& board = brimtock::DescriptionOf(game);
  const bool dravella = game == Board::Dravella;
  const uint16_t start = dravella ? 0x2000 : 0x4000;
  const uint8_t page = static_cast<uint8_t>(board.playfieldBase >> 8);
  brimtock::MemoryRomSource source;
  for (const brimtock::RomImage& rom : board.roms) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(rom.size));
    if (rom.target == brimtock::RomTarget::Gfx) {
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    } else {
      std::fill(bytes.begin(), bytes.end(), 0xEA);  // NOP
      if (rom.offset == start) {
        // INX; INC page00,X; JMP start; at start + 16: RTI
        const uint8_t code[] = {
            0xE8, 0xFE, 0x00, page, 0x4C, 0x00, static_cast<uint8_t>(start >> 8)};
        std::copy(std::begin(code), std::end(code), bytes.begin());
        bytes[16] = 0x40;
      }
      if (rom.offset + rom.size == (board.addrMask & 0xFFFF) + 1) {
        // The vectors in the last four bytes: reset to start, interrupt to its RTI.
        const std::size_t end = bytes.size();
        bytes[end - 4] = 0x00, bytes[end - 3] = static_cast<uint8_t>(start >> 8);
        bytes[end - 2] = 0x10, bytes[end - 1] = static_cast<uint8_t>(start >> 8);
      }
    }
    source.Add(rom.name, std::move(bytes));
  }
  return brimtock::LoadGame(game, source);
}

const brimtock::RomSet& SetOf(Board game) {
  static const brimtock::RomSet dravella = SmallSet(Board::Dravella);
  static const brimtock::RomSet quenmoor = SmallSet(Board::Quenmoor);
  return game == Board::Dravella ? dravella : quenmoor;
}

void Start(Machine& m, Board game) {
  brimtock::StartBoard(m, game, SetOf(game), kSeed);
  brimtock::MemoryRomSource noSaves;
  brimtock::BeginRun(m, noSaves, kSeed);
}

// A state of each board some frames into its program, the fifth frame held at a control.
const std::vector<uint8_t>& StateOf(Board game) {
  static const auto make = [](Board g) {
    auto m = std::make_unique<Machine>();
    Start(*m, g);
    for (int i = 0; i < 5; ++i) brimtock::RunFrame(*m);
    brimtock::SetControl(*m, brimtock::Control::Left, true);
    return brimtock::SaveState(*m);
  };
  static const std::vector<uint8_t> dravella = make(Board::Dravella);
  static const std::vector<uint8_t> quenmoor = make(Board::Quenmoor);
  return game == Board::Dravella ? dravella : quenmoor;
}

bool KnownReason(const std::string& r) {
  constexpr std::string_view kFixed[] = {
      "it is empty",   "it is not a Brimtock save state",    "it is cut short",
      "it is damaged", "it was saved with other ROM images",
  };
  for (const std::string_view f : kFixed) {
    if (r == f) return true;
  }
  if (r.starts_with("it was saved by a newer version of Brimtock (format ") && r.ends_with(")")) {
    return true;
  }
  for (const char* state : {"it is a Dravella state and ", "it is a Quenmoor state and "}) {
    for (const char* running :
         {"Dravella is running", "Quenmoor is running", "no game is running"}) {
      if (r == std::string(state) + running) return true;
    }
  }
  return false;
}

// Everything in the machine a load could change, in one number: the payload a state
// would hold, and what a load rebuilds or checks beside it.
uint32_t Digest(const Machine& m) {
  static std::array<uint8_t, brimtock::kStatePayloadSize> payload;
  brimtock::WriteStatePayload(m, payload);
  auto add = [](uLong crc, const void* p, std::size_t n) {
    return ::crc32(crc, static_cast<const Bytef*>(p), static_cast<uInt>(n));
  };
  uLong crc = add(0, payload.data(), payload.size());
  crc = add(crc, m.CharPixels.data(), m.CharPixels.size());
  crc = add(crc, m.Screen.pixels.data(), m.Screen.pixels.size());
  crc = add(crc, m.Screen.changed.data(), sizeof m.Screen.changed);
  crc = add(crc, &m.Screen.erased, 1);
  crc = add(crc, m.RomCrc.data(), sizeof m.RomCrc);
  crc = add(crc, m.CurrentGame.data(), m.CurrentGame.size());
  return static_cast<uint32_t>(crc);
}

void Reseal(std::vector<uint8_t>& f) {
  if (f.size() != brimtock::kStateFileSize) return;
  const uint32_t crc = brimtock::Crc32(0, std::span(f).first(kChecksumAt));
  for (int i = 0; i < 4; ++i) f[kChecksumAt + i] = static_cast<uint8_t>(crc >> 8 * i);
}

}  // namespace

// The first byte: bits 0-1 the running machine (Dravella, Quenmoor, no game, Dravella);
// bit 2: the rest is the file as it is. Otherwise bit 3 sets the checksum right after
// the changes, bit 4 starts from the other board's state, and the rest is a length
// (Word32; 0 keeps the state's length, others cut it or lengthen it with zeros), then
// changes of five bytes each until the input ends: an offset (Word32, modulo the
// file's length) and a byte XORed in there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  InputReader in{data, size};
  const uint8_t mode = in.Byte();
  const int running = mode & 3;
  const Board game = running == 1 ? Board::Quenmoor : Board::Dravella;

  std::vector<uint8_t> file;
  if (mode & 4) {
    file.assign(in.Rest(), in.Rest() + in.Left());
  } else {
    const Board base =
        (mode & 16) ? (game == Board::Dravella ? Board::Quenmoor : Board::Dravella) : game;
    file = StateOf(base);
    if (const uint32_t length = in.Word32(); length != 0) {
      file.resize(length % (brimtock::kStateFileSize + 16));
    }
    while (in.Left() >= 5 && !file.empty()) {
      const std::size_t at = in.Word32() % file.size();
      file[at] ^= in.Byte();
    }
    if (mode & 8) Reseal(file);
  }

  // A fresh machine each run, where the last one was.
  static std::optional<Machine> slot;
  Machine* m = &slot.emplace();
  if (running != 2) Start(*m, game);
  const uint32_t before = Digest(*m);

  const std::string reason = brimtock::LoadState(*m, file);
  if (!reason.empty()) {
    FUZZ_CHECK(KnownReason(reason));
    FUZZ_CHECK(Digest(*m) == before);
    return 0;
  }
  FUZZ_CHECK(running != 2);
  FUZZ_CHECK(brimtock::SaveState(*m) == file);
  const int shown = 1 - m->DrawPlane;
  for (int y = 0; y < brimtock::Picture::kSize; ++y) {
    FUZZ_CHECK(m->Screen.changed[y].left == 0 && m->Screen.changed[y].right == 256);
    FUZZ_CHECK(std::equal(m->Screen.Row(y), m->Screen.Row(y) + brimtock::Picture::kSize,
                          &m->FrameBuffer(shown, 0, y)));
  }

  // Two frames of whatever the state holds.
  m->Screen.Taken();
  for (int frame = 0; frame < 2; ++frame) {
    static brimtock::Picture shownBefore;
    shownBefore = m->Screen;
    if (!brimtock::RunFrame(*m)) break;
    brimtock::fuzzing::CheckFrameOnScreen(*m, shownBefore);
    m->Screen.Taken();
  }
  return 0;
}
