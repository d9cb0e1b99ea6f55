// A batch of instructions (RunInstructions, the frame's loop) against the same
// instructions run one at a time (ExecuteOne, the window's pump and the debugger): after
// every batch both machines hold the same registers, counters, cells and random draws,
// and each has marked the pages of memory it wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "asm/program.h"
#include "boards/bus.h"
#include "cpu_fixture.h"
#include "machine.h"
#include "services/frame.h"

namespace brimtock {
namespace {

// Batch lengths cycled through, so batches end at every phase of the random byte's
// eighth instruction and of the interrupt interval.
constexpr std::array<int32_t, 7> kBatches = {1, 2, 7, 64, 1000, 333, 5000};

// The first cell or register in which the two machines differ; empty when none does.
std::string Difference(const Machine& batch, const Machine& single) {
  struct Field {
    const char* name;
    int64_t batch, single;
  };
  const Field fields[] = {
      {"A", batch.A, single.A},
      {"X", batch.X, single.X},
      {"Y", batch.Y, single.Y},
      {"SP", batch.SP, single.SP},
      {"P", batch.P, single.P},
      {"PC", batch.PC, single.PC},
      {"Opcode", batch.Opcode, single.Opcode},
      {"EffAddr", batch.EffAddr, single.EffAddr},
      {"PtrAddr", batch.PtrAddr, single.PtrAddr},
      {"ZpPtr", batch.ZpPtr, single.ZpPtr},
      {"CycleCount", batch.CycleCount, single.CycleCount},
      {"InstrCount", batch.InstrCount, single.InstrCount},
      {"EmuRunning", batch.EmuRunning, single.EmuRunning},
      {"random generator", static_cast<int64_t>(batch.Rng.State()),
       static_cast<int64_t>(single.Rng.State())},
  };
  for (const Field& f : fields) {
    if (f.batch != f.single) {
      return std::string(f.name) + " " + std::to_string(f.batch) + " against " +
             std::to_string(f.single);
    }
  }
  for (size_t i = 0; i < batch.Memory.size(); ++i) {
    if (batch.Memory[i] != single.Memory[i]) {
      return "cell " + std::to_string(i) + ": " + std::to_string(batch.Memory[i]) + " against " +
             std::to_string(single.Memory[i]);
    }
  }
  return {};
}

// The first cell the run changed in a page it did not mark as written (Machine::MemoryWrites),
// against Memory as it was before; empty when there is none.
// Each unmarked page is compared whole first, as most pages of a short batch are unmarked.
std::string UnmarkedChange(const std::array<uint8_t, 65537>& before, const Machine& m) {
  constexpr uint32_t kPage = MemoryWriteMarks::kPageCells;
  for (uint32_t first = 0; first < before.size(); first += kPage) {
    if (m.MemoryWrites.Marked(first)) continue;
    const uint32_t end = std::min<uint32_t>(first + kPage, before.size());
    if (std::memcmp(&before[first], &m.Memory[first], end - first) == 0) continue;
    for (uint32_t i = first; i < end; ++i) {
      if (before[i] != m.Memory[i] && !m.MemoryWrites.Marked(i))
        return "cell " + std::to_string(i) + " changed in a page not marked as written";
    }
  }
  return {};
}

struct Counts {
  int interrupts = 0;  // interrupt entries seen in the single steps
  int intervalRestarts = 0;
};

// Runs total instructions on both machines, batch by batch, comparing after each, and
// checking that each marked the pages of the cells it changed; between batches,
// prepare(m) does the same to both. Stops at the first difference.
template <typename Prepare>
Counts RunBoth(Machine& batch, Machine& single, int64_t total, Prepare prepare) {
  Counts counts;
  int64_t ran = 0;
  for (size_t n = 0; ran < total; ++n) {
    prepare(batch);
    prepare(single);
    const std::array<uint8_t, 65537> before = batch.Memory;
    batch.MemoryWrites.Clear();
    single.MemoryWrites.Clear();
    const int32_t length = kBatches[n % kBatches.size()];
    RunInstructions(batch, length);
    for (int32_t i = 0; i < length; ++i) {
      const int32_t cycles = single.CycleCount;
      const uint8_t sp = single.SP;
      const bool masked = (single.P & FlagI) != 0;
      ExecuteOne(single);
      if (single.CycleCount < cycles) {
        ++counts.intervalRestarts;
        if (!masked && static_cast<uint8_t>(sp - 3) == single.SP && (single.P & FlagI)) {
          ++counts.interrupts;
        }
      }
    }
    ran += length;
    std::string difference = Difference(batch, single);
    if (difference.empty()) difference = UnmarkedChange(before, batch);
    if (difference.empty()) difference = UnmarkedChange(before, single);
    if (!difference.empty()) {
      ADD_FAILURE() << "after " << ran << " instructions: " << difference;
      break;
    }
  }
  return counts;
}

struct ProgramCase {
  const char* description;
  Board board;
  const char* path;
  int64_t instructions;
};

const ProgramCase kPrograms[] = {
    {"self-check on Quenmoor", Board::Quenmoor, BRIMTOCK_SELFCHECK_ROM, 400'000},
    {"processor benchmark on Dravella", Board::Dravella, BRIMTOCK_BENCH_CPU_DRAVELLA, 200'000},
    {"processor benchmark on Quenmoor", Board::Quenmoor, BRIMTOCK_BENCH_CPU_QUENMOOR, 200'000},
    {"frame benchmark on Dravella", Board::Dravella, BRIMTOCK_BENCH_FRAME_DRAVELLA, 200'000},
    {"frame benchmark on Quenmoor", Board::Quenmoor, BRIMTOCK_BENCH_FRAME_QUENMOOR, 200'000},
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.description; }

class BatchProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(BatchProgram, BatchesEqualSingleSteps) {
  const ProgramCase& c = GetParam();
  auto batch = std::make_unique<Machine>();
  auto single = std::make_unique<Machine>();
  ASSERT_EQ(bench::StartProgram(*batch, c.board, c.path), "");
  ASSERT_EQ(bench::StartProgram(*single, c.board, c.path), "");
  RunBoth(*batch, *single, c.instructions, [](Machine&) {});
}

INSTANTIATE_TEST_SUITE_P(Programs, BatchProgram, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) {
                           return testing::CaseName(info.param.description);
                         });

// Random bytes everywhere, program and vectors included, on each board; I is cleared
// before every batch so the interrupt keeps firing.
class BatchRandomMemory : public ::testing::TestWithParam<testing::On> {};

TEST_P(BatchRandomMemory, BatchesEqualSingleSteps) {
  auto batch = testing::MakeMachine(GetParam());
  auto single = testing::MakeMachine(GetParam());
  std::mt19937 bytes(20);
  for (size_t i = 0; i < batch->Memory.size(); ++i) {
    batch->Memory[i] = single->Memory[i] = static_cast<uint8_t>(bytes());
  }
  const Counts counts =
      RunBoth(*batch, *single, 300'000, [](Machine& m) { m.P &= static_cast<uint8_t>(~FlagI); });
  EXPECT_GT(counts.interrupts, 0);
}

INSTANTIATE_TEST_SUITE_P(Boards, BatchRandomMemory,
                         ::testing::Values(testing::On::Dravella, testing::On::Quenmoor),
                         [](const auto& info) {
                           return info.param == testing::On::Dravella ? "Dravella" : "Quenmoor";
                         });

// A Dravella loop that writes 0x1800 every 2048th lap, after the interrupt has been
// taken once: CLI; loop: INC $10; BNE loop; INC $11; LDA $11; AND #7; BNE loop;
// STA $1800; BRA loop. The handler is a bare RTI.
TEST(Batch, DravellaIntervalRestartEqualsSingleSteps) {
  auto batch = testing::MakeMachine(testing::On::Dravella, 0x0400);
  auto single = testing::MakeMachine(testing::On::Dravella, 0x0400);
  for (Machine* m : {batch.get(), single.get()}) {
    testing::Poke(*m, 0x0400,
                  {0x58, 0xE6, 0x10, 0xD0, 0xFC, 0xE6, 0x11, 0xA5, 0x11, 0x29, 0x07, 0xD0, 0xF4,
                   0x8D, 0x00, 0x18, 0x80, 0xEF});
    testing::Poke(*m, 0x0500, {0x40});
    testing::Poke(*m, 0x3FFE, {0x00, 0x05});
  }
  const Counts counts = RunBoth(*batch, *single, 400'000, [](Machine&) {});
  EXPECT_GT(counts.interrupts, 0);
  EXPECT_GT(counts.intervalRestarts, counts.interrupts);
}

// A stopped processor runs nothing, in a batch as in a single step.
TEST(Batch, DoesNothingUnlessRunning) {
  auto m = testing::MakeMachine(testing::On::Quenmoor);
  testing::Poke(*m, 0x0400, {0xE8, 0xE8, 0xE8});  // INX x3
  m->EmuRunning = 0;
  RunInstructions(*m, 3);
  EXPECT_EQ(m->X, 0);
  EXPECT_EQ(m->PC, 0x0400);
  EXPECT_EQ(m->InstrCount, 0);
}

}  // namespace
}  // namespace brimtock
