#include "services/frame.h"

#include <cstddef>
#include <memory>
#include <vector>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "cpu/cpu.h"
#include "services/crc32.h"

namespace brimtock {

const BoardDescription& DescriptionOf(Board game) {
  return game == Board::Dravella ? kDravella : kQuenmoor;
}

std::array<uint32_t, 6> RomDigests(const RomSet& roms) {
  std::array<uint32_t, 6> crc{};
  for (std::size_t i = 0; i < crc.size(); ++i) {
    const std::vector<uint8_t>& bytes = roms.images[i];
    crc[i] = Crc32(0, bytes);
  }
  return crc;
}

// The machine is made again in its own place: whoever holds it keeps a valid reference,
// and no part of it can be left out of the reset.
void PowerOn(Machine& m) {
  std::destroy_at(&m);
  std::construct_at(&m);
}

void StartBoard(Machine& m, Board game, const RomSet& roms, uint64_t seed) {
  m.RomCrc = RomDigests(roms);
  m.Memory.fill(0);
  m.MemoryWrites.MarkAll();
  m.EmuRunning = 0;
  if (game == Board::Dravella) {
    StartDravella(m, roms, seed);
  } else {
    StartQuenmoor(m, roms, seed);
  }
}

bool BeginRun(Machine& m, RomSource& saves, uint64_t seed) {
  ClearScreen(m);
  BuildOpcodeTable(m, seed);
  ResetCpu(m);
  if (const SaveFileLayout* save = SaveFileOf(m.CurrentBoard)) LoadSaveFile(m, *save, saves);
  if (FrameBudget(m) == 0) return false;
  m.EmuRunning = 1;
  return true;
}

void RunInstructions(Machine& m, int32_t count) {
  WithBus(m, [&]<typename B>(B) { Processor<B>::ExecuteMany(m, count); });
}

bool RunFrame(Machine& m) {
  const int32_t budget = FrameAllowance(m);
  if (budget == 0) return false;
  RunInstructions(m, budget);
  FinishFrame(m);
  return true;
}

}  // namespace brimtock
