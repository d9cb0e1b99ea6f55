#pragma once
// The 65C02-compatible processor: state lives in Machine; these routines work on it.
// The processor knows no board: a board supplies its bus (see Bus below) as a template
// argument, so every data access compiles to that board's handler, with no virtual
// call and no choice of board on the way.

#include <array>
#include <concepts>
#include <cstdint>

#include "machine.h"

namespace brimtock {

// What a board supplies: its read and write handlers for the processor's data accesses,
// and what the board does before each instruction is fetched. A bus may also supply
// InterruptEntered(m), called once the interrupt entry has fetched its vector; a bus
// without it (every board's) has nothing compiled in its place.
template <typename B>
concept Bus = requires(Machine& m, int32_t address, uint8_t value) {
  { B::Read(m, address) } -> std::same_as<uint8_t>;
  { B::Write(m, address, value) } -> std::same_as<void>;
  { B::BeforeInstruction(m) } -> std::same_as<void>;
};

// The bus with no game started.
struct NullBus {
  static uint8_t Read(Machine&, int32_t) { return 0; }
  static void Write(Machine&, int32_t, uint8_t) {}
  static void BeforeInstruction(Machine&) {}
};

template <Bus BoardBus>
struct Processor;  // the instruction routines and the execution step, cpu/instructions.h

void ResetCpu(Machine& m);

// Reloads the base cycle counts from the opcode map and reseeds the random generator.
void BuildOpcodeTable(Machine& m, uint64_t seed);
// The random generator starts over from seed; the same seed gives the same bytes.
void ReseedRandom(Machine& m, uint64_t seed);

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

// How an instruction uses the bus for its operand.
enum class Access : uint8_t {
  None,    // no data access: register work, stack, flow of control
  Read,    // reads the operand
  Write,   // stores to it
  Modify,  // reads, changes and writes back
};

using Routine = void (*)(Machine&);

struct OpcodeEntry {
  Routine routine;
  Mode mode;
  int16_t cycles;
  Access access;
  const char* mnemonic;  // without the common suffix, as in the grid: "lda", "asla"
};

// The opcode map, indexed by opcode, is kOpcodeMap<Bus> in cpu/opcodes.h, included
// below; kOpcodeGrid is its columns that do not depend on the bus.

// Interrupt interval in counted cycles.
inline constexpr int32_t kIrqInterval = 9000;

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

}  // namespace brimtock

// In this order: the routines, the map that names them, then the modes that consult it.
// The execution step is in cpu/step.h, included where a board's step is compiled.
// clang-format off
#include "cpu/instructions.h"
#include "cpu/opcodes.h"
#include "cpu/modes.h"
// clang-format on
