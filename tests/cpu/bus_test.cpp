// The processor's bus on each board: what a read returns and what a write leaves in
// Memory, for the special addresses, the mirrors and addresses beyond 64K.

#include <gtest/gtest.h>

#include <cstdint>

#include "cpu/cpu.h"
#include "cpu_fixture.h"

namespace brimtock {
namespace {

using testing::MakeMachine;
using testing::On;

// Drives ReadByte and WriteByte through tables of cases, each on a machine of its own, so a value
// one access leaves in memory can't reach the next case. A read case fills memory with a pattern,
// plants a marker in one cell, sets the keys and compares the byte returned. A write case compares
// the whole of memory with a copy taken before the write. Two further tests cover effects that
// outlast one access: port values kept in their cells, and the restart of the cycle count.
enum Keys : uint8_t { Up = 1, Down = 2, Left = 4, Right = 8, Ctrl = 16, One = 32, Three = 64 };

// Sets all seven keys from the mask, so a key left out is released and Press(m, 0) lets go of
// everything.
void Press(Machine& m, uint8_t keys) {
  m.KeyUp = (keys & Up) != 0;
  m.KeyDown = (keys & Down) != 0;
  m.KeyLeft = (keys & Left) != 0;
  m.KeyRight = (keys & Right) != 0;
  m.KeyCtrl = (keys & Ctrl) != 0;
  m.Key1 = (keys & One) != 0;
  m.Key3 = (keys & Three) != 0;
}

// Memory holds cell i = i & 0xFF ^ 0x5A before the read, except `cell`, which holds 0x33.
struct ReadCase {
  const char* name;
  On board;
  // An OR of Keys, whose bits are not the port's: Left is 4 here, yet it clears bit 6 at
  // Dravella's 0x0C03.
  uint8_t keys;
  int32_t address;
  // Where the marker is planted: the address after the board's mapping, so Dravella's 0xFFFF pairs
  // with 0x3FFF.
  int32_t cell;
  // 0x33 shows that plain memory answered; another value comes from the board itself.
  uint8_t value;
};

// Dravella's ports clear a bit for a held key, Quenmoor's set one: 1 with ctrl gives 0xFA, bits 0
// and 2 low, while up with left gives 0x0A, bits 1 and 3 high. Ports answer at their exact address
// only, so 0x4C03 and 0x12010 return the cell despite held keys.
const ReadCase kReads[] = {
    {"no board reads 0", On::NoBoard, 0, 0x0010, 0x0010, 0x00},
    {"no board reads 0 at a port", On::NoBoard, Left, 0x0C03, 0x0C03, 0x00},
    {"Dravella plain cell", On::Dravella, 0, 0x0010, 0x0010, 0x33},
    {"Dravella mirror of the top", On::Dravella, 0, 0xFFFF, 0x3FFF, 0x33},
    {"Dravella beyond 64K", On::Dravella, 0, 0x10010, 0x0010, 0x33},
    {"Dravella negative address", On::Dravella, 0, -1, 0x3FFF, 0x33},
    {"Dravella buttons idle", On::Dravella, 0, 0x0C01, 0x0C01, 0xFF},
    {"Dravella buttons 1 and ctrl", On::Dravella, One | Ctrl, 0x0C01, 0x0C01, 0xFA},
    {"Dravella button 3 reads bit 6 low", On::Dravella, Three, 0x0C01, 0x0C01, 0xBF},
    {"Dravella all buttons", On::Dravella, Three | One | Ctrl, 0x0C01, 0x0C01, 0xBA},
    {"Dravella joystick idle", On::Dravella, 0, 0x0C03, 0x0C03, 0xFF},
    {"Dravella joystick up right", On::Dravella, Up | Right, 0x0C03, 0x0C03, 0x6F},
    {"Dravella joystick down left", On::Dravella, Down | Left, 0x0C03, 0x0C03, 0x9F},
    {"Dravella port mirror is not composed", On::Dravella, Left, 0x4C03, 0x0C03, 0x33},
    {"Quenmoor plain cell", On::Quenmoor, 0, 0x7FFF, 0x7FFF, 0x33},
    {"Quenmoor top cell", On::Quenmoor, 0, 0xFFFF, 0xFFFF, 0x33},
    {"Quenmoor cell 0x10000", On::Quenmoor, 0, 0x10000, 0x10000, 0x33},
    {"Quenmoor beyond 64K wraps to 16 bits", On::Quenmoor, 0, 0x100FE, 0x00FE, 0x33},
    {"Quenmoor negative address", On::Quenmoor, 0, -2, 0xFFFE, 0x33},
    {"Quenmoor 2000 reads 0", On::Quenmoor, 0, 0x2000, 0x2000, 0x00},
    {"Quenmoor 2001 reads 0", On::Quenmoor, 0, 0x2001, 0x2001, 0x00},
    {"Quenmoor 040A reads 0", On::Quenmoor, 0, 0x040A, 0x040A, 0x00},
    {"Quenmoor 080A reads 0", On::Quenmoor, 0, 0x080A, 0x080A, 0x00},
    {"Quenmoor joystick idle", On::Quenmoor, 0, 0x2010, 0x2010, 0x00},
    {"Quenmoor joystick up left", On::Quenmoor, Up | Left, 0x2010, 0x2010, 0x0A},
    {"Quenmoor joystick down right at 2011", On::Quenmoor, Down | Right, 0x2011, 0x2011, 0x05},
    {"Quenmoor beside the zero cells is plain", On::Quenmoor, 0, 0x2002, 0x2002, 0x33},
    {"Quenmoor every decoded bit but no special cell", On::Quenmoor, Left, 0x2C1B, 0x2C1B, 0x33},
    {"Quenmoor zero page cell 0x0B is plain", On::Quenmoor, 0, 0x000B, 0x000B, 0x33},
    {"Quenmoor joystick beyond 64K is its cell", On::Quenmoor, Up | Left, 0x12010, 0x2010, 0x33},
    {"Quenmoor 2000 beyond 64K is its cell", On::Quenmoor, 0, 0x12000, 0x2000, 0x33},
};

TEST(Bus, Reads) {
  for (const ReadCase& c : kReads) {
    SCOPED_TRACE(c.name);
    auto m = MakeMachine(c.board);
    // The pattern yields 0x33 only where the low address byte is 0x69, which no case uses, so a
    // read of a neighbouring cell fails.
    for (uint32_t i = 0; i < m->Memory.size(); ++i) m->Memory[i] = (i & 0xFF) ^ 0x5A;
    m->Memory[c.cell] = 0x33;
    Press(*m, c.keys);
    EXPECT_EQ(ReadByte(*m, c.address), c.value);
  }
}

// Composed ports persist in their cells; the mirror then returns the last composition.
TEST(Bus, ComposedPortsStayInMemory) {
  auto d = MakeMachine(On::Dravella);
  Press(*d, Left);
  // Called for its side effect: composing the port stores 0xBF in the cell.
  ReadByte(*d, 0x0C03);
  Press(*d, 0);
  EXPECT_EQ(d->Memory[0x0C03], 0xBF);
  // Read through the mirror, since 0x0C03 itself would be composed again and give the idle 0xFF.
  EXPECT_EQ(ReadByte(*d, 0x4C03), 0xBF);

  auto q = MakeMachine(On::Quenmoor);
  Press(*q, Right);
  ReadByte(*q, 0x2011);
  EXPECT_EQ(q->Memory[0x2011], 0x01);
  // Reading 0x2011 leaves its neighbour 0x2010 untouched.
  EXPECT_EQ(q->Memory[0x2010], 0x00);
}

// A write of 0x77 to `address`, and the cell where it is expected to land (or -1).
struct WriteCase {
  const char* name;
  On board;
  int32_t address;
  int32_t cell;
};

// Reads and writes map differently on Dravella: 0x4010 reads cell 0x0010, but a write there is
// dropped.
const WriteCase kWrites[] = {
    {"no board drops", On::NoBoard, 0x0010, -1},
    {"Dravella RAM", On::Dravella, 0x0010, 0x0010},
    {"Dravella last writable cell", On::Dravella, 0x1FFF, 0x1FFF},
    {"Dravella ROM drops", On::Dravella, 0x2000, -1},
    {"Dravella writes are not masked", On::Dravella, 0x4010, -1},
    {"Dravella beyond 64K drops", On::Dravella, 0x100FE, -1},
    {"Dravella negative drops", On::Dravella, -1, -1},
    {"Quenmoor ROM is writable", On::Quenmoor, 0x4000, 0x4000},
    {"Quenmoor 2000 drops", On::Quenmoor, 0x2000, -1},
    {"Quenmoor 2001 stores", On::Quenmoor, 0x2001, 0x2001},
    {"Quenmoor cell 0x10000", On::Quenmoor, 0x10000, 0x10000},
    {"Quenmoor beyond 64K wraps to 16 bits", On::Quenmoor, 0x100FE, 0x00FE},
    {"Quenmoor negative wraps to 16 bits", On::Quenmoor, -1, 0xFFFF},
};

TEST(Bus, Writes) {
  for (const WriteCase& c : kWrites) {
    SCOPED_TRACE(c.name);
    auto m = MakeMachine(c.board);
    auto expected = m->Memory;
    // The guard keeps -1 from being used as an index; the copy then stays unchanged, as a dropped
    // write requires.
    if (c.cell >= 0) expected[c.cell] = 0x77;
    WriteByte(*m, c.address, 0x77);
    EXPECT_TRUE(m->Memory == expected);
  }
}

TEST(Bus, DravellaWriteTo1800RestartsTheIntervalAndStores) {
  auto m = MakeMachine(On::Dravella);
  m->CycleCount = 5000;
  // The neighbour goes first, while the count is still nonzero; after the restart an unchanged
  // count would prove nothing.
  WriteByte(*m, 0x1801, 1);
  EXPECT_EQ(m->CycleCount, 5000);
  WriteByte(*m, 0x1800, 0x77);
  EXPECT_EQ(m->CycleCount, 0);
  EXPECT_EQ(m->Memory[0x1800], 0x77);
}

}  // namespace
}  // namespace brimtock
