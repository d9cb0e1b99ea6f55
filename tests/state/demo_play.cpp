/*
 * Plays the demo games without a user, so that two runs can be compared frame by frame or field by
 * field. A machine from StartDemo goes to Play, which for each frame sets the scripted controls,
 * runs the frame and takes its digest. The script depends only on the frame number, so a run split
 * over several calls must carry its numbering on.
 */
#include "demo_play.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "boards/controls.h"

namespace brimtock::testing {

RomSet DemoRoms(Board game) {
  MemoryRomSource source;
  for (const RomImage& rom : DescriptionOf(game).roms) {
    const std::filesystem::path file = std::filesystem::path(BRIMTOCK_DEMO_DIR) / rom.name;
    std::ifstream in(file, std::ios::binary);
    // A missing file is a non-fatal failure, because ASSERT cannot be used in a function that
    // returns a value; the loop goes on and names each missing image.
    EXPECT_TRUE(in) << "no demo image " << file;
    source.Add(rom.name, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  }
  RomSet roms = LoadGame(game, source);
  EXPECT_TRUE(roms.ok());
  return roms;
}

std::unique_ptr<Machine> StartDemo(Board game, uint64_t seed) {
  auto m = std::make_unique<Machine>();
  StartBoard(*m, game, DemoRoms(game), seed);
  MemoryRomSource noSaves;
  EXPECT_TRUE(BeginRun(*m, noSaves, seed));
  return m;
}

void ScriptedControls(Machine& m, Board game, int frame) {
  const bool dravella = game == Board::Dravella;
  const Control start = dravella ? Control::One : Control::Right;
  const Control fire = dravella ? Control::Ctrl : Control::Up;
  if (frame == 20) SetControl(m, start, true);
  if (frame == 23) SetControl(m, start, false);
  if (frame < 40) return;
  // Sweeps of 90 frames each way, with a pause of 10 between them.
  const int sweep = (frame - 40) % 200;
  SetControl(m, Control::Left, sweep < 90);
  SetControl(m, Control::Right, sweep >= 100 && sweep < 190);
  // Held for one frame and released on the next: pressed at 45, released at 46, pressed again at
  // 60.
  SetControl(m, fire, frame % 15 == 0);
}

uint64_t FrameDigest(const Machine& m) {
  const auto screen = ::crc32(0, m.Screen.pixels.data(), m.Screen.pixels.size());
  const auto memory = ::crc32(0, m.Memory.data(), m.Memory.size());
  // The cast comes before the shift, so the screen's CRC fills the upper 32 bits and the memory's
  // the lower.
  return static_cast<uint64_t>(screen) << 32 | memory;
}

std::vector<uint64_t> Play(Machine& m, Board game, int from, int to, bool controls) {
  std::vector<uint64_t> digests;
  for (int frame = from; frame < to; ++frame) {
    if (controls) ScriptedControls(m, game, frame);
    if (!RunFrame(m)) {
      ADD_FAILURE() << "frame " << frame << " did not run";
      // The digests returned are then fewer than to - from.
      break;
    }
    digests.push_back(FrameDigest(m));
  }
  return digests;
}

void ExpectSameMachine(const Machine& a, const Machine& b) {
// EXPECT does not stop at a mismatch, so one run reports every field that differs, by name.
#define SAME(field) EXPECT_EQ(a.field, b.field) << #field
  SAME(A);
  SAME(X);
  SAME(Y);
  SAME(SP);
  SAME(P);
  SAME(PC);
  SAME(Opcode);
  SAME(EffAddr);
  SAME(PtrAddr);
  SAME(ZpPtr);
  SAME(AddrMask);
  SAME(CycleCount);
  SAME(InstrCount);
  SAME(Rng.State());
  SAME(EmuRunning);
  SAME(StopRequested);
  SAME(KeyCtrl);
  SAME(KeyLeft);
  SAME(KeyUp);
  SAME(KeyRight);
  SAME(KeyDown);
  SAME(Key1);
  SAME(Key3);
  SAME(KeysHeld);
  SAME(DrawPlane);
  SAME(PlayfieldBase);
  SAME(ObjPictureBase);
  SAME(ObjXBase);
  SAME(ObjYBase);
  SAME(WholeFrameDue);
  SAME(CurrentGame);
  SAME(CurrentBoard);
  SAME(RomCrc);
#undef SAME
  // Large arrays: one expectation each, without printing them.
  EXPECT_TRUE(a.OpcodeCycles == b.OpcodeCycles) << "OpcodeCycles";
  EXPECT_TRUE(a.Memory == b.Memory) << "Memory";
  EXPECT_TRUE(a.GfxRom == b.GfxRom) << "GfxRom";
  EXPECT_TRUE(a.CharPixels == b.CharPixels) << "CharPixels";
  EXPECT_TRUE(a.FrameBuffer.cells == b.FrameBuffer.cells) << "FrameBuffer";
  EXPECT_TRUE(a.Screen.pixels == b.Screen.pixels) << "Screen.pixels";
}

}  // namespace brimtock::testing
