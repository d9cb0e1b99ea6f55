#pragma once
// The execution step and the interrupt entry on a board's bus. Included where a board's
// step is compiled (one translation unit per board), so the 256 pieces of each bus are
// built once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "cpu/cpu.h"
#include "machine.h"

namespace brimtock {

// Runs between instructions, so the pushed PC is where execution resumes. Unlike BRK it
// leaves B alone and fetches its vector through the bus. Kept out of line, on Machine: it
// runs once in thousands of instructions, and a run of them stores its registers before
// and loads them after (see Cpu).
template <Bus BoardBus>
[[gnu::cold, gnu::noinline]] void Processor<BoardBus>::EnterIrq(Machine& m) {
  {
    Cpu c(m);
    PushAddress(c, c.PC);
    PushBus(c, c.P);
    c.P |= FlagI;
    const int32_t low = ReadByte(c, c.AddrMask & 0xFFFE);
    c.PC = low | (ReadByte(c, c.AddrMask & 0xFFFF) << 8);
    c.Store();
  }
  if constexpr (requires { BoardBus::InterruptEntered(m); }) BoardBus::InterruptEntered(m);
}

namespace step {

// One opcode's step after the fetch, compiled as a piece (flattened: every call inside
// is inlined): its routine from the map called directly, and, with Opcode known here,
// ResolveOperand's choice of mode settled at compile time. Moving PC past the opcode,
// counting the base cycles and the interrupt check sit here too, around the routine.
// True where the interval has run out with I clear: the caller then enters the
// interrupt, from one place outside the 256 pieces, with the registers in Machine.
template <Bus BoardBus, uint8_t opcode>
[[gnu::flatten]] bool Execute(Cpu& c) {
  constexpr Routine routine = kOpcodeMap<BoardBus>[opcode].routine;
  c.Opcode = opcode;
  c.PC = WrapAdd(c.PC, 1);
  c.CycleCount += c.m.OpcodeCycles[opcode];
  routine(c);
  // Cycles beyond the interval are dropped, and a request while I is set is lost.
  if (c.CycleCount >= kIrqInterval) {
    c.CycleCount = 0;
    return !(c.P & FlagI);
  }
  return false;
}

// The board's work before the fetch (the Dravella random byte) and the fetch.
template <Bus BoardBus>
BRIMTOCK_STEP_INLINE inline uint8_t Fetch(Cpu& c) {
  c.InstrCount = WrapAdd(c.InstrCount, 1);
  BoardBus::BeforeInstruction(c.m, c.InstrCount);
  return c.Memory[Cell(c.PC)];
}

// The dispatch table: entry n runs opcode n exactly as kOpcodeMap[n] says.
template <Bus BoardBus>
inline constexpr std::array<bool (*)(Cpu&), 256> kExecute = [
]<std::size_t... op>(std::index_sequence<op...>) {
  return std::array<bool (*)(Cpu&), 256>{&Execute<BoardBus, static_cast<uint8_t>(op)>...};
}
(std::make_index_sequence<256>{});

}  // namespace step

// One instruction: the registers taken from Machine, the fetch and the opcode's piece,
// and the registers put back.
template <Bus BoardBus>
void Processor<BoardBus>::ExecuteOne(Machine& m) {
  if (m.EmuRunning != 1) return;
  Cpu c(m);
  const uint8_t opcode = step::Fetch<BoardBus>(c);
  const bool interrupt = step::kExecute<BoardBus>[opcode](c);
  c.Store();
  if (interrupt) EnterIrq(m);
}

namespace step {

// Sixteen cases of the dispatch below, opcodes row..row + 0xF, each running its opcode's
// piece in place.
// clang-format off
#define BRIMTOCK_STEP_CASE(op) \
  case (op): return Execute<BoardBus, (op)>(c);
#define BRIMTOCK_STEP_ROW(row) \
  BRIMTOCK_STEP_CASE(row + 0x0) BRIMTOCK_STEP_CASE(row + 0x1) BRIMTOCK_STEP_CASE(row + 0x2) \
  BRIMTOCK_STEP_CASE(row + 0x3) BRIMTOCK_STEP_CASE(row + 0x4) BRIMTOCK_STEP_CASE(row + 0x5) \
  BRIMTOCK_STEP_CASE(row + 0x6) BRIMTOCK_STEP_CASE(row + 0x7) BRIMTOCK_STEP_CASE(row + 0x8) \
  BRIMTOCK_STEP_CASE(row + 0x9) BRIMTOCK_STEP_CASE(row + 0xA) BRIMTOCK_STEP_CASE(row + 0xB) \
  BRIMTOCK_STEP_CASE(row + 0xC) BRIMTOCK_STEP_CASE(row + 0xD) BRIMTOCK_STEP_CASE(row + 0xE) \
  BRIMTOCK_STEP_CASE(row + 0xF)

// The opcode's piece chosen by a switch: one jump through a table the compiler builds, the
// piece compiled in place instead of called and returned from. True where the interrupt
// is to be entered.
template <Bus BoardBus>
BRIMTOCK_STEP_INLINE inline bool Dispatch(Cpu& c, uint8_t opcode) {
  switch (opcode) {
    BRIMTOCK_STEP_ROW(0x00) BRIMTOCK_STEP_ROW(0x10) BRIMTOCK_STEP_ROW(0x20) BRIMTOCK_STEP_ROW(0x30)
    BRIMTOCK_STEP_ROW(0x40) BRIMTOCK_STEP_ROW(0x50) BRIMTOCK_STEP_ROW(0x60) BRIMTOCK_STEP_ROW(0x70)
    BRIMTOCK_STEP_ROW(0x80) BRIMTOCK_STEP_ROW(0x90) BRIMTOCK_STEP_ROW(0xA0) BRIMTOCK_STEP_ROW(0xB0)
    BRIMTOCK_STEP_ROW(0xC0) BRIMTOCK_STEP_ROW(0xD0) BRIMTOCK_STEP_ROW(0xE0) BRIMTOCK_STEP_ROW(0xF0)
  }
  return false;  // every opcode has its case
}
// clang-format on

#undef BRIMTOCK_STEP_ROW
#undef BRIMTOCK_STEP_CASE

}  // namespace step

// count instructions with nothing between them: ExecuteOne's work in one loop, each
// opcode's piece in place, the registers held in a local Cpu from the first instruction
// to the last and put back in Machine once, at the end. No bus handler starts or stops
// the processor, so whether it runs is asked once for the whole batch.
//
// Where the compiler takes the address of a label, each piece ends with the next
// instruction's own jump through a table of labels, so each piece's jump learns its own
// successors; elsewhere the switch above is the same run in portable form, which a build
// can also ask for (BRIMTOCK_PORTABLE_DISPATCH) so that both forms are tested here.
#if defined(__GNUC__) && !defined(__EMSCRIPTEN__) && !BRIMTOCK_PORTABLE_DISPATCH
// clang-format off
#define BRIMTOCK_NEXT_STEP \
  if (c.InstrCount == last) goto done; \
  goto* kPieces[step::Fetch<BoardBus>(c)];
#define BRIMTOCK_PIECE(hi, lo) \
  piece_##hi##lo: if (step::Execute<BoardBus, 0x##hi##lo>(c)) goto interrupt; BRIMTOCK_NEXT_STEP
#define BRIMTOCK_PIECE_ROW(hi) \
  BRIMTOCK_PIECE(hi, 0) BRIMTOCK_PIECE(hi, 1) BRIMTOCK_PIECE(hi, 2) BRIMTOCK_PIECE(hi, 3) \
  BRIMTOCK_PIECE(hi, 4) BRIMTOCK_PIECE(hi, 5) BRIMTOCK_PIECE(hi, 6) BRIMTOCK_PIECE(hi, 7) \
  BRIMTOCK_PIECE(hi, 8) BRIMTOCK_PIECE(hi, 9) BRIMTOCK_PIECE(hi, A) BRIMTOCK_PIECE(hi, B) \
  BRIMTOCK_PIECE(hi, C) BRIMTOCK_PIECE(hi, D) BRIMTOCK_PIECE(hi, E) BRIMTOCK_PIECE(hi, F)
#define BRIMTOCK_LABEL(hi, lo) &&piece_##hi##lo,
#define BRIMTOCK_LABEL_ROW(hi) \
  BRIMTOCK_LABEL(hi, 0) BRIMTOCK_LABEL(hi, 1) BRIMTOCK_LABEL(hi, 2) BRIMTOCK_LABEL(hi, 3) \
  BRIMTOCK_LABEL(hi, 4) BRIMTOCK_LABEL(hi, 5) BRIMTOCK_LABEL(hi, 6) BRIMTOCK_LABEL(hi, 7) \
  BRIMTOCK_LABEL(hi, 8) BRIMTOCK_LABEL(hi, 9) BRIMTOCK_LABEL(hi, A) BRIMTOCK_LABEL(hi, B) \
  BRIMTOCK_LABEL(hi, C) BRIMTOCK_LABEL(hi, D) BRIMTOCK_LABEL(hi, E) BRIMTOCK_LABEL(hi, F)

template <Bus BoardBus>
[[gnu::flatten]] void Processor<BoardBus>::ExecuteMany(Machine& m, int32_t count) {
  if (m.EmuRunning != 1 || count <= 0) return;
  static const void* const kPieces[256] = {
    BRIMTOCK_LABEL_ROW(0) BRIMTOCK_LABEL_ROW(1) BRIMTOCK_LABEL_ROW(2) BRIMTOCK_LABEL_ROW(3)
    BRIMTOCK_LABEL_ROW(4) BRIMTOCK_LABEL_ROW(5) BRIMTOCK_LABEL_ROW(6) BRIMTOCK_LABEL_ROW(7)
    BRIMTOCK_LABEL_ROW(8) BRIMTOCK_LABEL_ROW(9) BRIMTOCK_LABEL_ROW(A) BRIMTOCK_LABEL_ROW(B)
    BRIMTOCK_LABEL_ROW(C) BRIMTOCK_LABEL_ROW(D) BRIMTOCK_LABEL_ROW(E) BRIMTOCK_LABEL_ROW(F)
  };
  Cpu c(m);
  const int32_t last = WrapAdd(c.InstrCount, count);
  BRIMTOCK_NEXT_STEP
  BRIMTOCK_PIECE_ROW(0) BRIMTOCK_PIECE_ROW(1) BRIMTOCK_PIECE_ROW(2) BRIMTOCK_PIECE_ROW(3)
  BRIMTOCK_PIECE_ROW(4) BRIMTOCK_PIECE_ROW(5) BRIMTOCK_PIECE_ROW(6) BRIMTOCK_PIECE_ROW(7)
  BRIMTOCK_PIECE_ROW(8) BRIMTOCK_PIECE_ROW(9) BRIMTOCK_PIECE_ROW(A) BRIMTOCK_PIECE_ROW(B)
  BRIMTOCK_PIECE_ROW(C) BRIMTOCK_PIECE_ROW(D) BRIMTOCK_PIECE_ROW(E) BRIMTOCK_PIECE_ROW(F)
interrupt:
  c.Store();
  EnterIrq(m);
  c.Load();
  BRIMTOCK_NEXT_STEP
done:
  c.Store();
}
// clang-format on

#undef BRIMTOCK_LABEL_ROW
#undef BRIMTOCK_LABEL
#undef BRIMTOCK_PIECE_ROW
#undef BRIMTOCK_PIECE
#undef BRIMTOCK_NEXT_STEP
#else
template <Bus BoardBus>
[[gnu::flatten]] void Processor<BoardBus>::ExecuteMany(Machine& m, int32_t count) {
  if (m.EmuRunning != 1) return;
  Cpu c(m);
  for (int32_t i = 0; i < count; ++i) {
    if (step::Dispatch<BoardBus>(c, step::Fetch<BoardBus>(c))) {
      c.Store();
      EnterIrq(m);
      c.Load();
    }
  }
  c.Store();
}
#endif

}  // namespace brimtock
