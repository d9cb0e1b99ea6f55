#pragma once
// The 65C02-compatible processor: state lives in Machine; these routines work on it.

#include <array>
#include <cstdint>

#include "machine.h"

namespace brimtock {

// Processor bus, routed by the current board.
uint8_t ReadByte(Machine& m, int32_t address);
void WriteByte(Machine& m, int32_t address, uint8_t value);

void ResetCpu(Machine& m);
void EnterIrq(Machine& m);

// One instruction, with the board's random byte and the periodic interrupt.
void ExecuteOne(Machine& m);

// Reloads the base cycle counts and reseeds the random generator from the clock.
void BuildOpcodeTable(Machine& m);

// Locates the operand of the opcode through its addressing mode.
void ResolveOperand(Machine& m, uint8_t opcode);

enum class Mode : uint8_t {
  Implied, Immediate, Zp, Zpx, Zpy, Abs, Absx, Absy, Indx, Indy, Indzp, Indirect, Indabsx, Relative,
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

}  // namespace brimtock
