// The opcode map checked against the instruction set's own listing: which routine and
// mode serve each opcode, the base counts, the one-byte nops, and how many bytes each
// opcode consumes when it runs.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_fixture.h"

namespace brimtock {
namespace {

using testing::MakeMachine;
using testing::On;

// The routines as the bus-independent columns of the map name them.
using P = Processor<NullBus>;

// Each routine with its opcodes and operand forms, as the instruction set lists them;
// an opcode without a form is implied, or relative for a branch.
struct RoutineRow {
  // Compared with the grid's mnemonic and also used by IsBranch to choose the mode of opcodes
  // without a form.
  const char* name;
  Routine routine;
  // Opcodes are in hex and entries are separated by spaces. A comma at the end of a form is
  // dropped, while one inside it, as in nn,X, belongs to the form.
  const char* opcodes;
};

// clang-format off
const RoutineRow kRoutines[] = {
    {"lda", P::lda6502, "A9 #nn, A5 nn, B5 nn,X, AD nnnn, BD nnnn,X, B9 nnnn,Y, A1 (nn,X), B1 (nn),Y, B2 (nn)"},
    {"ldx", P::ldx6502, "A2 #nn, A6 nn, B6 nn,Y, AE nnnn, BE nnnn,Y"},
    {"ldy", P::ldy6502, "A0 #nn, A4 nn, B4 nn,X, AC nnnn, BC nnnn,X"},
    {"sta", P::sta6502, "85 nn, 95 nn,X, 8D nnnn, 9D nnnn,X, 99 nnnn,Y, 81 (nn,X), 91 (nn),Y, 92 (nn)"},
    {"stx", P::stx6502, "86 nn, 96 nn,Y, 8E nnnn"},
    {"sty", P::sty6502, "84 nn, 94 nn,X, 8C nnnn"},
    {"stz", P::stz6502, "64 nn, 74 nn,X, 9C nnnn, 9E nnnn,X"},
    {"tax", P::tax6502, "AA"},
    {"tay", P::tay6502, "A8"},
    {"tsx", P::tsx6502, "BA"},
    {"txa", P::txa6502, "8A"},
    {"txs", P::txs6502, "9A"},
    {"tya", P::tya6502, "98"},
    {"pha", P::pha6502, "48"},
    {"php", P::php6502, "08"},
    {"phx", P::phx6502, "DA"},
    {"phy", P::phy6502, "5A"},
    {"pla", P::pla6502, "68"},
    {"plp", P::plp6502, "28"},
    {"plx", P::plx6502, "FA"},
    {"ply", P::ply6502, "7A"},
    {"clc", P::clc6502, "18"},
    {"cld", P::cld6502, "D8"},
    {"cli", P::cli6502, "58"},
    {"clv", P::clv6502, "B8"},
    {"sec", P::sec6502, "38"},
    {"sed", P::sed6502, "F8"},
    {"sei", P::sei6502, "78"},
    {"nop", P::nop6502, "EA 02 03 07 0B 0F 13 17 1B 1F 22 23 27 2B 2F 33 37 3B 3F 42 43 44 47 4B 4F 53 54 57 5B 5C 5F 62 63 67 6B 6F 73 77 7B 7F 82 83 87 8B 8F 93 97 9B 9F A3 A7 AB AF B3 B7 BB BF C2 C3 C7 CB CF D3 D4 D7 DB DC DF E2 E3 E7 EB EF F3 F4 F7 FB FC FF"},
    {"adc", P::adc6502, "69 #nn, 65 nn, 75 nn,X, 6D nnnn, 7D nnnn,X, 79 nnnn,Y, 61 (nn,X), 71 (nn),Y, 72 (nn)"},
    {"sbc", P::sbc6502, "E9 #nn, E5 nn, F5 nn,X, ED nnnn, FD nnnn,X, F9 nnnn,Y, E1 (nn,X), F1 (nn),Y, F2 (nn)"},
    {"and", P::and6502, "29 #nn, 25 nn, 35 nn,X, 2D nnnn, 3D nnnn,X, 39 nnnn,Y, 21 (nn,X), 31 (nn),Y, 32 (nn)"},
    {"ora", P::ora6502, "09 #nn, 05 nn, 15 nn,X, 0D nnnn, 1D nnnn,X, 19 nnnn,Y, 01 (nn,X), 11 (nn),Y, 12 (nn)"},
    {"eor", P::eor6502, "49 #nn, 45 nn, 55 nn,X, 4D nnnn, 5D nnnn,X, 59 nnnn,Y, 41 (nn,X), 51 (nn),Y, 52 (nn)"},
    {"cmp", P::cmp6502, "C9 #nn, C5 nn, D5 nn,X, CD nnnn, DD nnnn,X, D9 nnnn,Y, C1 (nn,X), D1 (nn),Y, D2 (nn)"},
    {"cpx", P::cpx6502, "E0 #nn, E4 nn, EC nnnn"},
    {"cpy", P::cpy6502, "C0 #nn, C4 nn, CC nnnn"},
    {"bit", P::bit6502, "89 #nn, 24 nn, 34 nn,X, 2C nnnn, 3C nnnn,X"},
    {"tsb", P::tsb6502, "04 nn, 0C nnnn"},
    {"trb", P::trb6502, "14 nn, 1C nnnn"},
    {"inc", P::inc6502, "E6 nn, F6 nn,X, EE nnnn, FE nnnn,X"},
    {"dec", P::dec6502, "C6 nn, D6 nn,X, CE nnnn, DE nnnn,X"},
    {"inx", P::inx6502, "E8"},
    {"iny", P::iny6502, "C8"},
    {"ina", P::ina6502, "1A"},
    {"dex", P::dex6502, "CA"},
    {"dey", P::dey6502, "88"},
    {"dea", P::dea6502, "3A"},
    {"asl", P::asl6502, "06 nn, 16 nn,X, 0E nnnn, 1E nnnn,X"},
    {"lsr", P::lsr6502, "46 nn, 56 nn,X, 4E nnnn, 5E nnnn,X"},
    {"rol", P::rol6502, "26 nn, 36 nn,X, 2E nnnn, 3E nnnn,X"},
    {"ror", P::ror6502, "66 nn, 76 nn,X, 6E nnnn, 7E nnnn,X"},
    {"asla", P::asla6502, "0A"},
    {"lsra", P::lsra6502, "4A"},
    {"rola", P::rola6502, "2A"},
    {"rora", P::rora6502, "6A"},
    {"bpl", P::bpl6502, "10"},
    {"bmi", P::bmi6502, "30"},
    {"bvc", P::bvc6502, "50"},
    {"bvs", P::bvs6502, "70"},
    {"bcc", P::bcc6502, "90"},
    {"bcs", P::bcs6502, "B0"},
    {"bne", P::bne6502, "D0"},
    {"beq", P::beq6502, "F0"},
    {"bra", P::bra6502, "80"},
    {"jmp", P::jmp6502, "4C nnnn, 6C (nnnn), 7C (nnnn,X)"},
    {"jsr", P::jsr6502, "20 nnnn"},
    {"rts", P::rts6502, "60"},
    {"rti", P::rti6502, "40"},
    {"brk", P::brk6502, "00"},
};
// clang-format on

struct Form {
  // Matched as a whole string, so the text must agree exactly with the spelling used in kRoutines.
  const char* text;
  Mode mode;
};

// clang-format off
const Form kForms[] = {
    {"#nn", Mode::Immediate},
    {"nn", Mode::Zp},
    {"nn,X", Mode::Zpx},
    {"nn,Y", Mode::Zpy},
    {"nnnn", Mode::Abs},
    {"nnnn,X", Mode::Absx},
    {"nnnn,Y", Mode::Absy},
    {"(nn,X)", Mode::Indx},
    {"(nn),Y", Mode::Indy},
    {"(nn)", Mode::Indzp},
    {"(nnnn)", Mode::Indirect},
    {"(nnnn,X)", Mode::Indabsx},
};
// clang-format on

bool IsBranch(const std::string& name) {
  // Among the listed names, those of three letters starting with b are branches, bra included,
  // except brk and bit. A new routine that fits this pattern would be given Relative mode.
  return name.size() == 3 && name[0] == 'b' && name != "brk" && name != "bit";
}

// Splits each row into tokens, pairs each opcode with the form after it, if there is one, and
// compares the result with the grid.
TEST(OpcodeMap, EveryOpcodeHasTheListedRoutineAndMode) {
  std::array<int, 256> seen{};
  for (const RoutineRow& row : kRoutines) {
    std::istringstream in(std::string(row.opcodes) + " ");
    std::string token;
    std::vector<std::string> tokens;
    while (in >> token) {
      if (token.back() == ',') token.pop_back();
      tokens.push_back(token);
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
      const int op = std::stoi(tokens[i], nullptr, 16);
      // The mode for an opcode that stands alone; a form following it replaces this below.
      Mode mode = IsBranch(row.name) ? Mode::Relative : Mode::Implied;
      // Forms contain a lower-case n and hex opcodes do not, so the next token shows which it is.
      // In "EA 02 03" each token is an opcode of its own.
      if (i + 1 < tokens.size() && tokens[i + 1].find('n') != std::string::npos) {
        // Advancing i consumes the form, so the loop does not go on to parse it as an opcode.
        const std::string form = tokens[++i];
        bool known = false;
        for (const Form& f : kForms)
          if (form == f.text) mode = f.mode, known = true;
        // A misspelt form stops the test; otherwise the opcode would be checked against the
        // default mode.
        ASSERT_TRUE(known) << form;
      }
      SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << op);
      ++seen[op];
      EXPECT_STREQ(kOpcodeGrid[op].mnemonic, row.name);
      // Compares function pointers, so the table's P must be the same NullBus instantiation that
      // the grid stores.
      EXPECT_EQ(kOpcodeGrid[op].routine, row.routine);
      EXPECT_EQ(kOpcodeGrid[op].mode, mode);
    }
  }
  // Exactly one mention each: 0 means that the listing misses an opcode, 2 that two entries claim
  // it.
  for (int op = 0; op < 256; ++op) EXPECT_EQ(seen[op], 1) << "opcode 0x" << std::hex << op;
}

// The counts by mode, with their exceptions, and the counts that are easy to get wrong.
TEST(OpcodeMap, BaseCounts) {
  auto m = MakeMachine(On::Quenmoor);
  for (int op = 0; op < 256; ++op) {
    const int16_t n = m->OpcodeCycles[op];
    SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << op);
    // Ties the machine's table to the grid; the switch then checks the same count against figures
    // written out here, so that an error in the grid is caught too.
    EXPECT_EQ(n, kOpcodeGrid[op].cycles);
    switch (kOpcodeGrid[op].mode) {
      case Mode::Implied: {
        // Implied instructions cost 2 unless they use the stack: pushes 3, pulls 4, rti and rts 6,
        // brk 7.
        int want = 2;
        if (op == 0x00) want = 7;
        if (op == 0x08 || op == 0x48 || op == 0x5A || op == 0xDA) want = 3;
        if (op == 0x28 || op == 0x68 || op == 0x7A || op == 0xFA) want = 4;
        if (op == 0x40 || op == 0x60) want = 6;
        EXPECT_EQ(n, want);
        break;
      }
      // The exception is bit #nn.
      case Mode::Immediate: EXPECT_EQ(n, op == 0x89 ? 2 : 3); break;
      case Mode::Indzp: EXPECT_EQ(n, 3); break;
      case Mode::Relative: EXPECT_EQ(n, 2); break;
      case Mode::Indx: EXPECT_EQ(n, 6); break;
      // The store 91 has 6 as its fixed cost, as it never pays for a page; the reads start from 5
      // and may add 1.
      case Mode::Indy: EXPECT_EQ(n, op == 0x91 ? 6 : 5); break;
      // Zero-page, absolute and indexed absolute counts vary with the instruction; kSpecial below
      // samples them.
      default: break;
    }
  }
  const struct {
    uint8_t op;
    int16_t cycles;
  } kSpecial[] = {
      {0x84, 2}, {0x85, 2}, {0x86, 2}, {0x04, 3}, {0x14, 3}, {0x0C, 4}, {0x1C, 4},
      {0x6C, 5}, {0x7C, 6}, {0x4C, 3}, {0x20, 6}, {0x1E, 7}, {0x3E, 7}, {0x5E, 7},
      {0x7E, 7}, {0xDE, 7}, {0xFE, 7}, {0x99, 5}, {0x9D, 5}, {0x9E, 5}, {0x9C, 4},
      {0x64, 3}, {0x74, 4}, {0xE6, 5}, {0xEE, 6}, {0x06, 5}, {0x0E, 6}, {0x16, 6},
  };
  // The unary plus promotes the uint8_t to int, so the message shows a hex number and not a
  // character.
  for (const auto& c : kSpecial) EXPECT_EQ(m->OpcodeCycles[c.op], c.cycles) << std::hex << +c.op;
}

// Takes the first number after seed 7 as a reference, then checks that rebuilding the table and
// reseeding alone both return the generator to that point.
TEST(OpcodeMap, RebuildingKeepsCountsAndReseedsTheGenerator) {
  auto m = MakeMachine(On::Dravella);
  const auto first = m->OpcodeCycles;
  m->Rng.Reseed(7);
  const double fromSeven = m->Rng.Next();
  // Cleared so that the comparison below can succeed only if the rebuild fills the counts in
  // again.
  m->OpcodeCycles.fill(0);
  BuildOpcodeTable(*m, 7);
  EXPECT_EQ(m->OpcodeCycles, first);
  EXPECT_EQ(m->Rng.Next(), fromSeven);  // the generator starts over from the seed
  BuildOpcodeTable(*m, 8);
  // A different seed has to give a different first number; otherwise the equal results would not
  // show that the seed is used.
  EXPECT_NE(m->Rng.Next(), fromSeven);
  ReseedRandom(*m, 7);
  EXPECT_EQ(m->Rng.Next(), fromSeven);
}

// Runs every opcode that does not jump or use the stack from 0x0400 and checks where the
// next instruction is fetched from: 1 byte for the opcode plus its operand bytes.
TEST(OpcodeMap, EachOpcodeConsumesItsOperandBytes) {
  // Indexed by the numeric value of Mode, so the entries must stay in the order of that enum, and
  // a new mode needs an entry here.
  const std::array<int, 14> operandBytes = {0, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 1};
  for (int op = 0; op < 256; ++op) {
    const Mode mode = kOpcodeGrid[op].mode;
    const std::string name = kOpcodeGrid[op].mnemonic;
    // Left out are the opcodes whose next PC depends on a target, a vector or the stack and so
    // says nothing about their length.
    if (mode == Mode::Relative || mode == Mode::Indirect || mode == Mode::Indabsx ||
        name == "jmp" || name == "jsr" || name == "rts" || name == "rti" || name == "brk")
      continue;
    auto m = MakeMachine(On::Quenmoor);
    // The operand serves both sizes: as one byte it names zero-page cell 0x10, as two bytes the
    // address 0x0210, away from the code at 0x0400.
    testing::Poke(*m, 0x0400, {static_cast<uint8_t>(op), 0x10, 0x02});
    ExecuteOne(*m);
    // For lda nnnn this is 0x0401 + 2 = 0x0403; a one-byte instruction stops at 0x0401.
    EXPECT_EQ(m->PC, 0x0401 + operandBytes[static_cast<int>(mode)])
        << "opcode 0x" << std::hex << op;
  }
}

// The nops change nothing but PC and the cycle count, whatever follows them.
TEST(OpcodeMap, UnassignedOpcodesAreOneByteNops) {
  int nops = 0;
  for (int op = 0; op < 256; ++op) {
    // Selects by routine and not by mnemonic, so the opcodes tested are those that really share
    // the nop routine.
    if (kOpcodeGrid[op].routine != P::nop6502) continue;
    ++nops;
    auto m = MakeMachine(On::Quenmoor);
    // Three different register values expose a transfer between them, and P has N, V, Z and C set,
    // so that clearing any of these would show.
    m->A = 0x11, m->X = 0x22, m->Y = 0x33, m->P = 0xE3;
    testing::Poke(*m, 0x0400, {static_cast<uint8_t>(op), 0xFF, 0xFF});
    // Copied after the program is written and before it runs, so any difference comes from the
    // instruction.
    const auto before = m->Memory;
    ExecuteOne(*m);
    SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << op);
    // The two FF bytes after the opcode must not be taken as operands; the next fetch is at the
    // first of them.
    EXPECT_EQ(m->PC, 0x0401);
    EXPECT_EQ(m->CycleCount, 2);
    EXPECT_EQ(m->A, 0x11);
    EXPECT_EQ(m->X, 0x22);
    EXPECT_EQ(m->Y, 0x33);
    EXPECT_EQ(m->P, 0xE3);
    EXPECT_EQ(m->SP, 0xFF);
    // Compared inside EXPECT_TRUE so that a failure does not print both copies of the whole
    // memory.
    EXPECT_TRUE(m->Memory == before);
  }
  // EA itself and the 78 unassigned opcodes; without this count the loop would also pass if no
  // opcode used the routine.
  EXPECT_EQ(nops, 79);
}

}  // namespace
}  // namespace brimtock
