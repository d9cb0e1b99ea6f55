// Reset, interrupt entry, the execution step and the cycle table.

#include "cpu/cpu.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "machine.h"

namespace brimtock {

// Runs between instructions, so the pushed PC is where execution resumes. Unlike BRK it
// leaves B alone and fetches its vector through the bus. Kept out of line: it runs once
// in thousands of instructions and every opcode's piece calls it.
[[gnu::cold, gnu::noinline]] void EnterIrq(Machine& m) {
  op::PushAddress(m, m.PC);
  op::PushBus(m, m.P);
  m.P |= FlagI;
  const int32_t low = ReadByte(m, m.AddrMask & 0xFFFE);
  m.PC = low | (ReadByte(m, m.AddrMask & 0xFFFF) << 8);
}

namespace {

// One opcode's step after the fetch, compiled as a piece (flattened: every call inside
// is inlined): its routine from the map called directly, and, with Opcode known here,
// ResolveOperand's choice of mode settled at compile time. Moving PC past the opcode,
// counting the base cycles and the interrupt check sit here too, around the routine, so
// PC and CycleCount stay in registers through the step instead of passing through
// memory at each hand-over.
template <uint8_t opcode>
[[gnu::flatten]] void Execute(Machine& m) {
  constexpr Routine routine = kOpcodeMap[opcode].routine;
  m.Opcode = opcode;
  m.PC = WrapAdd(m.PC, 1);
  m.CycleCount += m.OpcodeCycles[opcode];
  routine(m);
  // Cycles beyond the interval are dropped, and a request while I is set is lost.
  if (m.CycleCount >= kIrqInterval) {
    m.CycleCount = 0;
    if (!(m.P & FlagI)) EnterIrq(m);
  }
}

// The dispatch table: entry n runs opcode n exactly as kOpcodeMap[n] says.
constexpr std::array<Routine, 256> kExecute = []<std::size_t... op>(std::index_sequence<op...>) {
  return std::array<Routine, 256>{&Execute<static_cast<uint8_t>(op)>...};
}
(std::make_index_sequence<256>{});

}  // namespace

void ResetCpu(Machine& m) {
  m.A = m.X = m.Y = 0;
  m.P = Flag5;
  m.SP = 0xFF;
  m.PC = m.Memory[m.AddrMask & 0xFFFC] | (m.Memory[m.AddrMask & 0xFFFD] << 8);
}

void ExecuteOne(Machine& m) {
  if (m.EmuRunning != 1) return;
  m.InstrCount = WrapAdd(m.InstrCount, 1);
  // The Dravella board sees a fresh random byte, never 0, every 8th instruction,
  // in place before the opcode is fetched.
  if (m.CurrentBoard == Board::Dravella && (m.InstrCount & 7) == 1) {
    m.Memory[kRandomByteAddress] = static_cast<uint8_t>(m.Rng.Below(255) + 1);
  }
  const uint8_t opcode = m.Memory[Cell(m.PC)];
  kExecute[opcode](m);
}

void BuildOpcodeTable(Machine& m) {
  // The host's clock: the real one under the window, a test host's virtual one, so a
  // scripted run draws the same random bytes every time.
  m.Rng.Reseed(static_cast<uint64_t>(m.host->Now().time_since_epoch().count()));
  for (int op = 0; op < 256; ++op) m.OpcodeCycles[op] = kOpcodeMap[op].cycles;
}

}  // namespace brimtock
