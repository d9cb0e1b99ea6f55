// The self-checking 6502 program (asm/selfcheck.s) on the Quenmoor bus: subroutines,
// loops, the stack, decimal arithmetic, BRK and the periodic interrupt, judged by the
// program itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "boards/board.h"
#include "boards/quenmoor.h"
#include "cpu/cpu.h"
#include "cpu_fixture.h"
#include "machine.h"

namespace brimtock {
namespace {

constexpr int32_t kExpectTable = 0x7F00;
constexpr int32_t kResult = 0x0300;
constexpr uint8_t kPass = 0xA5;
constexpr int kChecks = 15;

// The first program image of the board: the program fills all four from there.
int32_t ProgramStart(const BoardDescription& board) {
  for (const RomImage& image : board.roms) {
    if (image.target == RomTarget::Cpu) return image.offset;
  }
  return -1;
}

std::unique_ptr<Machine> LoadSelfCheck() {
  std::ifstream file(BRIMTOCK_SELFCHECK_ROM, std::ios::binary);
  const std::vector<char> rom((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(rom.size(), 0x4000u) << BRIMTOCK_SELFCHECK_ROM;
  auto m = testing::MakeMachine(testing::On::Quenmoor);
  const int32_t start = ProgramStart(kQuenmoor);
  for (size_t i = 0; i < rom.size() && i < 0x4000; ++i)
    m->Memory[start + i] = static_cast<uint8_t>(rom[i]);
  ResetCpu(*m);
  return m;
}

// Runs until the program reports, or gives up after far more than it needs.
uint8_t RunToResult(Machine& m) {
  for (int i = 0; i < 3'000'000 && m.Memory[kResult] == 0; ++i) ExecuteOne(m);
  return m.Memory[kResult];
}

TEST(SelfCheck, EveryCheckPasses) {
  auto m = LoadSelfCheck();
  EXPECT_EQ(RunToResult(*m), kPass);
  EXPECT_GE(m->Memory[0x00], 3);  // interrupts taken
  EXPECT_EQ(m->Memory[0x01], 1);  // BRKs taken
}

// Spoiling one expected value makes exactly that check report its number.
TEST(SelfCheck, EachCheckReportsItsOwnFailure) {
  for (int check = 1; check <= kChecks; ++check) {
    auto m = LoadSelfCheck();
    m->Memory[kExpectTable + check - 1] ^= 0xFF;
    EXPECT_EQ(RunToResult(*m), check);
  }
}

}  // namespace
}  // namespace brimtock
