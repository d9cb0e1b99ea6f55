#pragma once
// The processor's bus and step routed by the current board, for callers that do not
// know the board at compile time (tests, tools, a single step in a debugger). A frame
// runs on the board's own bus instead, chosen once per run of instructions.

#include <cstdint>
#include <string_view>

#include "boards/board.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "cpu/cpu.h"
#include "machine.h"

namespace brimtock {

extern template struct Processor<DravellaBus>;
extern template struct Processor<QuenmoorBus>;
extern template struct Processor<NullBus>;

// The description of a board; nullptr for Board::None.
inline const BoardDescription* BoardOf(Board board) {
  switch (board) {
    case Board::Dravella: return &kDravella;
    case Board::Quenmoor: return &kQuenmoor;
    case Board::None: break;
  }
  return nullptr;
}

// How messages and menus name a board; empty for Board::None.
inline std::string_view DisplayName(Board board) {
  const BoardDescription* d = BoardOf(board);
  return d != nullptr ? d->displayName : std::string_view{};
}

// The save file a run of the board copies into Memory; nullptr for a board without one.
// With no board started a run still copies the one save file there is.
inline const SaveFileLayout* SaveFileOf(Board board) {
  const BoardDescription* d = BoardOf(board);
  return d != nullptr ? d->saveFile : &kSaveFile;
}

// Calls f with the current board's bus type (NullBus with no game started).
template <typename F>
decltype(auto) WithBus(const Machine& m, F&& f) {
  switch (m.CurrentBoard) {
    case Board::Dravella: return f(DravellaBus{});
    case Board::Quenmoor: return f(QuenmoorBus{});
    case Board::None: break;
  }
  return f(NullBus{});
}

// With no game started a read yields 0 and a write is dropped.
inline uint8_t ReadByte(Machine& m, int32_t address) {
  return WithBus(m, [&]<typename B>(B) { return B::Read(m, address); });
}

inline void WriteByte(Machine& m, int32_t address, uint8_t value) {
  WithBus(m, [&]<typename B>(B) { B::Write(m, address, value); });
}

// One instruction on the current board.
void ExecuteOne(Machine& m);
void EnterIrq(Machine& m);

// Instructions per frame of the current board; 0 with no game started.
inline int32_t FrameBudget(const Machine& m) {
  const BoardDescription* d = BoardOf(m.CurrentBoard);
  return d ? d->instructionsPerFrame : 0;
}

}  // namespace brimtock
