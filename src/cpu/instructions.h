// The instruction routines. Each resolves its operand, reads it through the bus,
// operates and stores, in a line or two built from the helpers below.

#include <cstdint>

#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "machine.h"

namespace brimtock {

namespace {

int32_t Resolve(Machine& m) {
  ResolveOperand(m, m.Opcode);
  return m.EffAddr;
}

uint8_t ReadOperand(Machine& m) { return ReadByte(m, Resolve(m)); }

// Ordinary stores reach the board at the masked address.
void StoreMasked(Machine& m, uint8_t v) { WriteByte(m, m.EffAddr & m.AddrMask, v); }

void Load(Machine& m, uint8_t& r) { r = alu::SetNZ(m.P, ReadOperand(m)); }

void Store(Machine& m, uint8_t v) {
  Resolve(m);
  StoreMasked(m, v);
}

void Transfer(Machine& m, uint8_t& to, uint8_t from) { to = alu::SetNZ(m.P, from); }

void Compare(Machine& m, uint8_t r) { alu::cmp(m.P, r, ReadOperand(m)); }

void Step(Machine& m, uint8_t& r, int delta) {
  r = alu::SetNZ(m.P, static_cast<uint8_t>(r + delta));
}

// Increment and decrement of memory change the cell itself, out of sight of the board's
// write handler, then read it back through the bus for the flags.
void StepMemory(Machine& m, int delta) {
  const int32_t address = Resolve(m);
  uint8_t& cell = m.Memory[Cell(address)];
  cell = static_cast<uint8_t>(cell + delta);
  alu::SetNZ(m.P, ReadByte(m, address));
}

using Shift = uint8_t (*)(uint8_t&, uint8_t);

void ShiftMemory(Machine& m, Shift op) {
  const uint8_t v = op(m.P, ReadOperand(m));
  StoreMasked(m, v);
}

// The stack: page 1, SP pointing at the next free cell. Pushes through the bus and
// pushes straight into Memory both exist; every pull reads Memory directly.
void PushBus(Machine& m, uint8_t v) {
  WriteByte(m, 0x0100 + m.SP, v);
  --m.SP;
}

void PushDirect(Machine& m, uint8_t v) {
  m.Memory[0x0100 + m.SP] = v;
  --m.SP;
}

uint8_t Pull(Machine& m) {
  ++m.SP;
  return m.Memory[0x0100 + m.SP];
}

void PullInto(Machine& m, uint8_t& r) { r = alu::SetNZ(m.P, Pull(m)); }

void PushAddress(Machine& m, int32_t address) {
  PushBus(m, static_cast<uint8_t>(address >> 8));
  PushBus(m, static_cast<uint8_t>(address));
}

int32_t PullAddress(Machine& m) {
  const int32_t low = Pull(m);
  return low | (Pull(m) << 8);
}

void Branch(Machine& m, bool taken) {
  if (!taken) {
    m.PC = WrapAdd(m.PC, 1);
    return;
  }
  m.PC = WrapAdd(m.PC, Resolve(m));
  ++m.CycleCount;
}

}  // namespace

// --- Loads, stores, transfers -------------------------------------------------
void lda6502(Machine& m) { Load(m, m.A); }
void ldx6502(Machine& m) { Load(m, m.X); }
void ldy6502(Machine& m) { Load(m, m.Y); }
void sta6502(Machine& m) { Store(m, m.A); }
void stx6502(Machine& m) { Store(m, m.X); }
void sty6502(Machine& m) { Store(m, m.Y); }
void stz6502(Machine& m) { Store(m, 0); }
void tax6502(Machine& m) { Transfer(m, m.X, m.A); }
void tay6502(Machine& m) { Transfer(m, m.Y, m.A); }
void tsx6502(Machine& m) { Transfer(m, m.X, m.SP); }
void txa6502(Machine& m) { Transfer(m, m.A, m.X); }
void tya6502(Machine& m) { Transfer(m, m.A, m.Y); }
void txs6502(Machine& m) { m.SP = m.X; }

// --- Stack ----------------------------------------------------------------------
void pha6502(Machine& m) { PushDirect(m, m.A); }
void php6502(Machine& m) { PushDirect(m, m.P); }
void phx6502(Machine& m) { PushBus(m, m.X); }
void phy6502(Machine& m) { PushBus(m, m.Y); }
void pla6502(Machine& m) { PullInto(m, m.A); }
void plx6502(Machine& m) { PullInto(m, m.X); }
void ply6502(Machine& m) { PullInto(m, m.Y); }
void plp6502(Machine& m) { m.P = Pull(m) | Flag5; }

// --- Flags ----------------------------------------------------------------------
void clc6502(Machine& m) { alu::SetFlag(m.P, FlagC, false); }
void cld6502(Machine& m) { alu::SetFlag(m.P, FlagD, false); }
void cli6502(Machine& m) { alu::SetFlag(m.P, FlagI, false); }
void clv6502(Machine& m) { alu::SetFlag(m.P, FlagV, false); }
void sec6502(Machine& m) { alu::SetFlag(m.P, FlagC, true); }
void sed6502(Machine& m) { alu::SetFlag(m.P, FlagD, true); }
void sei6502(Machine& m) { alu::SetFlag(m.P, FlagI, true); }
void nop6502(Machine&) {}

// --- Arithmetic and logic --------------------------------------------------------
// Binary addition and subtraction take one cycle more than decimal.
void adc6502(Machine& m) {
  m.A = alu::adc(m.P, m.A, ReadOperand(m));
  if (!(m.P & FlagD)) ++m.CycleCount;
}

void sbc6502(Machine& m) {
  m.A = alu::sbc(m.P, m.A, ReadOperand(m));
  if (!(m.P & FlagD)) ++m.CycleCount;
}

void and6502(Machine& m) { m.A = alu::SetNZ(m.P, m.A & ReadOperand(m)); }
void ora6502(Machine& m) { m.A = alu::SetNZ(m.P, m.A | ReadOperand(m)); }
void eor6502(Machine& m) { m.A = alu::SetNZ(m.P, m.A ^ ReadOperand(m)); }
void cmp6502(Machine& m) { Compare(m, m.A); }
void cpx6502(Machine& m) { Compare(m, m.X); }
void cpy6502(Machine& m) { Compare(m, m.Y); }
void bit6502(Machine& m) { alu::bit(m.P, m.A, ReadOperand(m)); }

// Z describes the value stored, not A AND M.
void tsb6502(Machine& m) {
  const uint8_t v = ReadOperand(m) | m.A;
  StoreMasked(m, v);
  alu::SetFlag(m.P, FlagZ, v == 0);
}

void trb6502(Machine& m) {
  const uint8_t v = ReadOperand(m) & ~m.A;
  StoreMasked(m, v);
  alu::SetFlag(m.P, FlagZ, v == 0);
}

void inc6502(Machine& m) { StepMemory(m, 1); }
void dec6502(Machine& m) { StepMemory(m, -1); }
void inx6502(Machine& m) { Step(m, m.X, 1); }
void iny6502(Machine& m) { Step(m, m.Y, 1); }
void ina6502(Machine& m) { Step(m, m.A, 1); }
void dex6502(Machine& m) { Step(m, m.X, -1); }
void dey6502(Machine& m) { Step(m, m.Y, -1); }
void dea6502(Machine& m) { Step(m, m.A, -1); }

// --- Shifts and rotates ------------------------------------------------------------
void asl6502(Machine& m) { ShiftMemory(m, alu::asl); }
void lsr6502(Machine& m) { ShiftMemory(m, alu::lsr); }
void ror6502(Machine& m) { ShiftMemory(m, alu::ror); }

// The rotate left of memory alone hands the board the unmasked address.
void rol6502(Machine& m) {
  const uint8_t v = alu::rol(m.P, ReadOperand(m));
  WriteByte(m, m.EffAddr, v);
}

void asla6502(Machine& m) { m.A = alu::asl(m.P, m.A); }
void lsra6502(Machine& m) { m.A = alu::lsr(m.P, m.A); }
void rola6502(Machine& m) { m.A = alu::rol(m.P, m.A); }
void rora6502(Machine& m) { m.A = alu::ror(m.P, m.A); }

// --- Branches, jumps, subroutines ----------------------------------------------------
void bpl6502(Machine& m) { Branch(m, !(m.P & FlagN)); }
void bmi6502(Machine& m) { Branch(m, m.P & FlagN); }
void bvc6502(Machine& m) { Branch(m, !(m.P & FlagV)); }
void bvs6502(Machine& m) { Branch(m, m.P & FlagV); }
void bcc6502(Machine& m) { Branch(m, !(m.P & FlagC)); }
void bcs6502(Machine& m) { Branch(m, m.P & FlagC); }
void bne6502(Machine& m) { Branch(m, !(m.P & FlagZ)); }
void beq6502(Machine& m) { Branch(m, m.P & FlagZ); }
void bra6502(Machine& m) { Branch(m, true); }

void jmp6502(Machine& m) { m.PC = Resolve(m); }

// Pushes the address of its own last byte; rts adds the 1 back.
void jsr6502(Machine& m) {
  m.PC = WrapAdd(m.PC, 1);
  PushAddress(m, m.PC);
  m.PC = WrapAdd(m.PC, -1);
  m.PC = Resolve(m);
}

void rts6502(Machine& m) { m.PC = PullAddress(m) + 1; }

void rti6502(Machine& m) {
  m.P = Pull(m) | Flag5;
  m.PC = PullAddress(m);
}

// P is pushed before B is set, so RTI restores B as it was; the vector is read
// straight from Memory.
void brk6502(Machine& m) {
  m.PC = WrapAdd(m.PC, 1);
  PushAddress(m, m.PC);
  PushBus(m, m.P);
  m.P |= FlagI | FlagB;
  m.PC = m.Memory[m.AddrMask & 0xFFFE] | (m.Memory[m.AddrMask & 0xFFFF] << 8);
}

}  // namespace brimtock
