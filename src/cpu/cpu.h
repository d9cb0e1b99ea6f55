#pragma once
// The 65C02-compatible processor: state lives in Machine; these routines work on it
// through a Cpu, the registers held apart while instructions run.
// The processor knows no board: a board supplies its bus (see Bus below) as a template
// argument, so every data access compiles to that board's handler, with no virtual
// call and no choice of board on the way.

#include <array>
#include <concepts>
#include <cstdint>

#include "machine.h"

// The small routines of an instruction (its mode, its helpers, the fetch) are forced
// inline, so that a run of instructions keeps the registers in machine registers: Clang
// leaves some of them as calls otherwise. A build with AddressSanitizer is made to be
// checked, not to be fast, and there forcing it makes Clang take many minutes over each
// board, so the compiler chooses.
#if defined(__SANITIZE_ADDRESS__)
#define BRIMTOCK_STEP_INLINE
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIMTOCK_STEP_INLINE
#endif
#endif
#ifndef BRIMTOCK_STEP_INLINE
#define BRIMTOCK_STEP_INLINE [[gnu::always_inline]]
#endif

namespace brimtock {

// What a board supplies: its read and write handlers for the processor's data accesses,
// and what the board does before each instruction is fetched, given InstrCount as it
// stands once that instruction is counted. A bus may also supply:
// - InterruptEntered(m), called once the interrupt entry has fetched its vector;
// - ReadSeesProcessor(address) and WriteSeesProcessor(address), true where its handler
//   reads or changes the processor's registers in Machine (see Cpu below): around such
//   an access the processor's registers are in Machine.
// A bus without one has nothing compiled in its place.
template <typename B>
concept Bus = requires(Machine& m, int32_t address, uint8_t value, int32_t count) {
  { B::Read(m, address) } -> std::same_as<uint8_t>;
  { B::Write(m, address, value) } -> std::same_as<void>;
  { B::BeforeInstruction(m, count) } -> std::same_as<void>;
};

// The bus with no game started.
struct NullBus {
  static uint8_t Read(Machine&, int32_t) { return 0; }
  static void Write(Machine&, int32_t, uint8_t) {}
  static void BeforeInstruction(Machine&, int32_t) {}
};

// The processor's registers while it runs, held apart from Machine: a run of
// instructions keeps them in a local Cpu, whose fields no store into Memory can reach,
// so the compiler holds them in machine registers from the first instruction to the
// last instead of reloading them after every store. Load copies them from Machine and
// Store copies them back; a run stores them before anything outside the step reads or
// changes them there (the interrupt entry, a bus handler that sees the processor) and
// loads them after. The working variables (Opcode, EffAddr, PtrAddr, ZpPtr) and the
// board's AddrMask stay in Machine: an instruction sets or reads each at most once or
// twice, and in Machine they hold no machine register through the whole run.
struct Cpu {
  explicit Cpu(Machine& machine)
      : m(machine),
        Memory(machine.Memory),
        AddrMask(machine.AddrMask),
        Opcode(machine.Opcode),
        EffAddr(machine.EffAddr),
        PtrAddr(machine.PtrAddr),
        ZpPtr(machine.ZpPtr) {
    Load();
  }
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  Machine& m;
  std::array<uint8_t, 65537>& Memory;
  const int16_t& AddrMask;
  uint8_t& Opcode;
  int32_t& EffAddr;
  uint16_t& PtrAddr;
  uint8_t& ZpPtr;

  uint8_t A = 0, X = 0, Y = 0, SP = 0;
  // P as a full word holding the byte: where the compiler keeps it in memory for want of
  // registers, a byte stored and read back as a word would stall each flag's update.
  uint32_t P = 0;
  int32_t PC = 0;
  int32_t CycleCount = 0;
  int32_t InstrCount = 0;

  void Load() {
    A = m.A;
    X = m.X;
    Y = m.Y;
    SP = m.SP;
    P = m.P;
    PC = m.PC;
    CycleCount = m.CycleCount;
    InstrCount = m.InstrCount;
  }

  // Byte by byte: stores of neighbouring bytes merged into one word would have the
  // compiler keep that word assembled through the run, and the run's jumps between
  // instructions would then share one copy instead of one each.
  void Store() const {
    StoreByte(m.A, A);
    StoreByte(m.X, X);
    StoreByte(m.Y, Y);
    StoreByte(m.SP, SP);
    StoreByte(m.P, static_cast<uint8_t>(P));
    m.PC = PC;
    m.CycleCount = CycleCount;
    m.InstrCount = InstrCount;
  }

 private:
  static void StoreByte(uint8_t& to, uint8_t v) { static_cast<volatile uint8_t&>(to) = v; }
};

template <Bus BoardBus>
struct Processor;  // the instruction routines and the execution step, cpu/instructions.h

void ResetCpu(Machine& m);

// Reloads the base cycle counts from the opcode map and reseeds the random generator.
void BuildOpcodeTable(Machine& m, uint64_t seed);
// The random generator starts over from seed; the same seed gives the same bytes.
void ReseedRandom(Machine& m, uint64_t seed);

// Locates the operand of the opcode through its addressing mode.
inline void ResolveOperand(Cpu& c, uint8_t opcode);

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

using Routine = void (*)(Cpu&);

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
inline void implied6502(Cpu& c);
inline void immediate6502(Cpu& c);
inline void zp6502(Cpu& c);
inline void zpx6502(Cpu& c);
inline void zpy6502(Cpu& c);
inline void abs6502(Cpu& c);
inline void absx6502(Cpu& c);
inline void absy6502(Cpu& c);
inline void indx6502(Cpu& c);
inline void indy6502(Cpu& c);
inline void indzp6502(Cpu& c);
inline void indirect6502(Cpu& c);
inline void indabsx6502(Cpu& c);
inline void relative6502(Cpu& c);

}  // namespace brimtock

// In this order: the routines, the map that names them, then the modes that consult it.
// The execution step is in cpu/step.h, included where a board's step is compiled.
// clang-format off
#include "cpu/instructions.h"
#include "cpu/opcodes.h"
#include "cpu/modes.h"
// clang-format on
