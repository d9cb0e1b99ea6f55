// The disassembler against the processor: every opcode's length is how far the
// processor moves past it, and the text of each mode.

#include "debug/disassembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "boards/bus.h"
#include "cpu/cpu.h"
#include "debug/labels.h"
#include "machine.h"

namespace brimtock {
namespace {

// PC is set after ResetCpu, which loads it from the reset vector and would overwrite it.
// EmuRunning must be 1 or ExecuteOne does nothing.
std::unique_ptr<Machine> Running(int32_t pc) {
  auto m = std::make_unique<Machine>();
  BuildOpcodeTable(*m, 1);
  ResetCpu(*m);
  m->PC = pc;
  m->EmuRunning = 1;
  return m;
}

// Going through Cell lets an instruction run past 0xFFFF: its bytes land in the cells that the
// disassembler reads for the same addresses.
void Poke(Machine& m, int32_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) m.Memory[Cell(address++)] = b;
}

// The instructions that put PC elsewhere than after themselves.
bool Jumps(uint8_t opcode) {
  // The grid holds its mnemonics in lower case, while Disassembly::Text shows them in capitals.
  const std::string name = kOpcodeGrid[opcode].mnemonic;
  return name == "jmp" || name == "jsr" || name == "rts" || name == "rti" || name == "brk";
}

// Each opcode executed once with operand bytes 00 00 (a branch of offset 0 lands after
// itself, taken or not): the processor moves PC by the disassembled length.
TEST(Disassembler, EveryLengthIsHowFarTheProcessorMoves) {
  int unimplemented = 0;
  for (int op = 0; op < 256; ++op) {
    const auto opcode = static_cast<uint8_t>(op);
    auto m = Running(0x0400);
    Poke(*m, 0x0400, {opcode, 0x00, 0x00});
    const Disassembly d = Disassemble(*m, 0x0400);
    EXPECT_EQ(d.mode, kOpcodeGrid[op].mode) << op;
    EXPECT_EQ(d.length, InstructionLength(d.mode)) << op;
    for (int i = 0; i < d.length; ++i) EXPECT_EQ(d.bytes[i], m->Memory[0x0400 + i]) << op;
    // An unimplemented opcode counts as a one-byte NOP whatever follows it, so the bytes after it
    // are disassembled as instructions of their own.
    if (Unimplemented(opcode)) {
      ++unimplemented;
      EXPECT_EQ(d.length, 1) << op;
      EXPECT_EQ(d.Text(), "NOP") << op;
    }
    // For the jumping opcodes PC says nothing about length. They have been checked against the
    // grid's mode above, and only the comparison with the processor is left out.
    if (Jumps(opcode)) continue;
    ExecuteOne(*m);
    EXPECT_EQ(m->PC, 0x0400 + d.length) << "opcode " << op << ": " << d.Text();
  }
  // The fixed total catches an opcode that gains or loses its implementation in the grid, which
  // the comparisons in the loop would accept either way.
  EXPECT_EQ(unimplemented, 79);
}

// An initializer_list only refers to its array. The arrays last as long as the table when the
// cases are written in place, as in kTexts, and the copies gtest takes share them; a case built in
// a function and returned would be left without its bytes.
struct TextCase {
  const char* what;
  int32_t pc;
  std::initializer_list<uint8_t> bytes;
  const char* text;
  int32_t target;  // -1: the operand names no address
};

// A branch target is the address after the two-byte instruction plus the signed offset: 0x0402 +
// 0x10 = 0x0412, and 0x0402 - 4 = 0x03FE. It is not folded to 16 bits, so 0x0002 - 4 stays -2,
// shown as FFFFFFFE, and 0xFFF2 + 0x7F is 0x10071. For indexed and indirect modes the target is
// the address written in the operand, before any index or pointer is applied. In the last case the
// operand bytes lie in cells 0x10000 and 0x0001.
const TextCase kTexts[] = {
    {"implied", 0x0400, {0xE8}, "INX", -1},
    {"real nop", 0x0400, {0xEA}, "NOP", -1},
    {"unimplemented, one byte", 0x0400, {0x02, 0x12}, "NOP", -1},
    {"unimplemented 5C, one byte", 0x0400, {0x5C, 0x34, 0x12}, "NOP", -1},
    {"asl a", 0x0400, {0x0A}, "ASL A", -1},
    {"rol a", 0x0400, {0x2A}, "ROL A", -1},
    {"lsr a", 0x0400, {0x4A}, "LSR A", -1},
    {"ror a", 0x0400, {0x6A}, "ROR A", -1},
    {"inc a", 0x0400, {0x1A}, "INC A", -1},
    {"dec a", 0x0400, {0x3A}, "DEC A", -1},
    {"immediate", 0x0400, {0xA9, 0x0F}, "LDA #$0F", -1},
    {"bit immediate", 0x0400, {0x89, 0x80}, "BIT #$80", -1},
    {"zero page", 0x0400, {0xA5, 0x12}, "LDA $12", 0x12},
    {"zero page x", 0x0400, {0xB5, 0x12}, "LDA $12,X", 0x12},
    {"zero page y", 0x0400, {0xB6, 0x12}, "LDX $12,Y", 0x12},
    {"absolute", 0x0400, {0xAD, 0x34, 0x12}, "LDA $1234", 0x1234},
    {"absolute x", 0x0400, {0xBD, 0x34, 0x12}, "LDA $1234,X", 0x1234},
    {"absolute y", 0x0400, {0xB9, 0x34, 0x12}, "LDA $1234,Y", 0x1234},
    {"indexed indirect", 0x0400, {0xA1, 0x12}, "LDA ($12,X)", 0x12},
    {"indirect indexed", 0x0400, {0xB1, 0x12}, "LDA ($12),Y", 0x12},
    {"zero page indirect", 0x0400, {0xB2, 0x12}, "LDA ($12)", 0x12},
    {"jmp indirect", 0x0400, {0x6C, 0x34, 0x12}, "JMP ($1234)", 0x1234},
    {"jmp indexed indirect", 0x0400, {0x7C, 0x34, 0x12}, "JMP ($1234,X)", 0x1234},
    {"tsb zero page", 0x0400, {0x04, 0xFF}, "TSB $FF", 0xFF},
    {"stz absolute x", 0x0400, {0x9E, 0x00, 0x20}, "STZ $2000,X", 0x2000},
    {"jsr", 0x0400, {0x20, 0x00, 0xC0}, "JSR $C000", 0xC000},
    {"branch forward", 0x0400, {0xD0, 0x10}, "BNE $0412", 0x0412},
    {"branch back", 0x0400, {0xD0, 0xFC}, "BNE $03FE", 0x03FE},
    {"branch back below zero", 0x0000, {0x80, 0xFC}, "BRA $FFFFFFFE", -2},
    {"branch beyond FFFF", 0xFFF0, {0xB0, 0x7F}, "BCS $10071", 0x10071},
    {"operand past the last cell", 0xFFFF, {0xAD, 0x34, 0x12}, "LDA $1234", 0x1234},
};

class Text : public ::testing::TestWithParam<TextCase> {};

TEST_P(Text, Shown) {
  const TextCase& c = GetParam();
  auto m = Running(c.pc);
  Poke(*m, c.pc, c.bytes);
  const Disassembly d = Disassemble(*m, c.pc);
  EXPECT_EQ(d.Text(), c.text);
  EXPECT_EQ(d.target, c.target);
}

INSTANTIATE_TEST_SUITE_P(Modes, Text, ::testing::ValuesIn(kTexts), [](const auto& info) {
  std::string name;
  // Test names may hold only letters, digits and underscores, so "asl a" becomes "asl_a". Two
  // descriptions that differ only in punctuation would clash, and gtest rejects duplicate names.
  for (const char* p = info.param.what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// The last cell, 0x10000, is a cell of its own; beyond it the low 16 bits count.
TEST(Disassembler, BytesComeFromTheCellsThePcNames) {
  auto m = Running(0);
  // Cell 0 still holds 0, so INX can only have come from cell 0x10000 itself.
  m->Memory[0x10000] = 0xE8;
  EXPECT_EQ(Disassemble(*m, 0x10000).Text(), "INX");
  m->Memory[0x0005] = 0xC8;
  EXPECT_EQ(Disassemble(*m, 0x20005).Text(), "INY");
  // Only the fetch folds the address; the one displayed keeps all its digits.
  EXPECT_EQ(HexAddress(0x20005), "20005");
  Poke(*m, 0x0400, {0xAD, 0x34, 0x12});
  EXPECT_EQ(Disassemble(*m, 0x0400).Bytes(), "AD 34 12");
}

TEST(Disassembler, OperandsByTheirLabels) {
  Labels labels;
  // Labels are looked up by the operand's target, so the addressing mode's punctuation stays
  // around the name, and a branch finds "done" at its computed destination, 0x0402 + 0x10.
  labels.Add(0x12, "ptr");
  labels.Add(0x1234, "table");
  labels.Add(0x0412, "done");
  struct Case {
    std::initializer_list<uint8_t> bytes;
    const char* text;
  };
  const Case cases[] = {
      {{0xB1, 0x12}, "LDA (ptr),Y"},       {{0xBD, 0x34, 0x12}, "LDA table,X"},
      {{0x6C, 0x34, 0x12}, "JMP (table)"}, {{0xD0, 0x10}, "BNE done"},
      {{0xA9, 0x12}, "LDA #$12"},       // an immediate value is no address
      {{0xAD, 0x12, 0x00}, "LDA ptr"},  // an absolute address in page zero: the same cell
  };
  for (const Case& c : cases) {
    auto m = Running(0x0400);
    Poke(*m, 0x0400, c.bytes);
    EXPECT_EQ(Disassemble(*m, 0x0400, &labels).Text(), c.text);
  }
}

}  // namespace
}  // namespace brimtock
