/*
 * Runs frames with their instructions written to a trace file, and decides where a failure is told
 * and whether it ends the program. Start takes the file over, Frame needs one held, and End lets
 * it go.
 */
#include "services/trace_command.h"

#include <cstdio>
#include <string_view>

#include "debug/trace.h"
#include "services/report.h"

namespace brimtock {

void TraceCommand::Fail(const TraceFile& file, bool toStandardError) {
  if (toStandardError) {
    std::fprintf(stderr, "brimtock: %s\n", file.Error().c_str());
    exitStatus_ = 1;
  } else {
    s_.host.ShowMessage(file.Error() + ".", kErrorTitle, MessageIcon::None);
  }
}

bool TraceCommand::Start(std::unique_ptr<TraceFile> file, int frames, bool commandLine) {
  if (!file->Writing()) {
    Fail(*file, commandLine);
    if (commandLine) s_.host.EndProgram();
    return false;
  }
  if (file_) End(false);  // a trace started while one runs replaces it
  file_ = std::move(file);
  fromCommandLine_ = commandLine;
  frames_ = frames;
  traced_ = 0;
  return true;
}

bool TraceCommand::Frame() {
  const bool ran = RunFrameTraced(s_.m, [this](std::string_view line) { file_->Write(line); });
  // Only frames that ran are counted, and with frames_ at 0 the counter is never reached, so the
  // trace has no limit. With 3, the third such frame is the last.
  const bool last = ran && frames_ > 0 && ++traced_ == frames_;
  if (!file_->Writing() || last) {
    const bool commandLine = fromCommandLine_;
    if ((!End(false) && commandLine) || last) s_.host.EndProgram();
  }
  return ran;
}

bool TraceCommand::End(bool programEnds) {
  // Moved out first, so Running() is already false when Fail shows its message.
  std::unique_ptr<TraceFile> file = std::move(file_);
  if (!file || file->Close()) return true;
  Fail(*file, fromCommandLine_ || programEnds);
  return false;
}

}  // namespace brimtock
