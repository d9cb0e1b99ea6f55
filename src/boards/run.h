#pragma once
// What every run of a frame on the current board shares, whoever drives it (the plain
// frame, the traced one, the debugger's): how many instructions it may run, and how it
// ends.

#include <cstdint>

#include "boards/bus.h"
#include "boards/controls.h"
#include "machine.h"
#include "video/video.h"

namespace brimtock {

// No frame begins while a stop is requested: the request is seen at frame boundaries.
inline bool FrameMayBegin(const Machine& m) { return m.StopRequested == 0; }

// No frame runs while a stop is requested or with no game started: 0 then, otherwise the
// board's instructions per frame.
inline int32_t FrameAllowance(const Machine& m) { return FrameMayBegin(m) ? FrameBudget(m) : 0; }

// The frame under the current board's tile rule (Offset64 with no game started).
inline void RenderFrame(Machine& m) {
  const BoardDescription* d = BoardOf(m.CurrentBoard);
  RenderFrame(m, d ? d->tileRule : TileRule::Offset64);
}

// The end of a frame: the render into Screen and the key latches of released controls
// cleared.
inline void FinishFrame(Machine& m) {
  RenderFrame(m);
  ClearKeyLatches(m);
}

}  // namespace brimtock
