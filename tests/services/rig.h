#pragma once
// Both boards' ROM sets in a temporary directory, each with a three-instruction
// program, and a scripted host pointing at them.
//
// Dravella, from 0x2000:  SEI / loop: INC $0200 / JMP loop
// Quenmoor, from 0x4000:  SEI / loop: INC $0300 / JMP loop

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "scripted_host.h"
#include "services/session.h"
#include "temp_dir.h"

namespace brimtock::testing {

struct Rig {
  TempDir dir;
  Machine m;
  ScriptedHost host{m};
  Session& s = host.session;

  Rig() {
    host.executableDirectory = dir.path();
    WriteBlankRoms(dir, kDravella);
    WriteBlankRoms(dir, kQuenmoor);
    WriteProgram("136001.307", 2048, {0x78, 0xEE, 0x00, 0x02, 0x4C, 0x01, 0x20}, "136001.310",
                 0x7FC, 0x2000);
    WriteProgram("136013.104", 4096, {0x78, 0xEE, 0x00, 0x03, 0x4C, 0x01, 0x40}, "136013.101",
                 0xFFC, 0x4000);
  }

  // The code at the start of one image, and the reset vector in another.
  void WriteProgram(const char* codeFile, std::size_t size, const std::vector<uint8_t>& code,
                    const char* vectorFile, std::size_t vectorOffset, uint16_t start) {
    std::vector<uint8_t> image(size, 0);
    std::copy(code.begin(), code.end(), image.begin());
    dir.Write(codeFile, image);
    std::vector<uint8_t> vectors(size, 0);
    vectors[vectorOffset] = start & 0xFF;
    vectors[vectorOffset + 1] = start >> 8;
    dir.Write(vectorFile, vectors);
  }
};

// Command actions for scripts.
inline void StartDravellaNow(Session& s) { StartGame(s, Board::Dravella); }
inline void StartQuenmoorNow(Session& s) { StartGame(s, Board::Quenmoor); }

}  // namespace brimtock::testing
