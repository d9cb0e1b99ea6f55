#pragma once
// The instruction routines, over the bus a board supplies. Each resolves its operand,
// reads it through the bus, operates and stores, in a line or two built from the
// helpers below. Defined in the class so the execution step can compile each opcode
// with its routine and mode in place. Included by cpu.h; include that instead.

#include <cstdint>

#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "machine.h"

namespace brimtock {

template <Bus BoardBus>
struct Processor {
  static uint8_t ReadByte(Machine& m, int32_t address) { return BoardBus::Read(m, address); }
  static void WriteByte(Machine& m, int32_t address, uint8_t value) {
    BoardBus::Write(m, address, value);
  }

  // The execution step and the interrupt entry, defined in cpu/step.h.
  static void ExecuteOne(Machine& m);
  static void ExecuteMany(Machine& m, int32_t count);
  static void EnterIrq(Machine& m);

  static int32_t Resolve(Machine& m) {
    ResolveOperand(m, m.Opcode);
    return m.EffAddr;
  }

  static uint8_t ReadOperand(Machine& m) { return ReadByte(m, Resolve(m)); }

  // Ordinary stores reach the board at the masked address.
  static void StoreMasked(Machine& m, uint8_t v) { WriteByte(m, m.EffAddr & m.AddrMask, v); }

  static void Load(Machine& m, uint8_t& r) { r = alu::SetNZ(m.P, ReadOperand(m)); }

  static void Store(Machine& m, uint8_t v) {
    Resolve(m);
    StoreMasked(m, v);
  }

  static void Transfer(Machine& m, uint8_t& to, uint8_t from) { to = alu::SetNZ(m.P, from); }

  static void Compare(Machine& m, uint8_t r) { alu::cmp(m.P, r, ReadOperand(m)); }

  static void IncDecRegister(Machine& m, uint8_t& r, int delta) {
    r = alu::SetNZ(m.P, static_cast<uint8_t>(r + delta));
  }

  // Increment and decrement of memory change the cell itself, out of sight of the board's
  // write handler, then read it back through the bus for the flags.
  static void IncDecMemory(Machine& m, int delta) {
    const int32_t address = Resolve(m);
    uint8_t& cell = m.Memory[Cell(address)];
    cell = static_cast<uint8_t>(cell + delta);
    alu::SetNZ(m.P, ReadByte(m, address));
  }

  using Shift = uint8_t (*)(uint8_t&, uint8_t);

  static void ShiftMemory(Machine& m, Shift shift) {
    const uint8_t v = shift(m.P, ReadOperand(m));
    StoreMasked(m, v);
  }

  // The stack: page 1, SP pointing at the next free cell. Pushes through the bus and
  // pushes straight into Memory both exist; every pull reads Memory directly.
  static void PushBus(Machine& m, uint8_t v) {
    WriteByte(m, 0x0100 + m.SP, v);
    --m.SP;
  }

  static void PushDirect(Machine& m, uint8_t v) {
    m.Memory[0x0100 + m.SP] = v;
    --m.SP;
  }

  static uint8_t Pull(Machine& m) {
    ++m.SP;
    return m.Memory[0x0100 + m.SP];
  }

  static void PullInto(Machine& m, uint8_t& r) { r = alu::SetNZ(m.P, Pull(m)); }

  // High byte first, so it lies at the higher stack address.
  static void PushAddress(Machine& m, int32_t address) {
    PushBus(m, static_cast<uint8_t>(address >> 8));
    PushBus(m, static_cast<uint8_t>(address));
  }

  static int32_t PullAddress(Machine& m) {
    const int32_t low = Pull(m);
    return low | (Pull(m) << 8);
  }

  // A branch not taken steps over its offset unread; a taken one costs a cycle more, and
  // its mode adds another when the target lies in another page.
  static void Branch(Machine& m, bool taken) {
    if (!taken) {
      m.PC = WrapAdd(m.PC, 1);
      return;
    }
    // Resolve moves PC past the offset, so it runs before PC is read.
    const int32_t offset = Resolve(m);
    m.PC = WrapAdd(m.PC, offset);
    ++m.CycleCount;
  }

  // --- Loads, stores, transfers -------------------------------------------------
  static void lda6502(Machine& m) { Load(m, m.A); }
  static void ldx6502(Machine& m) { Load(m, m.X); }
  static void ldy6502(Machine& m) { Load(m, m.Y); }
  static void sta6502(Machine& m) { Store(m, m.A); }
  static void stx6502(Machine& m) { Store(m, m.X); }
  static void sty6502(Machine& m) { Store(m, m.Y); }
  static void stz6502(Machine& m) { Store(m, 0); }
  static void tax6502(Machine& m) { Transfer(m, m.X, m.A); }
  static void tay6502(Machine& m) { Transfer(m, m.Y, m.A); }
  static void tsx6502(Machine& m) { Transfer(m, m.X, m.SP); }
  static void txa6502(Machine& m) { Transfer(m, m.A, m.X); }
  static void tya6502(Machine& m) { Transfer(m, m.A, m.Y); }
  static void txs6502(Machine& m) { m.SP = m.X; }

  // --- Stack ----------------------------------------------------------------------
  static void pha6502(Machine& m) { PushDirect(m, m.A); }
  static void php6502(Machine& m) { PushDirect(m, m.P); }
  static void phx6502(Machine& m) { PushBus(m, m.X); }
  static void phy6502(Machine& m) { PushBus(m, m.Y); }
  static void pla6502(Machine& m) { PullInto(m, m.A); }
  static void plx6502(Machine& m) { PullInto(m, m.X); }
  static void ply6502(Machine& m) { PullInto(m, m.Y); }
  static void plp6502(Machine& m) { m.P = Pull(m) | Flag5; }

  // --- Flags ----------------------------------------------------------------------
  static void clc6502(Machine& m) { alu::SetFlag(m.P, FlagC, false); }
  static void cld6502(Machine& m) { alu::SetFlag(m.P, FlagD, false); }
  static void cli6502(Machine& m) { alu::SetFlag(m.P, FlagI, false); }
  static void clv6502(Machine& m) { alu::SetFlag(m.P, FlagV, false); }
  static void sec6502(Machine& m) { alu::SetFlag(m.P, FlagC, true); }
  static void sed6502(Machine& m) { alu::SetFlag(m.P, FlagD, true); }
  static void sei6502(Machine& m) { alu::SetFlag(m.P, FlagI, true); }
  static void nop6502(Machine&) {}

  // --- Arithmetic and logic --------------------------------------------------------
  // Binary addition and subtraction take one cycle more than decimal.
  static void adc6502(Machine& m) {
    m.A = alu::adc(m.P, m.A, ReadOperand(m));
    if (!(m.P & FlagD)) ++m.CycleCount;
  }

  static void sbc6502(Machine& m) {
    m.A = alu::sbc(m.P, m.A, ReadOperand(m));
    if (!(m.P & FlagD)) ++m.CycleCount;
  }

  static void and6502(Machine& m) { m.A = alu::SetNZ(m.P, m.A & ReadOperand(m)); }
  static void ora6502(Machine& m) { m.A = alu::SetNZ(m.P, m.A | ReadOperand(m)); }
  static void eor6502(Machine& m) { m.A = alu::SetNZ(m.P, m.A ^ ReadOperand(m)); }
  static void cmp6502(Machine& m) { Compare(m, m.A); }
  static void cpx6502(Machine& m) { Compare(m, m.X); }
  static void cpy6502(Machine& m) { Compare(m, m.Y); }
  static void bit6502(Machine& m) { alu::bit(m.P, m.A, ReadOperand(m)); }

  // Z describes the value stored, not A AND M.
  static void tsb6502(Machine& m) {
    const uint8_t v = ReadOperand(m) | m.A;
    StoreMasked(m, v);
    alu::SetFlag(m.P, FlagZ, v == 0);
  }

  static void trb6502(Machine& m) {
    const uint8_t v = ReadOperand(m) & ~m.A;
    StoreMasked(m, v);
    alu::SetFlag(m.P, FlagZ, v == 0);
  }

  static void inc6502(Machine& m) { IncDecMemory(m, 1); }
  static void dec6502(Machine& m) { IncDecMemory(m, -1); }
  static void inx6502(Machine& m) { IncDecRegister(m, m.X, 1); }
  static void iny6502(Machine& m) { IncDecRegister(m, m.Y, 1); }
  static void ina6502(Machine& m) { IncDecRegister(m, m.A, 1); }
  static void dex6502(Machine& m) { IncDecRegister(m, m.X, -1); }
  static void dey6502(Machine& m) { IncDecRegister(m, m.Y, -1); }
  static void dea6502(Machine& m) { IncDecRegister(m, m.A, -1); }

  // --- Shifts and rotates ------------------------------------------------------------
  static void asl6502(Machine& m) { ShiftMemory(m, alu::asl); }
  static void lsr6502(Machine& m) { ShiftMemory(m, alu::lsr); }
  static void ror6502(Machine& m) { ShiftMemory(m, alu::ror); }

  // The rotate left of memory alone hands the board the unmasked address.
  static void rol6502(Machine& m) {
    const uint8_t v = alu::rol(m.P, ReadOperand(m));
    WriteByte(m, m.EffAddr, v);
  }

  static void asla6502(Machine& m) { m.A = alu::asl(m.P, m.A); }
  static void lsra6502(Machine& m) { m.A = alu::lsr(m.P, m.A); }
  static void rola6502(Machine& m) { m.A = alu::rol(m.P, m.A); }
  static void rora6502(Machine& m) { m.A = alu::ror(m.P, m.A); }

  // --- Branches, jumps, subroutines ----------------------------------------------------
  static void bpl6502(Machine& m) { Branch(m, !(m.P & FlagN)); }
  static void bmi6502(Machine& m) { Branch(m, m.P & FlagN); }
  static void bvc6502(Machine& m) { Branch(m, !(m.P & FlagV)); }
  static void bvs6502(Machine& m) { Branch(m, m.P & FlagV); }
  static void bcc6502(Machine& m) { Branch(m, !(m.P & FlagC)); }
  static void bcs6502(Machine& m) { Branch(m, m.P & FlagC); }
  static void bne6502(Machine& m) { Branch(m, !(m.P & FlagZ)); }
  static void beq6502(Machine& m) { Branch(m, m.P & FlagZ); }
  static void bra6502(Machine& m) { Branch(m, true); }

  static void jmp6502(Machine& m) { m.PC = Resolve(m); }

  // Pushes the address of its own last byte; rts adds the 1 back.
  static void jsr6502(Machine& m) {
    m.PC = WrapAdd(m.PC, 1);
    PushAddress(m, m.PC);
    m.PC = WrapAdd(m.PC, -1);
    m.PC = Resolve(m);
  }

  static void rts6502(Machine& m) { m.PC = PullAddress(m) + 1; }

  static void rti6502(Machine& m) {
    m.P = Pull(m) | Flag5;
    m.PC = PullAddress(m);
  }

  // P is pushed before B is set, so RTI restores B as it was; the vector is read
  // straight from Memory.
  static void brk6502(Machine& m) {
    m.PC = WrapAdd(m.PC, 1);
    PushAddress(m, m.PC);
    PushBus(m, m.P);
    m.P |= FlagI | FlagB;
    m.PC = m.Memory[m.AddrMask & 0xFFFE] | (m.Memory[m.AddrMask & 0xFFFF] << 8);
  }
};

}  // namespace brimtock
