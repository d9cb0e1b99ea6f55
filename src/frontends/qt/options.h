#pragma once
// The program's command line.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "services/frame.h"

namespace brimtock {

struct Options {
  std::optional<Board> game;     // started at once
  std::optional<uint64_t> seed;  // of the random byte, for every start and Reset
  QString record;                // input recording written while the game runs
  QString playback;              // input recording played back
  bool fullSpeed = false;
  QStringList romPaths;  // folders searched for ROM files after the executable's, in order
  bool verify = false;   // check the ROM set(s) and print what was found; no window
  QString trace;         // a line per executed instruction of GAME into this file
  int traceFrames = 0;   // the trace, and the program, end after this many frames; 0: never
};

// What the command line asks for: a run with these options, or text to print and an
// exit status (--help and --version: standard output, status 0; a bad command line:
// a one-line error and the usage on standard error, status 2).
struct ParsedCommandLine {
  Options options;
  bool exit = false;
  int status = 0;
  QString out, err;
};

// arguments as QCoreApplication::arguments() gives them, the program's name first.
// Needs no application object and no display.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace brimtock
