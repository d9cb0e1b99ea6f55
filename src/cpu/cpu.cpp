// Reset and the cycle table.

#include "cpu/cpu.h"

#include <cstdint>

#include "machine.h"

namespace brimtock {

void ResetCpu(Machine& m) {
  m.A = m.X = m.Y = 0;
  m.P = Flag5;
  m.SP = 0xFF;
  // Low byte first, through AddrMask, so the program image and the mask must be in place before a
  // reset: bytes 0x00, 0x80 give 0x8000.
  m.PC = m.Memory[m.AddrMask & 0xFFFC] | (m.Memory[m.AddrMask & 0xFFFD] << 8);
}

void ReseedRandom(Machine& m, uint64_t seed) { m.Rng.Reseed(seed); }

void BuildOpcodeTable(Machine& m, uint64_t seed) {
  ReseedRandom(m, seed);
  for (int op = 0; op < 256; ++op) m.OpcodeCycles[op] = kOpcodeGrid[op].cycles;
}

}  // namespace brimtock
