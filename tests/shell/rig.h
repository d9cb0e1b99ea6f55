#pragma once
// Both boards' ROM sets in a temporary directory, each with a three-instruction
// program, and a scripted host pointing at them.
//
// Dravella, from 0x2000:  SEI / loop: INC $0200 / JMP loop
// Quenmoor, from 0x4000:  SEI / loop: INC $0300 / JMP loop

#include <cstdint>
#include <vector>

#include "scripted_host.h"
#include "shell/commands.h"
#include "temp_dir.h"

namespace brimtock::testing {

struct Rig {
  TempDir dir;
  Machine m;
  ScriptedHost host{m};

  Rig() {
    host.executableDirectory = dir.path();
    WriteBlankRoms(dir, kDravellaRomNames);
    WriteBlankRoms(dir, kQuenmoorRomNames);
    std::vector<uint8_t> dravella(2048, 0);
    const uint8_t dravellaCode[] = {0x78, 0xEE, 0x00, 0x02, 0x4C, 0x01, 0x20};
    std::copy(std::begin(dravellaCode), std::end(dravellaCode), dravella.begin());
    dir.Write("136001.307", dravella);
    std::vector<uint8_t> dravellaVectors(2048, 0);
    dravellaVectors[0x7FC] = 0x00;
    dravellaVectors[0x7FD] = 0x20;
    dir.Write("136001.310", dravellaVectors);
    std::vector<uint8_t> quenmoor(4096, 0);
    const uint8_t quenmoorCode[] = {0x78, 0xEE, 0x00, 0x03, 0x4C, 0x01, 0x40};
    std::copy(std::begin(quenmoorCode), std::end(quenmoorCode), quenmoor.begin());
    dir.Write("136013.104", quenmoor);
    std::vector<uint8_t> quenmoorVectors(4096, 0);
    quenmoorVectors[0xFFC] = 0x00;
    quenmoorVectors[0xFFD] = 0x40;
    dir.Write("136013.101", quenmoorVectors);
  }
};

// Command actions for scripts.
inline void StartDravellaNow(Machine& m) { StartGame(m, Game::Dravella); }
inline void StartQuenmoorNow(Machine& m) { StartGame(m, Game::Quenmoor); }
inline void EscapeNow(Machine& m) { KeyDown(m, vk::kEscape); }

}  // namespace brimtock::testing
