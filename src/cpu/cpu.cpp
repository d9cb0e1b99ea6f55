// Reset, interrupt entry, the execution step and the cycle table.

#include "cpu/cpu.h"

#include <cstdint>

#include "machine.h"

namespace brimtock {

namespace {

// Vectors sit at the top of the board's address range, found through its mask.
int32_t ResetVector(const Machine& m) {
  return m.Memory[m.AddrMask & 0xFFFC] | (m.Memory[m.AddrMask & 0xFFFD] << 8);
}

void PushThroughBus(Machine& m, uint8_t v) {
  WriteByte(m, 0x0100 + m.SP, v);
  --m.SP;
}

}  // namespace

void ResetCpu(Machine& m) {
  m.A = m.X = m.Y = 0;
  m.P = Flag5;
  m.SP = 0xFF;
  m.PC = ResetVector(m);
}

// Runs between instructions, so the pushed PC is where execution resumes. Unlike BRK it
// leaves B alone and fetches its vector through the bus.
void EnterIrq(Machine& m) {
  PushThroughBus(m, static_cast<uint8_t>(m.PC >> 8));
  PushThroughBus(m, static_cast<uint8_t>(m.PC));
  PushThroughBus(m, m.P);
  m.P |= FlagI;
  const int32_t low = ReadByte(m, m.AddrMask & 0xFFFE);
  m.PC = low | (ReadByte(m, m.AddrMask & 0xFFFF) << 8);
}

void ExecuteOne(Machine& m) {
  if (m.EmuRunning != 1) return;
  m.InstrCount = WrapAdd(m.InstrCount, 1);
  // The Dravella board sees a fresh random byte, never 0, every 8th instruction,
  // in place before the opcode is fetched.
  if (m.CurrentBoard == Board::Dravella && (m.InstrCount & 7) == 1) {
    m.Memory[kRandomByteAddress] = static_cast<uint8_t>(static_cast<int>(m.Rng.Next() * 255 + 1));
  }
  m.Opcode = m.Memory[Cell(m.PC)];
  m.PC = WrapAdd(m.PC, 1);
  m.CycleCount += m.OpcodeCycles[m.Opcode];
  kOpcodeMap[m.Opcode].routine(m);
  // Cycles beyond the interval are dropped, and a request while I is set is lost.
  if (m.CycleCount >= kIrqInterval) {
    m.CycleCount = 0;
    if (!(m.P & FlagI)) EnterIrq(m);
  }
}

void BuildOpcodeTable(Machine& m) {
  m.Rng.ReseedFromClock();
  for (int op = 0; op < 256; ++op) m.OpcodeCycles[op] = kOpcodeMap[op].cycles;
}

}  // namespace brimtock
