// The processor on any program: the input picks the board and the registers and fills
// the whole address space, then a few thousand instructions run with the periodic
// interrupt, and the frame the program leaves behind is drawn. Whatever the bytes and
// wherever PC wanders, every access stays inside Memory, the board's own settings stay
// as the board start left them, and the screen holds exactly the frames drawn.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "boards/bus.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "boards/run.h"
#include "cpu/cpu.h"
#include "frame_check.h"
#include "fuzz_input.h"
#include "machine.h"
#include "video/video.h"

namespace {

using brimtock::Board;
using brimtock::BoardDescription;
using brimtock::Machine;
using brimtock::fuzzing::InputReader;

// nullptr is the state before any game: the bus reads 0 and drops every write.
const BoardDescription* const kBoards[] = {&brimtock::kDravella, &brimtock::kQuenmoor, nullptr};

constexpr int kSteps = 3000;

// A frame drawn from the program's cells, checked against the screen before it, then
// taken as a frontend takes it.
void DrawAndCheck(Machine& m) {
  static brimtock::Picture before;
  before = m.Screen;
  brimtock::RenderFrame(m);
  brimtock::fuzzing::CheckFrameOnScreen(m, before);
  m.Screen.Taken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  InputReader in{data, size};
  // A fresh machine each run, built where the last one was: a new allocation of this
  // size would cost more page faults than the run has instructions.
  static std::optional<Machine> slot;
  Machine* m = &slot.emplace();
  const BoardDescription* board = kBoards[in.Byte() % 3];
  m->SetCurrentGame(board ? board->name : "");
  m->AddrMask = board ? board->addrMask : 0;
  brimtock::BuildOpcodeTable(*m, in.Word32());  // the random byte repeats with the input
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
  // Drawing costs more than the instructions, so only inputs that ask for it draw; an
  // erased screen makes the first frame go whole.
  const uint8_t video = in.Byte();
  const bool draw = video & 2;
  m->DrawPlane = video & 1;
  if (video & 4) brimtock::ClearScreen(*m);
  if (board) {
    m->PlayfieldBase = board->playfieldBase;
    m->ObjPictureBase = board->objPictureBase;
    m->ObjXBase = board->objXBase;
    m->ObjYBase = board->objYBase;
  }

  // The rest of the input, repeated, fills every cell: program, pointers, stack and
  // vectors all come from it.
  const uint8_t* program = in.Rest();
  const std::size_t length = in.Left();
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
  const int16_t playfield = m->PlayfieldBase, pictures = m->ObjPictureBase;
  const int16_t objX = m->ObjXBase, objY = m->ObjYBase;
  for (int i = 0; i < kSteps; ++i) brimtock::ExecuteOne(*m);

  FUZZ_CHECK(m->AddrMask == (board ? board->addrMask : 0));
  FUZZ_CHECK(m->CurrentBoard == (board ? board->board : Board::None));
  FUZZ_CHECK(m->CurrentGame == (board ? board->name : ""));
  FUZZ_CHECK(m->OpcodeCycles == cycles);
  FUZZ_CHECK(m->EmuRunning == 1);
  FUZZ_CHECK(m->CycleCount >= 0 && m->CycleCount < brimtock::kIrqInterval);
  FUZZ_CHECK(m->PlayfieldBase == playfield && m->ObjPictureBase == pictures);
  FUZZ_CHECK(m->ObjXBase == objX && m->ObjYBase == objY);

  if (draw) {
    DrawAndCheck(*m);
    DrawAndCheck(*m);
  }
  return 0;
}
