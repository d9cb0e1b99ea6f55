#pragma once
// Small machines for the processor tests: a board, a program poked into Memory, and a
// way to run it one instruction at a time on the current board's bus.

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "boards/board.h"
#include "boards/bus.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "cpu/cpu.h"
#include "machine.h"

namespace brimtock::testing {

enum class On { NoBoard, Dravella, Quenmoor };

// The random generator's seed for every test machine, so runs repeat.
inline constexpr uint64_t kFixedSeed = 1;

// The board's description; nullptr for no board.
inline const BoardDescription* DescriptionFor(On board) {
  switch (board) {
    case On::NoBoard: break;
    case On::Dravella: return &kDravella;
    case On::Quenmoor: return &kQuenmoor;
  }
  return nullptr;
}

// A running machine with the cycle table built and the registers reset, PC at `origin`:
// the board's name and address mask, nothing else of its start.
inline std::unique_ptr<Machine> MakeMachine(On board, int32_t origin = 0x0400) {
  auto m = std::make_unique<Machine>();
  if (const BoardDescription* d = DescriptionFor(board)) {
    m->SetCurrentGame(d->name);
    m->AddrMask = d->addrMask;
  }
  BuildOpcodeTable(*m, kFixedSeed);
  ResetCpu(*m);
  m->PC = origin;
  m->EmuRunning = 1;
  return m;
}

inline void Poke(Machine& m, int32_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) m.Memory[address++] = b;
}

inline void Run(Machine& m, int instructions) {
  for (int i = 0; i < instructions; ++i) ExecuteOne(m);
}

// A test name from a case's description: letters and digits kept, the rest '_'.
inline std::string CaseName(const char* description) {
  std::string name;
  for (const char* p = description; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

}  // namespace brimtock::testing
