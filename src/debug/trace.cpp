/*
 * Produces trace text while stepping the machine. RunTraced builds and sends each line before
 * ObservedStep, because the step changes the registers and may change the memory that the line
 * shows. RunFrameTraced wraps that loop between FrameAllowance, which sets the instruction budget,
 * and FinishFrame.
 */
#include "debug/trace.h"

#include <cstdio>

#include "boards/bus.h"
#include "boards/run.h"
#include "debug/disassembler.h"
#include "debug/observed_step.h"

namespace brimtock {

namespace {

void Pad(std::string& line, std::size_t column) {
  if (line.size() < column) line.append(column - line.size(), ' ');
}

void AppendRegisters(std::string& line, const TraceRegisters& r) {
  // The longest text, with both counters at their negative limit, is 57 characters.
  char text[96];
  std::snprintf(text, sizeof text, "A:%02X X:%02X Y:%02X P:%02X SP:%02X CYC:%d INS:%d", r.a, r.x,
                r.y, r.p, r.sp, static_cast<int>(r.cycles), static_cast<int>(r.instructions));
  line += text;
}

}  // namespace

TraceRegisters RegistersOf(const Machine& m) {
  return {m.A, m.X, m.Y, m.P, m.SP, m.CycleCount, m.InstrCount};
}

std::string TraceWriter::Line(const Machine& m) const {
  const Disassembly d = Disassemble(m, m.PC, labels_);
  std::string line = HexAddress(m.PC) + "  ";
  // Measured from the actual length, so a PC of more than four digits shifts the later columns
  // without narrowing them.
  std::size_t column = line.size();
  line += d.Bytes();
  Pad(line, column + kTraceBytesWidth);
  line += "  ";
  column = line.size();
  line += d.Text();
  Pad(line, column + kTraceTextWidth);
  line += "  ";
  AppendRegisters(line, RegistersOf(m));
  return line;
}

std::string TraceWriter::IrqLine(const TraceRegisters& r) {
  std::string line = "IRQ";
  Pad(line, kTraceRegistersColumn);
  AppendRegisters(line, r);
  return line;
}

// The entry pushed three bytes and set I, which it found clear; the cycle count had
// just started over.
int32_t RunTraced(Machine& m, int32_t count, const TraceWriter& writer, const TraceSink& sink) {
  for (int32_t ran = 0; ran < count; ++ran) {
    if (m.EmuRunning != 1) return ran;
    sink(writer.Line(m));
    if (ObservedStep(m).interrupt) {
      TraceRegisters entry = RegistersOf(m);
      entry.p = static_cast<uint8_t>(m.P & ~FlagI);
      // The cast wraps within the byte: FE after the pushes was 01 before them.
      entry.sp = static_cast<uint8_t>(m.SP + 3);
      sink(TraceWriter::IrqLine(entry));
    }
  }
  return count;
}

bool RunFrameTraced(Machine& m, const TraceSink& sink, const TraceWriter& writer) {
  const int32_t budget = FrameAllowance(m);
  if (budget == 0) return false;
  // The count returned is ignored: the frame is finished even if the processor stopped early.
  RunTraced(m, budget, writer, sink);
  FinishFrame(m);
  return true;
}

}  // namespace brimtock
