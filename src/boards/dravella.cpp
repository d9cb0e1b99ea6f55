/*
 * Instantiates the processor for this board's bus and brings a machine to the board's start state.
 */
#include "boards/dravella.h"

#include "boards/controls.h"
#include "cpu/cpu.h"
#include "cpu/step.h"
#include "video/video.h"

namespace brimtock {

template struct Processor<DravellaBus>;

void StartDravella(Machine& m, const RomSet& roms, uint64_t seed) {
  const BoardDescription& d = kDravella;
  m.SetCurrentGame(d.name);
  m.StopRequested = 0;
  ReleaseAllKeys(m);
  m.DrawPlane = 1;
  m.ObjPictureBase = d.objPictureBase;
  m.ObjXBase = d.objXBase;
  m.ObjYBase = d.objYBase;
  m.PlayfieldBase = d.playfieldBase;
  m.AddrMask = d.addrMask;
  ClearScreen(m);
  m.Memory.fill(0);
  m.GfxRom.fill(0);
  m.MemoryWrites.MarkAll();
  PlaceRoms(m, d, roms);
  // Must follow PlaceRoms: four of these bytes lie at 0x38A8..0x38AF, inside the last program
  // image, which would otherwise overwrite them.
  StoreFixedBytes(m, d, DravellaWrite);
  DecodeCharset(m);
  BuildOpcodeTable(m, seed);
  ResetCpu(m);
}

}  // namespace brimtock
