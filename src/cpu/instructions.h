#pragma once
// The instruction routines, over the bus a board supplies, on the registers of a Cpu.
// Each resolves its operand, reads it through the bus, operates and stores, in a line or
// two built from the helpers below. Defined in the class so the execution step can
// compile each opcode with its routine and mode in place. Included by cpu.h; include that instead.

#include <cstdint>

#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "machine.h"

namespace brimtock {

template <Bus BoardBus>
struct Processor {
  // The helpers below, like the addressing modes, are inlined wherever they are used: a
  // call that the compiler kept (Clang does, deep in a run's 256 pieces) would take the
  // address of the run's Cpu, and the registers would live in memory for the whole run.
  //
  // The bus's handlers see Machine; where one sees the processor as well, the registers
  // are there for it, and whatever it changed in them is taken back.
  BRIMTOCK_STEP_INLINE static uint8_t ReadByte(Cpu& c, int32_t address) {
    if constexpr (requires { BoardBus::ReadSeesProcessor(address); }) {
      if (BoardBus::ReadSeesProcessor(address)) {
        c.Store();
        const uint8_t value = BoardBus::Read(c.m, address);
        c.Load();
        return value;
      }
    }
    return BoardBus::Read(c.m, address);
  }

  BRIMTOCK_STEP_INLINE static void WriteByte(Cpu& c, int32_t address, uint8_t value) {
    if constexpr (requires { BoardBus::WriteSeesProcessor(address); }) {
      if (BoardBus::WriteSeesProcessor(address)) {
        c.Store();
        BoardBus::Write(c.m, address, value);
        c.Load();
        return;
      }
    }
    BoardBus::Write(c.m, address, value);
  }

  // The execution step and the interrupt entry on Machine, defined in cpu/step.h.
  static void ExecuteOne(Machine& m);
  static void ExecuteMany(Machine& m, int32_t count);
  static void EnterIrq(Machine& m);

  BRIMTOCK_STEP_INLINE static int32_t Resolve(Cpu& c) {
    ResolveOperand(c, c.Opcode);
    return c.EffAddr;
  }

  BRIMTOCK_STEP_INLINE static uint8_t ReadOperand(Cpu& c) { return ReadByte(c, Resolve(c)); }

  // Ordinary stores reach the board at the masked address.
  BRIMTOCK_STEP_INLINE static void StoreMasked(Cpu& c, uint8_t v) {
    WriteByte(c, c.EffAddr & c.AddrMask, v);
  }

  BRIMTOCK_STEP_INLINE static void Load(Cpu& c, uint8_t& r) { r = alu::SetNZ(c.P, ReadOperand(c)); }

  BRIMTOCK_STEP_INLINE static void Store(Cpu& c, uint8_t v) {
    Resolve(c);
    StoreMasked(c, v);
  }

  BRIMTOCK_STEP_INLINE static void Transfer(Cpu& c, uint8_t& to, uint8_t from) {
    to = alu::SetNZ(c.P, from);
  }

  BRIMTOCK_STEP_INLINE static void Compare(Cpu& c, uint8_t r) { alu::cmp(c.P, r, ReadOperand(c)); }

  BRIMTOCK_STEP_INLINE static void IncDecRegister(Cpu& c, uint8_t& r, int delta) {
    r = alu::SetNZ(c.P, static_cast<uint8_t>(r + delta));
  }

  // Increment and decrement of memory change the cell itself, out of sight of the board's
  // write handler, then read it back through the bus for the flags.
  BRIMTOCK_STEP_INLINE static void IncDecMemory(Cpu& c, int delta) {
    const int32_t address = Resolve(c);
    uint8_t& cell = c.Memory[Cell(address)];
    cell = static_cast<uint8_t>(cell + delta);
    c.m.MemoryWrites.Mark(Cell(address));
    alu::SetNZ(c.P, ReadByte(c, address));
  }

  using Shift = uint8_t (*)(decltype(Cpu::P)&, uint8_t);

  BRIMTOCK_STEP_INLINE static void ShiftMemory(Cpu& c, Shift shift) {
    const uint8_t v = shift(c.P, ReadOperand(c));
    StoreMasked(c, v);
  }

  // The stack: page 1, SP pointing at the next free cell. Pushes through the bus and
  // pushes straight into Memory both exist; every pull reads Memory directly.
  BRIMTOCK_STEP_INLINE static void PushBus(Cpu& c, uint8_t v) {
    WriteByte(c, 0x0100 + c.SP, v);
    --c.SP;
  }

  BRIMTOCK_STEP_INLINE static void PushDirect(Cpu& c, uint8_t v) {
    c.Memory[0x0100 + c.SP] = v;
    c.m.MemoryWrites.Mark(0x0100 + c.SP);
    --c.SP;
  }

  BRIMTOCK_STEP_INLINE static uint8_t Pull(Cpu& c) {
    ++c.SP;
    return c.Memory[0x0100 + c.SP];
  }

  BRIMTOCK_STEP_INLINE static void PullInto(Cpu& c, uint8_t& r) { r = alu::SetNZ(c.P, Pull(c)); }

  // High byte first, so it lies at the higher stack address.
  BRIMTOCK_STEP_INLINE static void PushAddress(Cpu& c, int32_t address) {
    PushBus(c, static_cast<uint8_t>(address >> 8));
    PushBus(c, static_cast<uint8_t>(address));
  }

  BRIMTOCK_STEP_INLINE static int32_t PullAddress(Cpu& c) {
    const int32_t low = Pull(c);
    return low | (Pull(c) << 8);
  }

  // A branch not taken steps over its offset unread; a taken one costs a cycle more, and
  // its mode adds another when the target lies in another page.
  BRIMTOCK_STEP_INLINE static void Branch(Cpu& c, bool taken) {
    if (!taken) {
      c.PC = WrapAdd(c.PC, 1);
      return;
    }
    // Resolve moves PC past the offset, so it runs before PC is read.
    const int32_t offset = Resolve(c);
    c.PC = WrapAdd(c.PC, offset);
    ++c.CycleCount;
  }

  // --- Loads, stores, transfers -------------------------------------------------
  static void lda6502(Cpu& c) { Load(c, c.A); }
  static void ldx6502(Cpu& c) { Load(c, c.X); }
  static void ldy6502(Cpu& c) { Load(c, c.Y); }
  static void sta6502(Cpu& c) { Store(c, c.A); }
  static void stx6502(Cpu& c) { Store(c, c.X); }
  static void sty6502(Cpu& c) { Store(c, c.Y); }
  static void stz6502(Cpu& c) { Store(c, 0); }
  static void tax6502(Cpu& c) { Transfer(c, c.X, c.A); }
  static void tay6502(Cpu& c) { Transfer(c, c.Y, c.A); }
  static void tsx6502(Cpu& c) { Transfer(c, c.X, c.SP); }
  static void txa6502(Cpu& c) { Transfer(c, c.A, c.X); }
  static void tya6502(Cpu& c) { Transfer(c, c.A, c.Y); }
  static void txs6502(Cpu& c) { c.SP = c.X; }

  // --- Stack ----------------------------------------------------------------------
  static void pha6502(Cpu& c) { PushDirect(c, c.A); }
  static void php6502(Cpu& c) { PushDirect(c, c.P); }
  static void phx6502(Cpu& c) { PushBus(c, c.X); }
  static void phy6502(Cpu& c) { PushBus(c, c.Y); }
  static void pla6502(Cpu& c) { PullInto(c, c.A); }
  static void plx6502(Cpu& c) { PullInto(c, c.X); }
  static void ply6502(Cpu& c) { PullInto(c, c.Y); }
  static void plp6502(Cpu& c) { c.P = Pull(c) | Flag5; }

  // --- Flags ----------------------------------------------------------------------
  static void clc6502(Cpu& c) { alu::SetFlag(c.P, FlagC, false); }
  static void cld6502(Cpu& c) { alu::SetFlag(c.P, FlagD, false); }
  static void cli6502(Cpu& c) { alu::SetFlag(c.P, FlagI, false); }
  static void clv6502(Cpu& c) { alu::SetFlag(c.P, FlagV, false); }
  static void sec6502(Cpu& c) { alu::SetFlag(c.P, FlagC, true); }
  static void sed6502(Cpu& c) { alu::SetFlag(c.P, FlagD, true); }
  static void sei6502(Cpu& c) { alu::SetFlag(c.P, FlagI, true); }
  static void nop6502(Cpu&) {}

  // --- Arithmetic and logic --------------------------------------------------------
  // Binary addition and subtraction take one cycle more than decimal.
  static void adc6502(Cpu& c) {
    c.A = alu::adc(c.P, c.A, ReadOperand(c));
    if (!(c.P & FlagD)) ++c.CycleCount;
  }

  static void sbc6502(Cpu& c) {
    c.A = alu::sbc(c.P, c.A, ReadOperand(c));
    if (!(c.P & FlagD)) ++c.CycleCount;
  }

  static void and6502(Cpu& c) { c.A = alu::SetNZ(c.P, c.A & ReadOperand(c)); }
  static void ora6502(Cpu& c) { c.A = alu::SetNZ(c.P, c.A | ReadOperand(c)); }
  static void eor6502(Cpu& c) { c.A = alu::SetNZ(c.P, c.A ^ ReadOperand(c)); }
  static void cmp6502(Cpu& c) { Compare(c, c.A); }
  static void cpx6502(Cpu& c) { Compare(c, c.X); }
  static void cpy6502(Cpu& c) { Compare(c, c.Y); }
  static void bit6502(Cpu& c) { alu::bit(c.P, c.A, ReadOperand(c)); }

  // Z describes the value stored, not A AND M.
  static void tsb6502(Cpu& c) {
    const uint8_t v = ReadOperand(c) | c.A;
    StoreMasked(c, v);
    alu::SetFlag(c.P, FlagZ, v == 0);
  }

  static void trb6502(Cpu& c) {
    const uint8_t v = ReadOperand(c) & ~c.A;
    StoreMasked(c, v);
    alu::SetFlag(c.P, FlagZ, v == 0);
  }

  static void inc6502(Cpu& c) { IncDecMemory(c, 1); }
  static void dec6502(Cpu& c) { IncDecMemory(c, -1); }
  static void inx6502(Cpu& c) { IncDecRegister(c, c.X, 1); }
  static void iny6502(Cpu& c) { IncDecRegister(c, c.Y, 1); }
  static void ina6502(Cpu& c) { IncDecRegister(c, c.A, 1); }
  static void dex6502(Cpu& c) { IncDecRegister(c, c.X, -1); }
  static void dey6502(Cpu& c) { IncDecRegister(c, c.Y, -1); }
  static void dea6502(Cpu& c) { IncDecRegister(c, c.A, -1); }

  // --- Shifts and rotates ------------------------------------------------------------
  static void asl6502(Cpu& c) { ShiftMemory(c, alu::asl); }
  static void lsr6502(Cpu& c) { ShiftMemory(c, alu::lsr); }
  static void ror6502(Cpu& c) { ShiftMemory(c, alu::ror); }

  // The rotate left of memory alone hands the board the unmasked address.
  static void rol6502(Cpu& c) {
    const uint8_t v = alu::rol(c.P, ReadOperand(c));
    WriteByte(c, c.EffAddr, v);
  }

  static void asla6502(Cpu& c) { c.A = alu::asl(c.P, c.A); }
  static void lsra6502(Cpu& c) { c.A = alu::lsr(c.P, c.A); }
  static void rola6502(Cpu& c) { c.A = alu::rol(c.P, c.A); }
  static void rora6502(Cpu& c) { c.A = alu::ror(c.P, c.A); }

  // --- Branches, jumps, subroutines ----------------------------------------------------
  static void bpl6502(Cpu& c) { Branch(c, !(c.P & FlagN)); }
  static void bmi6502(Cpu& c) { Branch(c, c.P & FlagN); }
  static void bvc6502(Cpu& c) { Branch(c, !(c.P & FlagV)); }
  static void bvs6502(Cpu& c) { Branch(c, c.P & FlagV); }
  static void bcc6502(Cpu& c) { Branch(c, !(c.P & FlagC)); }
  static void bcs6502(Cpu& c) { Branch(c, c.P & FlagC); }
  static void bne6502(Cpu& c) { Branch(c, !(c.P & FlagZ)); }
  static void beq6502(Cpu& c) { Branch(c, c.P & FlagZ); }
  static void bra6502(Cpu& c) { Branch(c, true); }

  static void jmp6502(Cpu& c) { c.PC = Resolve(c); }

  // Pushes the address of its own last byte; rts adds the 1 back.
  static void jsr6502(Cpu& c) {
    c.PC = WrapAdd(c.PC, 1);
    PushAddress(c, c.PC);
    c.PC = WrapAdd(c.PC, -1);
    c.PC = Resolve(c);
  }

  static void rts6502(Cpu& c) { c.PC = PullAddress(c) + 1; }

  static void rti6502(Cpu& c) {
    c.P = Pull(c) | Flag5;
    c.PC = PullAddress(c);
  }

  // P is pushed before B is set, so RTI restores B as it was; the vector is read
  // straight from Memory.
  static void brk6502(Cpu& c) {
    c.PC = WrapAdd(c.PC, 1);
    PushAddress(c, c.PC);
    PushBus(c, c.P);
    c.P |= FlagI | FlagB;
    c.PC = c.Memory[c.AddrMask & 0xFFFE] | (c.Memory[c.AddrMask & 0xFFFF] << 8);
  }
};

}  // namespace brimtock
