// The processor on any program: the input picks the board and the registers and fills
// the whole address space, then a few thousand instructions run with the periodic
// interrupt, and the frame the program leaves behind is drawn. Whatever the bytes and
// wherever PC wanders, every access stays inside Memory, the board's own settings stay
// as the board start left them, and every pixel lands inside the picture.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "cpu/cpu.h"
#include "machine.h"
#include "shell/host.h"
#include "video/video.h"

namespace {

using brimtock::Machine;

// Reads the input front to back; past its end every read yields 0.
struct InputReader {
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint32_t Word32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  uint16_t Word16() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
};

struct BoardChoice {
  std::string_view name;
  int16_t addrMask;
  int16_t playfield, objPictures, objX, objY;  // as the board start sets them
};

// Empty is the state before any game: the bus reads 0 and drops every write.
constexpr BoardChoice kBoards[] = {
    {"dravella", 0x3FFF, 0x0400, 0x07C0, 0x07D0, 0x07E0},
    {"quenmoor", 0x7FFF, 0x1000, 0x13C0, 0x13D0, 0x13E0},
    {"", 0, 0, 0, 0, 0},
};

// Counts pixels sent outside the 257 x 257 picture.
class PictureHost : public brimtock::Host {
 public:
  void SetScreenPixel(int x, int y, brimtock::Rgb) override {
    if (x < 0 || y < 0 || x > 256 || y > 256) ++outside;
  }
  int outside = 0;
};

constexpr int kSteps = 3000;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  InputReader in{data, size};
  auto m = std::make_unique<Machine>();
  const BoardChoice& board = kBoards[in.Byte() % 3];
  m->SetCurrentGame(board.name);
  m->AddrMask = board.addrMask;
  brimtock::BuildOpcodeTable(*m);
  m->Rng.Reseed(in.Word32());  // the random byte repeats with the input
  m->EmuRunning = 1;

  m->A = in.Byte();
  m->X = in.Byte();
  m->Y = in.Byte();
  m->SP = in.Byte();
  m->P = in.Byte();
  m->PC = static_cast<int32_t>(in.Word32());  // any value: PC may have wandered anywhere
  // A step begins below the interval, since the step that reaches it starts again at 0.
  m->CycleCount = in.Word16() % brimtock::kIrqInterval;
  m->InstrCount = static_cast<int32_t>(in.Word32());
  // Drawing costs more than the instructions, so only inputs that ask for it draw.
  const uint8_t video = in.Byte();
  const bool draw = video & 2;
  m->DrawPlane = video & 1;
  m->PlayfieldBase = board.playfield;
  m->ObjPictureBase = board.objPictures;
  m->ObjXBase = board.objX;
  m->ObjYBase = board.objY;
  PictureHost host;
  m->host = &host;

  // The rest of the input, repeated, fills every cell: program, pointers, stack and
  // vectors all come from it.
  const uint8_t* program = data + in.at;
  const std::size_t length = size - in.at;
  if (length > 0) {
    const std::size_t cells = m->Memory.size();
    std::memcpy(m->Memory.data(), program, std::min(length, cells));
    for (std::size_t filled = length; filled < cells; filled *= 2) {
      std::memcpy(m->Memory.data() + filled, m->Memory.data(), std::min(filled, cells - filled));
    }
    // The characters come from the same bytes.
    std::memcpy(m->GfxRom.data(), m->Memory.data(), m->GfxRom.size());
  }
  if (draw) brimtock::DecodeCharset(*m);

  const auto cycles = m->OpcodeCycles;
  for (int i = 0; i < kSteps; ++i) brimtock::ExecuteOne(*m);

  Check(m->AddrMask == board.addrMask);
  Check(m->CurrentGame == board.name);
  Check(m->OpcodeCycles == cycles);
  Check(m->EmuRunning == 1);
  Check(m->CycleCount >= 0 && m->CycleCount < brimtock::kIrqInterval);

  if (draw) {
    brimtock::RenderFrame(*m);
    brimtock::RenderFrame(*m);
    Check(host.outside == 0);
  }
  return 0;
}
