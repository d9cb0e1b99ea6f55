// Addressing modes: the operand address each leaves, how far PC moves, and which
// opcodes pay a cycle for crossing a page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_fixture.h"

namespace brimtock {
namespace {

struct ModeCase {
  const char* name;
  uint8_t opcode;
  // May lie outside 16 bits, for rows that check how operand addresses are reduced.
  int32_t pc;                    // where the operand bytes start
  // Left empty where pc cannot serve as an index, as with -1; cells then supplies the bytes at the
  // reduced addresses.
  std::vector<uint8_t> operand;  // bytes at pc
  uint8_t x, y;
  // Written after the operand. Some rows plant 99 where a wrong wrap would read: a pointer at 0xFF
  // takes its high byte from 0x0100, and wrapping to cell 0 would give 0x9934 instead of 0x1234.
  std::vector<std::pair<int32_t, uint8_t>> cells;  // pointers and other bytes in Memory
  // Indexed sums are kept beyond 16 bits: 0xFFF0 + 0x20 stays 0x10010. For branches it is the
  // signed offset, not a target.
  int32_t effAddr;
  int32_t pcAfter;
  // Relative rows compare the target's page with that of pcAfter. With pcAfter 0x0200, offset 5
  // costs nothing although the operand byte lay in page 01, while -2 reaches 0x01FE and costs 1.
  int32_t penalty;
};

// clang-format off
const ModeCase kCases[] = {
    {"implied brk changes nothing", 0x00, 0x0201, {0x12, 0x34}, 0, 0, {}, 0x4321, 0x0201, 0},
    {"implied nop changes nothing", 0xEA, 0x0201, {0x12, 0x34}, 0, 0, {}, 0x4321, 0x0201, 0},
    {"immediate is the operand byte's own address", 0xA9, 0x0201, {0x77}, 0, 0, {}, 0x0201, 0x0202, 0},
    {"zp", 0xA5, 0x0201, {0x42}, 0, 0, {}, 0x0042, 0x0202, 0},
    {"zpx wraps in page zero", 0xB5, 0x0201, {0xF0}, 0x20, 0, {}, 0x0010, 0x0202, 0},
    {"zpy wraps in page zero", 0xB6, 0x0201, {0xFF}, 0, 0x01, {}, 0x0000, 0x0202, 0},
    {"abs high byte 0x80 is unsigned", 0xAD, 0x0201, {0x00, 0x80}, 0, 0, {}, 0x8000, 0x0203, 0},
    {"abs top of memory", 0xAD, 0x0201, {0xFF, 0xFF}, 0, 0, {}, 0xFFFF, 0x0203, 0},
    {"absx read crossing beyond 0xFFFF", 0xBD, 0x0201, {0xF0, 0xFF}, 0x20, 0, {}, 0x10010, 0x0203, 1},
    {"absx read within a page", 0xBD, 0x0201, {0x10, 0x02}, 0x20, 0, {}, 0x0230, 0x0203, 0},
    {"absx store never pays", 0x9D, 0x0201, {0xF0, 0xFF}, 0x20, 0, {}, 0x10010, 0x0203, 0},
    {"absx read-modify-write never pays", 0x1E, 0x0201, {0xF0, 0x02}, 0x20, 0, {}, 0x0310, 0x0203, 0},
    {"absx bit pays", 0x3C, 0x0201, {0xF0, 0x02}, 0x20, 0, {}, 0x0310, 0x0203, 1},
    {"absy ldx pays", 0xBE, 0x0201, {0xFF, 0x02}, 0, 0x01, {}, 0x0300, 0x0203, 1},
    {"absy store never pays", 0x99, 0x0201, {0xFF, 0x02}, 0, 0x01, {}, 0x0300, 0x0203, 0},
    {"indx pointer high byte from 0x100", 0xA1, 0x0201, {0xFE}, 0x01, 0, {{0x00FF, 0x34}, {0x0100, 0x12}, {0x0000, 0x99}}, 0x1234, 0x0202, 0},
    {"indx pointer wraps in page zero", 0xA1, 0x0201, {0xF0}, 0x20, 0, {{0x0010, 0x00}, {0x0011, 0x90}}, 0x9000, 0x0202, 0},
    {"indy read crossing pays", 0xB1, 0x0201, {0x40}, 0, 0x10, {{0x0040, 0xF0}, {0x0041, 0x01}}, 0x0200, 0x0202, 1},
    {"indy store never pays", 0x91, 0x0201, {0x40}, 0, 0x10, {{0x0040, 0xF0}, {0x0041, 0x01}}, 0x0200, 0x0202, 0},
    {"indy beyond 0xFFFF", 0xB1, 0x0201, {0x40}, 0, 0xFF, {{0x0040, 0xFF}, {0x0041, 0xFF}}, 0x100FE, 0x0202, 1},
    {"indzp pointer high byte from 0x100", 0xB2, 0x0201, {0xFF}, 0x55, 0x55, {{0x00FF, 0xCD}, {0x0100, 0xAB}}, 0xABCD, 0x0202, 0},
    {"indirect high byte from the next page", 0x6C, 0x0201, {0xFF, 0x02}, 0, 0, {{0x02FF, 0x34}, {0x0300, 0x12}, {0x0200, 0x99}}, 0x1234, 0x0203, 0},
    {"indirect at 0xFFFF takes its high byte from 0", 0x6C, 0x0201, {0xFF, 0xFF}, 0, 0, {{0xFFFF, 0x78}, {0x0000, 0x56}}, 0x5678, 0x0203, 0},
    {"indabsx wraps at 64K", 0x7C, 0x0201, {0xF0, 0xFF}, 0x20, 0, {{0x0010, 0x00}, {0x0011, 0x60}}, 0x6000, 0x0203, 0},
    {"relative backwards into the previous page", 0xD0, 0x01FF, {0xFE}, 0, 0, {}, -2, 0x0200, 1},
    {"relative forwards in the same page", 0xD0, 0x01FF, {0x05}, 0, 0, {}, 5, 0x0200, 0},
    {"relative backwards in the same page", 0xD0, 0x0240, {0xFE}, 0, 0, {}, -2, 0x0241, 0},
    {"relative largest forward offset", 0x80, 0x0240, {0x7F}, 0, 0, {}, 127, 0x0241, 0},
    {"relative below address 0 is another page", 0xD0, 0x0010, {0x80}, 0, 0, {}, -128, 0x0011, 1},
    {"operand bytes past the last cell use 16 bits", 0xAD, 0x10000, {}, 0, 0, {{0x10000, 0x34}, {0x0001, 0x12}}, 0x1234, 0x10002, 0},
    {"operand at 0xFFFF takes its high byte from cell 65536", 0xAD, 0xFFFF, {0x34, 0x12}, 0, 0, {{0x0000, 0x99}}, 0x1234, 0x10001, 0},
    {"operand bytes far beyond 64K use 16 bits", 0xAD, 0x10005, {}, 0, 0, {{0x0005, 0x34}, {0x0006, 0x12}}, 0x1234, 0x10007, 0},
    {"operand bytes below address 0 use 16 bits", 0xAD, -1, {}, 0, 0, {{0xFFFF, 0x34}, {0x0000, 0x12}}, 0x1234, 0x0001, 0},
};
// clang-format on

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class AddressingMode : public ::testing::TestWithParam<ModeCase> {};

// Only operand resolution runs here, not the instruction itself. PC therefore starts at the
// operand bytes, past the opcode, and CycleCount ends up holding nothing but the penalty.
TEST_P(AddressingMode, AddressPcAndPenalty) {
  const ModeCase& c = GetParam();
  auto m = testing::MakeMachine(testing::On::Quenmoor);
  for (size_t i = 0; i < c.operand.size(); ++i) m->Memory[c.pc + i] = c.operand[i];
  for (auto [address, value] : c.cells) m->Memory[address] = value;
  m->PC = c.pc;
  m->X = c.x;
  m->Y = c.y;
  m->Opcode = c.opcode;
  // A marker value: the implied rows expect it back, which shows that their mode leaves EffAddr
  // alone.
  m->EffAddr = 0x4321;
  // Created only after the registers, PC and marker are in the machine, so that it starts from
  // them.
  Cpu cpu(*m);
  ResolveOperand(cpu, c.opcode);
  // Has to come before the checks, which read the results from the machine and not from cpu.
  cpu.Store();
  EXPECT_EQ(m->EffAddr, c.effAddr);
  EXPECT_EQ(m->PC, c.pcAfter);
  EXPECT_EQ(m->CycleCount, c.penalty);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressingMode, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return testing::CaseName(info.param.name); });

// Exactly the reads with base count 4 (nnnn,X and nnnn,Y) and 5 ((nn),Y) pay for a page:
// the indexed opcodes whose access column says Read, and no store or read-modify-write.
TEST(AddressingMode, PenaltyFallsOnExactlyTheListedOpcodes) {
  // In order, nine opcodes with nnnn,X, eight with nnnn,Y and seven with (nn),Y.
  const std::vector<int> payers = {0x1D, 0x3C, 0x3D, 0x5D, 0x7D, 0xBC, 0xBD, 0xDD,
                                   0xFD, 0x19, 0x39, 0x59, 0x79, 0xB9, 0xBE, 0xD9,
                                   0xF9, 0x11, 0x31, 0x51, 0x71, 0xB1, 0xD1, 0xF1};
  for (int op = 0; op < 256; ++op) {
    const Mode mode = kOpcodeGrid[op].mode;
    // Only these three modes add an index to a full 16-bit base and can pay for it; branches have
    // their own rows above.
    if (mode != Mode::Absx && mode != Mode::Absy && mode != Mode::Indy) continue;
    auto m = testing::MakeMachine(testing::On::Quenmoor);
    // Absolute modes take both bytes as the base. The (nn),Y mode uses only F0, as a pointer to
    // the same base stored at 0x00F0.
    testing::Poke(*m, 0x0201, {0xF0, 0x02});  // base 0x02F0 as an address or a pointer
    testing::Poke(*m, 0x00F0, {0xF0, 0x02});
    m->PC = 0x0201;
    // 0x02F0 + 0x20 is 0x0310, so every opcode tested crosses a page and only its kind decides
    // whether it pays.
    m->X = m->Y = 0x20;
    m->Opcode = static_cast<uint8_t>(op);
    Cpu cpu(*m);
    ResolveOperand(cpu, static_cast<uint8_t>(op));
    cpu.Store();
    const bool pays = std::find(payers.begin(), payers.end(), op) != payers.end();
    EXPECT_EQ(m->CycleCount, pays ? 1 : 0) << "opcode 0x" << std::hex << op;
    // The list is also held against the access column, so a wrong entry in the grid shows up even
    // if the cycle count happens to agree with the list.
    EXPECT_EQ(pays, kOpcodeGrid[op].access == Access::Read) << "opcode 0x" << std::hex << op;
  }
}

}  // namespace
}  // namespace brimtock
