#include "boards/quenmoor.h"

#include "boards/controls.h"
#include "cpu/cpu.h"
#include "cpu/step.h"
#include "video/video.h"

namespace brimtock {

template struct Processor<QuenmoorBus>;

// DrawPlane is left as it is, and GfxRom is not cleared: a short graphics file
// leaves what the previous board start loaded. Both planes and the screen go black.
void StartQuenmoor(Machine& m, const RomSet& roms, uint64_t seed) {
  const BoardDescription& d = kQuenmoor;
  m.SetCurrentGame(d.name);
  m.ObjPictureBase = d.objPictureBase;
  m.ObjXBase = d.objXBase;
  m.ObjYBase = d.objYBase;
  m.PlayfieldBase = d.playfieldBase;
  m.AddrMask = d.addrMask;
  m.Memory.fill(0);
  m.MemoryWrites.MarkAll();
  m.FrameBuffer.cells.fill(0);
  m.PlaneWrites.MarkAll();
  ClearScreen(m);
  PlaceRoms(m, d, roms);
  m.StopRequested = 0;
  ReleaseAllKeys(m);
  StoreFixedBytes(m, d, QuenmoorWrite);
  DecodeCharset(m);
  BuildOpcodeTable(m, seed);
  ResetCpu(m);
}

}  // namespace brimtock
