#pragma once
// The instruction trace of a game's run, to a file: --trace FILE from the command line
// (for a number of frames, or until the program ends), or the debugger's Trace to File.
// While a trace runs it stands in for every frame, running it instruction by
// instruction with a line for each.
//
// Nothing is ever cut short without a word: a file that cannot be written is one line
// on standard error and exit status 1 for a command-line trace or when the program ends,
// and a box otherwise.

#include <memory>

#include "services/session.h"
#include "services/trace_file.h"

namespace brimtock {

class TraceCommand {
 public:
  explicit TraceCommand(Session& s) : s_(s) {}

  bool Running() const { return file_ != nullptr; }
  // Starts tracing into file, replacing a trace that runs; false when the file cannot be
  // written (a command-line trace then ends the program). With frames > 0 the program
  // ends after that many frames, its trace complete.
  bool Start(std::unique_ptr<TraceFile> file, int frames, bool commandLine);
  // A frame run with its trace; whether it ran (see RunFrameTraced). A write that fails
  // ends the trace at once, and a command-line run with it.
  bool Frame();
  // Closes the trace; false when any of it could not be written.
  bool End(bool programEnds);
  // What the program's exit status is to be: 1 once a trace has failed where standard
  // error said so.
  int ExitStatus() const { return exitStatus_; }

 private:
  void Fail(const TraceFile& file, bool toStandardError);

  Session& s_;
  std::unique_ptr<TraceFile> file_;
  int frames_ = 0, traced_ = 0;
  bool fromCommandLine_ = false;
  int exitStatus_ = 0;
};

}  // namespace brimtock
