/*
 * Runs the processor one instruction at a time and decides after each whether to stop. The public
 * calls choose a goal and a limit and hand them to Run, which tests limits, goals and breakpoints
 * between instructions and leaves the instruction itself to StepChecked. That one watches bus
 * accesses through an Observer and finds changes made outside the bus by comparing memory before
 * and after. frameLeft_ carries over from call to call, so single steps and whole frames draw on
 * the same instruction budget.
 */
#include "debug/debugger.h"

#include <algorithm>

#include "boards/bus.h"
#include "boards/run.h"

namespace brimtock {

namespace {

constexpr uint8_t kJsr = 0x20;
constexpr uint8_t kRts = 0x60;
constexpr uint8_t kRti = 0x40;

// The kinds are bits: Both is 3, so it matches Read (1) as well as Write (2).
bool Watches(const Watchpoint& w, Watch kind) {
  return w.enabled && (static_cast<uint8_t>(w.kind) & static_cast<uint8_t>(kind)) != 0;
}

// The cells of a range that exist, clipped to 0..65536.
std::pair<int32_t, int32_t> Cells(const Watchpoint& w) {
  // A range wholly outside memory comes back with first above last, such as 0x10005 and 0x10000,
  // so callers must test for that before using it.
  return {std::max(w.first, 0), std::min(w.last, 0x10000)};
}

}  // namespace

// Keeps the first watched access of a step.
class Debugger::Observer : public BusObserver {
 public:
  explicit Observer(const std::vector<Watchpoint>& watchpoints) : watchpoints_(watchpoints) {}
  void Read(Machine&, int32_t address, uint8_t value) override { Seen(address, value, false); }
  void Write(Machine&, int32_t address, uint8_t value) override { Seen(address, value, true); }
  bool hit = false;
  DebugStop stop;

 private:
  void Seen(int32_t address, uint8_t value, bool write) {
    if (hit) return;
    for (std::size_t i = 0; i < watchpoints_.size(); ++i) {
      const Watchpoint& w = watchpoints_[i];
      if (!Watches(w, write ? Watch::Write : Watch::Read)) continue;
      if (address < w.first || address > w.last) continue;
      hit = true;
      stop.reason = DebugStop::Reason::Watchpoint;
      stop.index = static_cast<int>(i);
      stop.address = address;
      stop.value = value;
      stop.write = write;
      return;
    }
  }
  // A reference, not a copy: the list must stay unchanged while the observer lives, and stop.index
  // refers to positions in it.
  const std::vector<Watchpoint>& watchpoints_;
};

// Matches disabled breakpoints too, so toggling one removes it rather than enabling it.
bool Debugger::ToggleBreakpoint(int32_t address) {
  const auto it = std::find_if(breakpoints.begin(), breakpoints.end(),
                               [&](const Breakpoint& b) { return b.address == address; });
  if (it != breakpoints.end()) {
    breakpoints.erase(it);
    return false;
  }
  breakpoints.push_back({address, true});
  return true;
}

bool Debugger::Checking() const {
  return std::any_of(breakpoints.begin(), breakpoints.end(),
                     [](const Breakpoint& b) { return b.enabled; }) ||
         std::any_of(watchpoints.begin(), watchpoints.end(),
                     [](const Watchpoint& w) { return w.enabled; });
}

int Debugger::BreakpointAt(int32_t pc) const {
  for (std::size_t i = 0; i < breakpoints.size(); ++i) {
    if (breakpoints[i].enabled && breakpoints[i].address == pc) return static_cast<int>(i);
  }
  return -1;
}

// The instruction counts against the frame it belongs to, so frames end after the same
// instructions as in the plain run, and a frame that ends is finished the same way.
bool Debugger::StepChecked(Machine& m, DebugStop& stop) {
  if (frameLeft_ == 0) frameLeft_ = FrameBudget(m);
  // Cells of the direct watchpoints as they were.
  const bool direct = std::any_of(watchpoints.begin(), watchpoints.end(),
                                  [](const Watchpoint& w) { return w.direct; });
  // One slot per watchpoint, so that indexes match; a slot left empty is skipped in the comparison
  // below.
  std::vector<std::vector<uint8_t>> before(direct ? watchpoints.size() : 0);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Watchpoint& w = watchpoints[i];
    if (!w.direct || !Watches(w, Watch::Write)) continue;
    const auto [first, last] = Cells(w);
    if (first <= last) before[i].assign(m.Memory.begin() + first, m.Memory.begin() + last + 1);
  }
  Observer observer(watchpoints);
  ObservedStep(m, &observer);
  ++stop.instructions;
  // The test for above 0 keeps the count from going negative when the budget was 0. The frame is
  // finished before any hit is reported, so a stop on its last instruction leaves no frame half
  // done.
  if (frameLeft_ > 0 && --frameLeft_ == 0) FinishFrame(m);
  // An access seen on the bus takes precedence over a direct change. The observer's stop replaces
  // the whole record, so the instruction count is saved around it.
  if (observer.hit) {
    const int32_t ran = stop.instructions;
    stop = observer.stop;
    stop.instructions = ran;
    return true;
  }
  // Only a changed value counts: a cell rewritten with the byte it already held does not stop the
  // run.
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].empty()) continue;
    const int32_t first = Cells(watchpoints[i]).first;
    for (std::size_t k = 0; k < before[i].size(); ++k) {
      const uint8_t now = m.Memory[first + k];
      if (now == before[i][k]) continue;
      stop.reason = DebugStop::Reason::Watchpoint;
      stop.index = static_cast<int>(i);
      stop.address = first + static_cast<int32_t>(k);
      stop.value = now;
      stop.write = true;
      stop.direct = true;
      return true;
    }
  }
  return false;
}

DebugStop Debugger::Run(Machine& m, int32_t limit, Goal goal, int32_t address, bool frame) {
  DebugStop stop;
  if (m.EmuRunning != 1) {
    stop.reason = DebugStop::Reason::NotRunning;
    return stop;
  }
  const uint8_t sp = m.SP;
  // A JSR takes three bytes: one at 0x0300 returns to 0x0303.
  const int32_t returnPc = WrapAdd(m.PC, 3);
  for (int32_t ran = 0;; ++ran) {
    if (frame && frameLeft_ == 0 && ran > 0) return stop;  // the frame is done
    // Tested before breakpoints, so Step, with its limit of 1, returns Done even when it lands on
    // one.
    if (!frame && ran == limit) {
      stop.reason = goal == Goal::None ? DebugStop::Reason::Done : DebugStop::Reason::Limit;
      return stop;
    }
    // Skipped before the first instruction; otherwise a run resumed at a breakpoint would never
    // leave it.
    if (ran > 0) {
      if (goal == Goal::Address && m.PC == address) return stop;
      if (const int b = BreakpointAt(m.PC); b >= 0) {
        stop.reason = DebugStop::Reason::Breakpoint;
        stop.index = b;
        stop.address = m.PC;
        return stop;
      }
    }
    // Read before the step, because PC has moved on by the time StepOut needs to know what ran.
    const uint8_t opcode = m.Memory[Cell(m.PC)];
    if (StepChecked(m, stop)) return stop;
    // The stack must match too: a recursive call can reach the same PC with a lower SP, before the
    // outer call has returned.
    if (goal == Goal::StepOver && m.PC == returnPc && m.SP == sp) return stop;
    // Starting at SP 0xFB, a nested call's RTS only restores 0xFB and does not count; the
    // subroutine's own RTS raises it to 0xFD.
    if (goal == Goal::StepOut && (opcode == kRts || opcode == kRti) && m.SP > sp) return stop;
    if (frame && FrameBudget(m) == 0) return stop;
  }
}

DebugStop Debugger::Step(Machine& m) { return Run(m, 1, Goal::None, 0, false); }

DebugStop Debugger::StepOver(Machine& m, int32_t limit) {
  if (m.Memory[Cell(m.PC)] != kJsr) return Step(m);
  return Run(m, limit, Goal::StepOver, 0, false);
}

DebugStop Debugger::StepOut(Machine& m, int32_t limit) {
  return Run(m, limit, Goal::StepOut, 0, false);
}

DebugStop Debugger::RunTo(Machine& m, int32_t address, int32_t limit) {
  return Run(m, limit, Goal::Address, address, false);
}

// As the plain RunFrame: nothing runs while a stop is requested or with no game; a
// processor that is not running lets the frame pass and finishes it.
DebugStop Debugger::RunFrame(Machine& m) {
  DebugStop stop;
  if (FrameAllowance(m) == 0) {
    stop.reason = DebugStop::Reason::NotRunning;
    return stop;
  }
  if (m.EmuRunning != 1) {
    // Drops what was left of a partly run frame, so the next one starts with a full budget.
    frameLeft_ = 0;
    FinishFrame(m);
    return stop;
  }
  // A frame already begun by single steps is continued, not restarted.
  if (frameLeft_ == 0) frameLeft_ = FrameBudget(m);
  return Run(m, 0, Goal::None, 0, true);
}

}  // namespace brimtock
