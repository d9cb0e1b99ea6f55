// brimtock-run: a game run without a window for a number of frames, for ROM authors'
// tests and CI jobs. No display, no toolkit: the core and its services only.

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "frontends/run/headless_run.h"
#include "frontends/run/run_options.h"
#include "services/posix_file_system.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv, argv + argc);
  const brimtock::ParsedRunLine line = brimtock::ParseRunLine(arguments);
  if (line.exit) {
    std::fputs(line.out.c_str(), stdout);
    std::fputs(line.err.c_str(), stderr);
    return line.status;
  }
  // ROM files are looked for first beside the program, as the window looks for them.
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  brimtock::PosixFileSystem files;
  return brimtock::RunHeadless(line.options, files, folder, stdout, stderr);
}
