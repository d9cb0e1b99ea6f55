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

// Locates the operand of the opcode through its addressing mode (defined in cpu/modes.h).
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

// The opcode map, indexed by opcode.
extern const std::array<OpcodeEntry, 256> kOpcodeMap;

// Interrupt interval in counted cycles, and where the Dravella board's random byte lives.
inline constexpr int32_t kIrqInterval = 9000;
inline constexpr int32_t kRandomByteAddress = 0x100A;

// The 14 addressing modes. Each moves PC past its operand bytes and leaves the operand's
// address (or a branch's signed offset) in EffAddr. Defined inline in cpu/modes.h.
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
// already counted.
// Loads, stores, transfers, stack and flags.
void lda6502(Machine& m);
void ldx6502(Machine& m);
void ldy6502(Machine& m);
void sta6502(Machine& m);
void stx6502(Machine& m);
void sty6502(Machine& m);
void stz6502(Machine& m);
void tax6502(Machine& m);
void tay6502(Machine& m);
void tsx6502(Machine& m);
void txa6502(Machine& m);
void txs6502(Machine& m);
void tya6502(Machine& m);
void pha6502(Machine& m);
void php6502(Machine& m);
void phx6502(Machine& m);
void phy6502(Machine& m);
void pla6502(Machine& m);
void plp6502(Machine& m);
void plx6502(Machine& m);
void ply6502(Machine& m);
void clc6502(Machine& m);
void cld6502(Machine& m);
void cli6502(Machine& m);
void clv6502(Machine& m);
void sec6502(Machine& m);
void sed6502(Machine& m);
void sei6502(Machine& m);
void nop6502(Machine& m);
// Arithmetic, logic, shifts and bit operations.
void adc6502(Machine& m);
void sbc6502(Machine& m);
void and6502(Machine& m);
void ora6502(Machine& m);
void eor6502(Machine& m);
void cmp6502(Machine& m);
void cpx6502(Machine& m);
void cpy6502(Machine& m);
void bit6502(Machine& m);
void inc6502(Machine& m);
void dec6502(Machine& m);
void inx6502(Machine& m);
void iny6502(Machine& m);
void dex6502(Machine& m);
void dey6502(Machine& m);
void ina6502(Machine& m);
void dea6502(Machine& m);
void asl6502(Machine& m);
void lsr6502(Machine& m);
void rol6502(Machine& m);
void ror6502(Machine& m);
void asla6502(Machine& m);
void lsra6502(Machine& m);
void rola6502(Machine& m);
void rora6502(Machine& m);
void tsb6502(Machine& m);
void trb6502(Machine& m);
// Branches, jumps, subroutines and interrupts.
void bpl6502(Machine& m);
void bmi6502(Machine& m);
void bvc6502(Machine& m);
void bvs6502(Machine& m);
void bcc6502(Machine& m);
void bcs6502(Machine& m);
void bne6502(Machine& m);
void beq6502(Machine& m);
void bra6502(Machine& m);
void jmp6502(Machine& m);
void jsr6502(Machine& m);
void rts6502(Machine& m);
void rti6502(Machine& m);
void brk6502(Machine& m);

}  // namespace brimtock

#include "cpu/modes.h"
