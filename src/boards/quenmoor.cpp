#include "boards/quenmoor.h"

#include <array>

#include "boards/rom_list.h"
#include "cpu/cpu.h"
#include "shell/keys.h"
#include "video/video.h"

namespace brimtock {

namespace {

// Loaded in this order: two 2,048-byte character planes, four 4,096-byte program images.
constexpr std::array<RomFile, 6> kQuenmoorRoms = {{
    {"136013.106", RomTarget::Gfx, 0x0000},  // character bit plane 0
    {"136013.107", RomTarget::Gfx, 0x0800},  // character bit plane 1
    {"136013.104", RomTarget::Cpu, 0x4000},
    {"136013.103", RomTarget::Cpu, 0x5000},
    {"136013.102", RomTarget::Cpu, 0x6000},
    {"136013.101", RomTarget::Cpu, 0x7000},
}};

// Both planes and the whole screen go black.
void ClearPicture(Machine& m) {
  constexpr int kSize = FrameBufferPlanes::kSize;
  m.FrameBuffer.cells.fill(0);
  for (int x = 0; x < kSize; ++x) {
    for (int y = 0; y < kSize; ++y) m.host->SetScreenPixel(x, y, ScreenPalette[0]);
  }
}

}  // namespace

// DrawPlane is left as it is, and GfxRom is not cleared: a short graphics file
// leaves what the previous board start loaded.
void StartQuenmoor(Machine& m) {
  m.SetCurrentGame(kQuenmoorName);
  m.ObjPictureBase = 0x13C0;
  m.ObjXBase = 0x13D0;
  m.ObjYBase = 0x13E0;
  m.PlayfieldBase = 0x1000;
  m.AddrMask = 0x7FFF;
  m.Memory.fill(0);
  ClearPicture(m);
  LoadRomList(m, kQuenmoorRoms);
  m.StopRequested = 0;
  ReleaseAllKeys(m);
  WriteByte(m, 0x0408, 4);
  WriteByte(m, 0x0808, 4);
  DecodeCharset(m);
  BuildOpcodeTable(m);
  ResetCpu(m);
}

}  // namespace brimtock
