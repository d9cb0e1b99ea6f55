#pragma once
// The 65C02-compatible processor: state lives in Machine; these routines work on it.

#include <array>
#include <cstdint>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "machine.h"

namespace brimtock {

// Processor bus, routed by the current board. Defined here so every caller can inline
// them: they run for every data access of every instruction. With no game started a
// read yields 0 and a write is dropped.
inline uint8_t ReadByte(Machine& m, int32_t address) {
  switch (m.CurrentBoard) {
    case Board::Dravella: return DravellaRead(m, address);
    case Board::Quenmoor: return QuenmoorRead(m, address);
    case Board::None: break;
  }
  return 0;
}

inline void WriteByte(Machine& m, int32_t address, uint8_t value) {
  switch (m.CurrentBoard) {
    case Board::Dravella: DravellaWrite(m, address, value); break;
    case Board::Quenmoor: QuenmoorWrite(m, address, value); break;
    case Board::None: break;
  }
}

void ResetCpu(Machine& m);
void EnterIrq(Machine& m);

// One instruction, with the board's random byte and the periodic interrupt.
void ExecuteOne(Machine& m);

// Reloads the base cycle counts and reseeds the random generator from the clock.
void BuildOpcodeTable(Machine& m);

// Locates the operand of the opcode through its addressing mode.
inline void ResolveOperand(Machine& m, uint8_t opcode);

enum class Mode : uint8_t {
  Implied,
  Immediate,
  Zp,
  Zpx,
  Zpy,
  Abs,
  Absx,
  Absy,
  Indx,
  Indy,
  Indzp,
  Indirect,
  Indabsx,
  Relative,
};

using Routine = void (*)(Machine&);

struct OpcodeEntry {
  Routine routine;
  Mode mode;
  int16_t cycles;
  const char* mnemonic;  // without the common suffix, as in the grid: "lda", "asla"
};

// The opcode map, indexed by opcode, is kOpcodeMap in cpu/opcodes.h, included below.

// Interrupt interval in counted cycles, and where the Dravella board's random byte lives.
inline constexpr int32_t kIrqInterval = 9000;
inline constexpr int32_t kRandomByteAddress = 0x100A;

// The 14 addressing modes. Each moves PC past its operand bytes and leaves the operand's
// address (or a branch's signed offset) in EffAddr.
inline void implied6502(Machine& m);
inline void immediate6502(Machine& m);
inline void zp6502(Machine& m);
inline void zpx6502(Machine& m);
inline void zpy6502(Machine& m);
inline void abs6502(Machine& m);
inline void absx6502(Machine& m);
inline void absy6502(Machine& m);
inline void indx6502(Machine& m);
inline void indy6502(Machine& m);
inline void indzp6502(Machine& m);
inline void indirect6502(Machine& m);
inline void indabsx6502(Machine& m);
inline void relative6502(Machine& m);

// The 70 instruction routines. Each runs with PC past the opcode and the base cycles
// already counted. All of them, the modes and the map are defined inline in the headers
// included at the end, so the execution step can compile each opcode as one piece.
// Loads, stores, transfers, stack and flags.
inline void lda6502(Machine& m);
inline void ldx6502(Machine& m);
inline void ldy6502(Machine& m);
inline void sta6502(Machine& m);
inline void stx6502(Machine& m);
inline void sty6502(Machine& m);
inline void stz6502(Machine& m);
inline void tax6502(Machine& m);
inline void tay6502(Machine& m);
inline void tsx6502(Machine& m);
inline void txa6502(Machine& m);
inline void txs6502(Machine& m);
inline void tya6502(Machine& m);
inline void pha6502(Machine& m);
inline void php6502(Machine& m);
inline void phx6502(Machine& m);
inline void phy6502(Machine& m);
inline void pla6502(Machine& m);
inline void plp6502(Machine& m);
inline void plx6502(Machine& m);
inline void ply6502(Machine& m);
inline void clc6502(Machine& m);
inline void cld6502(Machine& m);
inline void cli6502(Machine& m);
inline void clv6502(Machine& m);
inline void sec6502(Machine& m);
inline void sed6502(Machine& m);
inline void sei6502(Machine& m);
inline void nop6502(Machine& m);
// Arithmetic, logic, shifts and bit operations.
inline void adc6502(Machine& m);
inline void sbc6502(Machine& m);
inline void and6502(Machine& m);
inline void ora6502(Machine& m);
inline void eor6502(Machine& m);
inline void cmp6502(Machine& m);
inline void cpx6502(Machine& m);
inline void cpy6502(Machine& m);
inline void bit6502(Machine& m);
inline void inc6502(Machine& m);
inline void dec6502(Machine& m);
inline void inx6502(Machine& m);
inline void iny6502(Machine& m);
inline void dex6502(Machine& m);
inline void dey6502(Machine& m);
inline void ina6502(Machine& m);
inline void dea6502(Machine& m);
inline void asl6502(Machine& m);
inline void lsr6502(Machine& m);
inline void rol6502(Machine& m);
inline void ror6502(Machine& m);
inline void asla6502(Machine& m);
inline void lsra6502(Machine& m);
inline void rola6502(Machine& m);
inline void rora6502(Machine& m);
inline void tsb6502(Machine& m);
inline void trb6502(Machine& m);
// Branches, jumps, subroutines and interrupts.
inline void bpl6502(Machine& m);
inline void bmi6502(Machine& m);
inline void bvc6502(Machine& m);
inline void bvs6502(Machine& m);
inline void bcc6502(Machine& m);
inline void bcs6502(Machine& m);
inline void bne6502(Machine& m);
inline void beq6502(Machine& m);
inline void bra6502(Machine& m);
inline void jmp6502(Machine& m);
inline void jsr6502(Machine& m);
inline void rts6502(Machine& m);
inline void rti6502(Machine& m);
inline void brk6502(Machine& m);

}  // namespace brimtock

// In this order: the map, then the modes that consult it, then the routines.
// clang-format off
#include "cpu/opcodes.h"
#include "cpu/modes.h"
#include "cpu/instructions.h"
// clang-format on
