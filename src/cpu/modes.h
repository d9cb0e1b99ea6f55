#pragma once
// Addressing modes. The bytes of the instruction stream and the pointers in page zero
// or behind an indirect jump come straight from Memory, never through the bus: they see
// neither the input ports nor the board's address mask. An immediate operand is the
// exception: its mode only names its address, and the instruction reads it through the
// bus like any other operand. Included by cpu.h; include that instead.

#include <cstdint>

#include "cpu/cpu.h"
#include "machine.h"

namespace brimtock {

namespace operand {

// The byte of the instruction stream at PC; PC moves past it. A PC that has wandered
// outside the address space reads the cell its low 16 bits name.
BRIMTOCK_STEP_INLINE inline uint8_t NextByte(Cpu& c) {
  const uint8_t v = c.Memory[Cell(c.PC)];
  c.PC = WrapAdd(c.PC, 1);
  return v;
}

// Below 0x10000 both bytes lie in Memory as they are (the second may be cell 65536): one
// test instead of one for each byte.
BRIMTOCK_STEP_INLINE inline int32_t NextWord(Cpu& c) {
  if (static_cast<uint32_t>(c.PC) <= 0xFFFFu) [[likely]] {
    const int32_t word = c.Memory[c.PC] | (c.Memory[c.PC + 1] << 8);
    c.PC += 2;
    return word;
  }
  const int32_t low = NextByte(c);
  return low | (NextByte(c) << 8);
}

// A pointer in page zero: the high byte at z + 1 is not wrapped into page zero.
BRIMTOCK_STEP_INLINE inline int32_t PointerWord(const Cpu& c, uint8_t z) {
  return c.Memory[z] | (c.Memory[z + 1] << 8);
}

// A pointer word anywhere: the high byte comes from the next address, across pages too.
BRIMTOCK_STEP_INLINE inline int32_t Word(const Cpu& c, uint16_t p) {
  return c.Memory[p] | (c.Memory[static_cast<uint16_t>(p + 1)] << 8);
}

// Indexed modes do not wrap at 0xFFFF. Only an instruction that reads its operand pays
// a cycle for crossing a page; stores and read-modify-writes count that cycle in their
// base count.
BRIMTOCK_STEP_INLINE inline void Indexed(Cpu& c, int32_t base, uint8_t index) {
  const int32_t address = base + index;
  if (kOpcodeGrid[c.Opcode].access == Access::Read && (address >> 8) != (base >> 8)) {
    ++c.CycleCount;
  }
  c.EffAddr = address;
}

}  // namespace operand

BRIMTOCK_STEP_INLINE inline void implied6502(Cpu&) {}

BRIMTOCK_STEP_INLINE inline void immediate6502(Cpu& c) {
  c.EffAddr = c.PC;
  c.PC = WrapAdd(c.PC, 1);
}

BRIMTOCK_STEP_INLINE inline void zp6502(Cpu& c) { c.EffAddr = operand::NextByte(c); }
BRIMTOCK_STEP_INLINE inline void zpx6502(Cpu& c) {
  c.EffAddr = static_cast<uint8_t>(operand::NextByte(c) + c.X);
}
BRIMTOCK_STEP_INLINE inline void zpy6502(Cpu& c) {
  c.EffAddr = static_cast<uint8_t>(operand::NextByte(c) + c.Y);
}
BRIMTOCK_STEP_INLINE inline void abs6502(Cpu& c) { c.EffAddr = operand::NextWord(c); }
BRIMTOCK_STEP_INLINE inline void absx6502(Cpu& c) {
  operand::Indexed(c, operand::NextWord(c), c.X);
}
BRIMTOCK_STEP_INLINE inline void absy6502(Cpu& c) {
  operand::Indexed(c, operand::NextWord(c), c.Y);
}

BRIMTOCK_STEP_INLINE inline void indx6502(Cpu& c) {
  c.ZpPtr = static_cast<uint8_t>(operand::NextByte(c) + c.X);
  c.EffAddr = operand::PointerWord(c, c.ZpPtr);
}

BRIMTOCK_STEP_INLINE inline void indy6502(Cpu& c) {
  c.ZpPtr = operand::NextByte(c);
  operand::Indexed(c, operand::PointerWord(c, c.ZpPtr), c.Y);
}

BRIMTOCK_STEP_INLINE inline void indzp6502(Cpu& c) {
  c.ZpPtr = operand::NextByte(c);
  c.EffAddr = operand::PointerWord(c, c.ZpPtr);
}

// The two indirect jump modes: the jump replaces PC, which they still move past the
// operand like every other mode.
BRIMTOCK_STEP_INLINE inline void indirect6502(Cpu& c) {
  c.PtrAddr = static_cast<uint16_t>(operand::NextWord(c));
  c.EffAddr = operand::Word(c, c.PtrAddr);
}

BRIMTOCK_STEP_INLINE inline void indabsx6502(Cpu& c) {
  c.PtrAddr = static_cast<uint16_t>(operand::NextWord(c) + c.X);
  c.EffAddr = operand::Word(c, c.PtrAddr);
}

// The offset counts from the next instruction; landing in another page costs a cycle.
// Pages compare by arithmetic shift, so a target below 0 lies in page -1.
BRIMTOCK_STEP_INLINE inline void relative6502(Cpu& c) {
  const int32_t offset = static_cast<int8_t>(operand::NextByte(c));
  c.EffAddr = offset;
  if ((WrapAdd(c.PC, offset) >> 8) != (c.PC >> 8)) ++c.CycleCount;
}

// The modes read the opcode's row of the map from Opcode, which the step has set.
BRIMTOCK_STEP_INLINE inline void ResolveOperand(Cpu& c, uint8_t opcode) {
  c.Opcode = opcode;
  switch (kOpcodeGrid[opcode].mode) {
    case Mode::Implied: implied6502(c); break;
    case Mode::Immediate: immediate6502(c); break;
    case Mode::Zp: zp6502(c); break;
    case Mode::Zpx: zpx6502(c); break;
    case Mode::Zpy: zpy6502(c); break;
    case Mode::Abs: abs6502(c); break;
    case Mode::Absx: absx6502(c); break;
    case Mode::Absy: absy6502(c); break;
    case Mode::Indx: indx6502(c); break;
    case Mode::Indy: indy6502(c); break;
    case Mode::Indzp: indzp6502(c); break;
    case Mode::Indirect: indirect6502(c); break;
    case Mode::Indabsx: indabsx6502(c); break;
    case Mode::Relative: relative6502(c); break;
  }
}

}  // namespace brimtock
