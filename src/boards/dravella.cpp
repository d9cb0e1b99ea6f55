#include "boards/dravella.h"

#include <array>

#include "boards/rom_list.h"
#include "cpu/cpu.h"
#include "shell/keys.h"
#include "video/video.h"

namespace brimtock {

namespace {

// Loaded in this order; each image is 2,048 bytes.
constexpr std::array<RomFile, 6> kDravellaRoms = {{
    {"136001.211", RomTarget::Gfx, 0x0000},  // character bit plane 0
    {"136001.212", RomTarget::Gfx, 0x0800},  // character bit plane 1
    {"136001.307", RomTarget::Cpu, 0x2000},
    {"136001.308", RomTarget::Cpu, 0x2800},
    {"136001.309", RomTarget::Cpu, 0x3000},
    {"136001.310", RomTarget::Cpu, 0x3800},
}};

constexpr uint8_t kNop = 0xEA;
// Cells of the last program image that the board start overwrites with NOPs.
constexpr std::array<uint32_t, 4> kNopPatches = {0x38A8, 0x38A9, 0x38AE, 0x38AF};
constexpr uint32_t kStatusCell = 0x0C00;  // holds 0x60 until the game writes there
constexpr uint8_t kStatusValue = 0x60;

}  // namespace

void StartDravella(Machine& m) {
  m.SetCurrentGame(kDravellaName);
  m.StopRequested = 0;
  ReleaseAllKeys(m);
  m.DrawPlane = 1;
  m.ObjPictureBase = 0x07C0;
  m.ObjXBase = 0x07D0;
  m.ObjYBase = 0x07E0;
  m.PlayfieldBase = 0x0400;
  m.AddrMask = 0x3FFF;
  m.host->ClearScreen();
  m.Memory.fill(0);
  m.GfxRom.fill(0);
  LoadRomList(m, kDravellaRoms);
  m.Memory[kStatusCell] = kStatusValue;
  for (uint32_t cell : kNopPatches) m.Memory[cell] = kNop;
  WriteByte(m, 0x0800, 0);
  WriteByte(m, 0x0801, 0);
  DecodeCharset(m);
  BuildOpcodeTable(m);
  ResetCpu(m);
}

}  // namespace brimtock
