#pragma once
// The instruction trace: one line per instruction, written before it executes, and a
// line of its own for each interrupt entry; the format is in docs/trace-format.md.
//
//   C000  A9 12     LDA #$12          A:00 X:00 Y:00 P:20 SP:FF CYC:0 INS:0
//   IRQ                               A:24 X:81 Y:03 P:A0 SP:FF CYC:0 INS:2702

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "debug/labels.h"
#include "machine.h"

namespace brimtock {

// The fields after the disassembly.
struct TraceRegisters {
  uint8_t a = 0, x = 0, y = 0, p = 0, sp = 0;
  int32_t cycles = 0;        // CycleCount
  int32_t instructions = 0;  // InstrCount
};

TraceRegisters RegistersOf(const Machine& m);

// Column widths: the bytes column holds three bytes ("OP B1 B2"), the disassembly
// column 16 characters; a longer disassembly (a long label) pushes the registers right.
inline constexpr int kTraceBytesWidth = 8;
inline constexpr int kTraceTextWidth = 16;
// Where the register fields start on a line whose PC has 4 digits, and on an IRQ line.
inline constexpr int kTraceRegistersColumn = 4 + 2 + kTraceBytesWidth + 2 + kTraceTextWidth + 2;

class TraceWriter {
 public:
  // With labels, operands are shown by their labels; a trace meant for comparing with
  // another implementation is written without.
  explicit TraceWriter(const Labels* labels = nullptr) : labels_(labels) {}

  // The line of the instruction at PC, as it is about to execute.
  std::string Line(const Machine& m) const;

  // The line of an interrupt entry, with the registers as the entry found them.
  static std::string IrqLine(const TraceRegisters& r);

 private:
  const Labels* labels_;
};

using TraceSink = std::function<void(std::string_view line)>;

// Runs up to count instructions on the current board, each one's line to sink before it
// executes and an IRQ line after one that ends in the interrupt entry. Stops when the
// processor is not running; returns how many instructions ran.
int32_t RunTraced(Machine& m, int32_t count, const TraceWriter& writer, const TraceSink& sink);

// RunFrame (shell/frame.h) with the trace: the same frame, the same machine after it.
bool RunFrameTraced(Machine& m, const TraceSink& sink, const TraceWriter& writer = TraceWriter{});

}  // namespace brimtock
