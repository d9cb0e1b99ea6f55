#pragma once
// The instruction routines. Each resolves its operand, reads it through the bus,
// operates and stores, in a line or two built from the helpers below. Defined inline
// so the execution step can compile each opcode with its routine and mode in place.
// Included by cpu.h; include that instead.

#include <cstdint>

#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "machine.h"

namespace brimtock {

namespace op {

inline int32_t Resolve(Machine& m) {
  ResolveOperand(m, m.Opcode);
  return m.EffAddr;
}

inline uint8_t ReadOperand(Machine& m) { return ReadByte(m, Resolve(m)); }

// Ordinary stores reach the board at the masked address.
inline void StoreMasked(Machine& m, uint8_t v) { WriteByte(m, m.EffAddr & m.AddrMask, v); }

inline void Load(Machine& m, uint8_t& r) { r = alu::SetNZ(m.P, ReadOperand(m)); }

inline void Store(Machine& m, uint8_t v) {
  Resolve(m);
  StoreMasked(m, v);
}

inline void Transfer(Machine& m, uint8_t& to, uint8_t from) { to = alu::SetNZ(m.P, from); }

inline void Compare(Machine& m, uint8_t r) { alu::cmp(m.P, r, ReadOperand(m)); }

inline void Step(Machine& m, uint8_t& r, int delta) {
  r = alu::SetNZ(m.P, static_cast<uint8_t>(r + delta));
}

// Increment and decrement of memory change the cell itself, out of sight of the board's
// write handler, then read it back through the bus for the flags.
inline void StepMemory(Machine& m, int delta) {
  const int32_t address = Resolve(m);
  uint8_t& cell = m.Memory[Cell(address)];
  cell = static_cast<uint8_t>(cell + delta);
  alu::SetNZ(m.P, ReadByte(m, address));
}

using Shift = uint8_t (*)(uint8_t&, uint8_t);

inline void ShiftMemory(Machine& m, Shift shift) {
  const uint8_t v = shift(m.P, ReadOperand(m));
  StoreMasked(m, v);
}

// The stack: page 1, SP pointing at the next free cell. Pushes through the bus and
// pushes straight into Memory both exist; every pull reads Memory directly.
inline void PushBus(Machine& m, uint8_t v) {
  WriteByte(m, 0x0100 + m.SP, v);
  --m.SP;
}

inline void PushDirect(Machine& m, uint8_t v) {
  m.Memory[0x0100 + m.SP] = v;
  --m.SP;
}

inline uint8_t Pull(Machine& m) {
  ++m.SP;
  return m.Memory[0x0100 + m.SP];
}

inline void PullInto(Machine& m, uint8_t& r) { r = alu::SetNZ(m.P, Pull(m)); }

// High byte first, so it lies at the higher stack address.
inline void PushAddress(Machine& m, int32_t address) {
  PushBus(m, static_cast<uint8_t>(address >> 8));
  PushBus(m, static_cast<uint8_t>(address));
}

inline int32_t PullAddress(Machine& m) {
  const int32_t low = Pull(m);
  return low | (Pull(m) << 8);
}

// A branch not taken steps over its offset unread; a taken one costs a cycle more, and
// its mode adds another when the target lies in another page.
inline void Branch(Machine& m, bool taken) {
  if (!taken) {
    m.PC = WrapAdd(m.PC, 1);
    return;
  }
  m.PC = WrapAdd(m.PC, Resolve(m));
  ++m.CycleCount;
}

}  // namespace op

// --- Loads, stores, transfers -------------------------------------------------
inline void lda6502(Machine& m) { op::Load(m, m.A); }
inline void ldx6502(Machine& m) { op::Load(m, m.X); }
inline void ldy6502(Machine& m) { op::Load(m, m.Y); }
inline void sta6502(Machine& m) { op::Store(m, m.A); }
inline void stx6502(Machine& m) { op::Store(m, m.X); }
inline void sty6502(Machine& m) { op::Store(m, m.Y); }
inline void stz6502(Machine& m) { op::Store(m, 0); }
inline void tax6502(Machine& m) { op::Transfer(m, m.X, m.A); }
inline void tay6502(Machine& m) { op::Transfer(m, m.Y, m.A); }
inline void tsx6502(Machine& m) { op::Transfer(m, m.X, m.SP); }
inline void txa6502(Machine& m) { op::Transfer(m, m.A, m.X); }
inline void tya6502(Machine& m) { op::Transfer(m, m.A, m.Y); }
inline void txs6502(Machine& m) { m.SP = m.X; }

// --- Stack ----------------------------------------------------------------------
inline void pha6502(Machine& m) { op::PushDirect(m, m.A); }
inline void php6502(Machine& m) { op::PushDirect(m, m.P); }
inline void phx6502(Machine& m) { op::PushBus(m, m.X); }
inline void phy6502(Machine& m) { op::PushBus(m, m.Y); }
inline void pla6502(Machine& m) { op::PullInto(m, m.A); }
inline void plx6502(Machine& m) { op::PullInto(m, m.X); }
inline void ply6502(Machine& m) { op::PullInto(m, m.Y); }
inline void plp6502(Machine& m) { m.P = op::Pull(m) | Flag5; }

// --- Flags ----------------------------------------------------------------------
inline void clc6502(Machine& m) { alu::SetFlag(m.P, FlagC, false); }
inline void cld6502(Machine& m) { alu::SetFlag(m.P, FlagD, false); }
inline void cli6502(Machine& m) { alu::SetFlag(m.P, FlagI, false); }
inline void clv6502(Machine& m) { alu::SetFlag(m.P, FlagV, false); }
inline void sec6502(Machine& m) { alu::SetFlag(m.P, FlagC, true); }
inline void sed6502(Machine& m) { alu::SetFlag(m.P, FlagD, true); }
inline void sei6502(Machine& m) { alu::SetFlag(m.P, FlagI, true); }
inline void nop6502(Machine&) {}

// --- Arithmetic and logic --------------------------------------------------------
// Binary addition and subtraction take one cycle more than decimal.
inline void adc6502(Machine& m) {
  m.A = alu::adc(m.P, m.A, op::ReadOperand(m));
  if (!(m.P & FlagD)) ++m.CycleCount;
}

inline void sbc6502(Machine& m) {
  m.A = alu::sbc(m.P, m.A, op::ReadOperand(m));
  if (!(m.P & FlagD)) ++m.CycleCount;
}

inline void and6502(Machine& m) { m.A = alu::SetNZ(m.P, m.A & op::ReadOperand(m)); }
inline void ora6502(Machine& m) { m.A = alu::SetNZ(m.P, m.A | op::ReadOperand(m)); }
inline void eor6502(Machine& m) { m.A = alu::SetNZ(m.P, m.A ^ op::ReadOperand(m)); }
inline void cmp6502(Machine& m) { op::Compare(m, m.A); }
inline void cpx6502(Machine& m) { op::Compare(m, m.X); }
inline void cpy6502(Machine& m) { op::Compare(m, m.Y); }
inline void bit6502(Machine& m) { alu::bit(m.P, m.A, op::ReadOperand(m)); }

// Z describes the value stored, not A AND M.
inline void tsb6502(Machine& m) {
  const uint8_t v = op::ReadOperand(m) | m.A;
  op::StoreMasked(m, v);
  alu::SetFlag(m.P, FlagZ, v == 0);
}

inline void trb6502(Machine& m) {
  const uint8_t v = op::ReadOperand(m) & ~m.A;
  op::StoreMasked(m, v);
  alu::SetFlag(m.P, FlagZ, v == 0);
}

inline void inc6502(Machine& m) { op::StepMemory(m, 1); }
inline void dec6502(Machine& m) { op::StepMemory(m, -1); }
inline void inx6502(Machine& m) { op::Step(m, m.X, 1); }
inline void iny6502(Machine& m) { op::Step(m, m.Y, 1); }
inline void ina6502(Machine& m) { op::Step(m, m.A, 1); }
inline void dex6502(Machine& m) { op::Step(m, m.X, -1); }
inline void dey6502(Machine& m) { op::Step(m, m.Y, -1); }
inline void dea6502(Machine& m) { op::Step(m, m.A, -1); }

// --- Shifts and rotates ------------------------------------------------------------
inline void asl6502(Machine& m) { op::ShiftMemory(m, alu::asl); }
inline void lsr6502(Machine& m) { op::ShiftMemory(m, alu::lsr); }
inline void ror6502(Machine& m) { op::ShiftMemory(m, alu::ror); }

// The rotate left of memory alone hands the board the unmasked address.
inline void rol6502(Machine& m) {
  const uint8_t v = alu::rol(m.P, op::ReadOperand(m));
  WriteByte(m, m.EffAddr, v);
}

inline void asla6502(Machine& m) { m.A = alu::asl(m.P, m.A); }
inline void lsra6502(Machine& m) { m.A = alu::lsr(m.P, m.A); }
inline void rola6502(Machine& m) { m.A = alu::rol(m.P, m.A); }
inline void rora6502(Machine& m) { m.A = alu::ror(m.P, m.A); }

// --- Branches, jumps, subroutines ----------------------------------------------------
inline void bpl6502(Machine& m) { op::Branch(m, !(m.P & FlagN)); }
inline void bmi6502(Machine& m) { op::Branch(m, m.P & FlagN); }
inline void bvc6502(Machine& m) { op::Branch(m, !(m.P & FlagV)); }
inline void bvs6502(Machine& m) { op::Branch(m, m.P & FlagV); }
inline void bcc6502(Machine& m) { op::Branch(m, !(m.P & FlagC)); }
inline void bcs6502(Machine& m) { op::Branch(m, m.P & FlagC); }
inline void bne6502(Machine& m) { op::Branch(m, !(m.P & FlagZ)); }
inline void beq6502(Machine& m) { op::Branch(m, m.P & FlagZ); }
inline void bra6502(Machine& m) { op::Branch(m, true); }

inline void jmp6502(Machine& m) { m.PC = op::Resolve(m); }

// Pushes the address of its own last byte; rts adds the 1 back.
inline void jsr6502(Machine& m) {
  m.PC = WrapAdd(m.PC, 1);
  op::PushAddress(m, m.PC);
  m.PC = WrapAdd(m.PC, -1);
  m.PC = op::Resolve(m);
}

inline void rts6502(Machine& m) { m.PC = op::PullAddress(m) + 1; }

inline void rti6502(Machine& m) {
  m.P = op::Pull(m) | Flag5;
  m.PC = op::PullAddress(m);
}

// P is pushed before B is set, so RTI restores B as it was; the vector is read
// straight from Memory.
inline void brk6502(Machine& m) {
  m.PC = WrapAdd(m.PC, 1);
  op::PushAddress(m, m.PC);
  op::PushBus(m, m.P);
  m.P |= FlagI | FlagB;
  m.PC = m.Memory[m.AddrMask & 0xFFFE] | (m.Memory[m.AddrMask & 0xFFFF] << 8);
}

}  // namespace brimtock
