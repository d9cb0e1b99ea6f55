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
inline uint8_t NextByte(Machine& m) {
  const uint8_t v = m.Memory[Cell(m.PC)];
  m.PC = WrapAdd(m.PC, 1);
  return v;
}

inline int32_t NextWord(Machine& m) {
  const int32_t low = NextByte(m);
  return low | (NextByte(m) << 8);
}

// A pointer in page zero: the high byte at z + 1 is not wrapped into page zero.
inline int32_t PointerWord(const Machine& m, uint8_t z) {
  return m.Memory[z] | (m.Memory[z + 1] << 8);
}

// A pointer word anywhere: the high byte comes from the next address, across pages too.
inline int32_t Word(const Machine& m, uint16_t p) {
  return m.Memory[p] | (m.Memory[static_cast<uint16_t>(p + 1)] << 8);
}

// Indexed modes do not wrap at 0xFFFF. Only an instruction that reads its operand pays
// a cycle for crossing a page; stores and read-modify-writes count that cycle in their
// base count.
inline void Indexed(Machine& m, int32_t base, uint8_t index) {
  const int32_t address = base + index;
  if (kOpcodeGrid[m.Opcode].access == Access::Read && (address >> 8) != (base >> 8)) {
    ++m.CycleCount;
  }
  m.EffAddr = address;
}

}  // namespace operand

inline void implied6502(Machine&) {}

inline void immediate6502(Machine& m) {
  m.EffAddr = m.PC;
  m.PC = WrapAdd(m.PC, 1);
}

inline void zp6502(Machine& m) { m.EffAddr = operand::NextByte(m); }
inline void zpx6502(Machine& m) { m.EffAddr = static_cast<uint8_t>(operand::NextByte(m) + m.X); }
inline void zpy6502(Machine& m) { m.EffAddr = static_cast<uint8_t>(operand::NextByte(m) + m.Y); }
inline void abs6502(Machine& m) { m.EffAddr = operand::NextWord(m); }
inline void absx6502(Machine& m) { operand::Indexed(m, operand::NextWord(m), m.X); }
inline void absy6502(Machine& m) { operand::Indexed(m, operand::NextWord(m), m.Y); }

inline void indx6502(Machine& m) {
  m.ZpPtr = static_cast<uint8_t>(operand::NextByte(m) + m.X);
  m.EffAddr = operand::PointerWord(m, m.ZpPtr);
}

inline void indy6502(Machine& m) {
  m.ZpPtr = operand::NextByte(m);
  operand::Indexed(m, operand::PointerWord(m, m.ZpPtr), m.Y);
}

inline void indzp6502(Machine& m) {
  m.ZpPtr = operand::NextByte(m);
  m.EffAddr = operand::PointerWord(m, m.ZpPtr);
}

// The two indirect jump modes: the jump replaces PC, which they still move past the
// operand like every other mode.
inline void indirect6502(Machine& m) {
  m.PtrAddr = static_cast<uint16_t>(operand::NextWord(m));
  m.EffAddr = operand::Word(m, m.PtrAddr);
}

inline void indabsx6502(Machine& m) {
  m.PtrAddr = static_cast<uint16_t>(operand::NextWord(m) + m.X);
  m.EffAddr = operand::Word(m, m.PtrAddr);
}

// The offset counts from the next instruction; landing in another page costs a cycle.
// Pages compare by arithmetic shift, so a target below 0 lies in page -1.
inline void relative6502(Machine& m) {
  const int32_t offset = static_cast<int8_t>(operand::NextByte(m));
  m.EffAddr = offset;
  if ((WrapAdd(m.PC, offset) >> 8) != (m.PC >> 8)) ++m.CycleCount;
}

// The modes read the opcode's row of the map from Opcode, which the step has set.
inline void ResolveOperand(Machine& m, uint8_t opcode) {
  m.Opcode = opcode;
  switch (kOpcodeGrid[opcode].mode) {
    case Mode::Implied: implied6502(m); break;
    case Mode::Immediate: immediate6502(m); break;
    case Mode::Zp: zp6502(m); break;
    case Mode::Zpx: zpx6502(m); break;
    case Mode::Zpy: zpy6502(m); break;
    case Mode::Abs: abs6502(m); break;
    case Mode::Absx: absx6502(m); break;
    case Mode::Absy: absy6502(m); break;
    case Mode::Indx: indx6502(m); break;
    case Mode::Indy: indy6502(m); break;
    case Mode::Indzp: indzp6502(m); break;
    case Mode::Indirect: indirect6502(m); break;
    case Mode::Indabsx: indabsx6502(m); break;
    case Mode::Relative: relative6502(m); break;
  }
}

}  // namespace brimtock
