// Instruction results and flags: the ALU through immediate and register forms, the
// read-modify-write instructions on memory, and small programs for the stack, stores,
// branches, subroutines and BRK.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "cpu_fixture.h"

namespace brimtock {
namespace {

using testing::MakeMachine;
using testing::On;
using testing::Poke;

// One instruction at 0x0400 with operand byte m; A, X and Y all start as a.
struct RegisterCase {
  // Name doubles as the trace text printed with a failure, so it should say what the row proves.
  const char* name;
  // The shared start value a lets one field feed every register: cpx reads it from X, cpy from Y,
  // and txa shows that X was copied. For one-byte instructions m is only the byte after the
  // opcode, which is not consumed.
  uint8_t opcode, a, m, pIn;
  // Only A and P are compared. For compares and flag instructions aOut repeats a, which proves
  // that A was left alone.
  uint8_t aOut, pOut;
  // The whole cost of the instruction, extra cycles included, since the count starts at 0 on a new
  // machine.
  int32_t cycles;
};

// The P bytes read as N 80, V 40, bit 5 20, B 10, D 08, I 04, Z 02, C 01. For example 50+50 gives
// A0: signed 80+80 is 160, above 127, so N and V join bit 5 and pOut is E0. In the decimal row
// 58+46+1 the result is 05 with carry, while the binary sum 9F turns two positive operands
// negative, so V is set and P goes from 29 to 69.
const RegisterCase kRegisterCases[] = {
    // Binary addition costs its base 3 plus 1.
    {"adc 50+50 overflows into N", 0x69, 0x50, 0x50, 0x20, 0xA0, 0xE0, 4},
    {"adc FF+01 carries to zero", 0x69, 0xFF, 0x01, 0x20, 0x00, 0x23, 4},
    {"adc 90+90 carries and overflows", 0x69, 0x90, 0x90, 0x20, 0x20, 0x61, 4},
    {"adc C0+10 negative without overflow", 0x69, 0xC0, 0x10, 0x20, 0xD0, 0xA0, 4},
    {"adc 7F+00+c overflows", 0x69, 0x7F, 0x00, 0x21, 0x80, 0xE0, 4},
    // Decimal addition costs the base count only; V follows the binary sum.
    {"adc decimal 09+09", 0x69, 0x09, 0x09, 0x28, 0x18, 0x28, 3},
    {"adc decimal 58+46+c carries, V from 9F", 0x69, 0x58, 0x46, 0x29, 0x05, 0x69, 3},
    {"adc decimal 99+01 wraps to zero", 0x69, 0x99, 0x01, 0x28, 0x00, 0x2B, 3},
    {"sbc 05-06 borrows", 0xE9, 0x05, 0x06, 0x21, 0xFF, 0xA0, 4},
    {"sbc 80-01 overflows", 0xE9, 0x80, 0x01, 0x21, 0x7F, 0x61, 4},
    {"sbc 00-00 with borrow in", 0xE9, 0x00, 0x00, 0x20, 0xFF, 0xA0, 4},
    {"sbc decimal 09-01", 0xE9, 0x09, 0x01, 0x29, 0x08, 0x29, 3},
    {"sbc decimal 00-01 wraps to 99", 0xE9, 0x00, 0x01, 0x29, 0x99, 0xA8, 3},
    {"sbc decimal 50-25 with borrow in", 0xE9, 0x50, 0x25, 0x28, 0x24, 0x29, 3},
    {"sbc decimal 20-50 borrows", 0xE9, 0x20, 0x50, 0x29, 0x70, 0x28, 3},
    {"and to zero", 0x29, 0xF0, 0x0F, 0xA0, 0x00, 0x22, 3},
    {"ora sets N", 0x09, 0x80, 0x01, 0x22, 0x81, 0xA0, 3},
    {"eor to zero", 0x49, 0xFF, 0xFF, 0x20, 0x00, 0x22, 3},
    {"cmp smaller keeps V", 0xC9, 0x10, 0x20, 0x60, 0x10, 0xE0, 3},
    {"cmp equal keeps V", 0xC9, 0x42, 0x42, 0x60, 0x42, 0x63, 3},
    {"cpx larger", 0xE0, 0xFF, 0x01, 0x20, 0xFF, 0xA1, 3},
    {"cpy smaller", 0xC0, 0x00, 0x01, 0x23, 0x00, 0xA0, 3},
    {"bit immediate copies N and V", 0x89, 0x00, 0xC0, 0x20, 0x00, 0xE2, 2},
    {"bit immediate clears N V Z", 0x89, 0x01, 0x01, 0xE2, 0x01, 0x20, 2},
    {"lda zero sets Z only", 0xA9, 0x55, 0x00, 0xFD, 0x00, 0x7F, 3},
    {"lda 80 sets N only", 0xA9, 0x55, 0x80, 0x7F, 0x80, 0xFD, 3},
    {"asla 80", 0x0A, 0x80, 0, 0x20, 0x00, 0x23, 2},
    {"asla C1", 0x0A, 0xC1, 0, 0x20, 0x82, 0xA1, 2},
    {"lsra 01", 0x4A, 0x01, 0, 0xA0, 0x00, 0x23, 2},
    {"lsra 02", 0x4A, 0x02, 0, 0x22, 0x01, 0x20, 2},
    {"rola 81 without carry", 0x2A, 0x81, 0, 0x20, 0x02, 0x21, 2},
    {"rola 81 with carry", 0x2A, 0x81, 0, 0x21, 0x03, 0x21, 2},
    {"rora 01 with carry", 0x6A, 0x01, 0, 0x21, 0x80, 0xA1, 2},
    {"ina wraps to zero", 0x1A, 0xFF, 0, 0x20, 0x00, 0x22, 2},
    {"dea wraps to FF", 0x3A, 0x00, 0, 0x20, 0xFF, 0xA0, 2},
    {"txa", 0x8A, 0x80, 0, 0x22, 0x80, 0xA0, 2},
    {"sec", 0x38, 0, 0, 0x20, 0, 0x21, 2},
    {"clc", 0x18, 0, 0, 0xFF, 0, 0xFE, 2},
    {"sed", 0xF8, 0, 0, 0x20, 0, 0x28, 2},
    {"cld", 0xD8, 0, 0, 0xFF, 0, 0xF7, 2},
    {"sei", 0x78, 0, 0, 0x20, 0, 0x24, 2},
    {"cli", 0x58, 0, 0, 0xFF, 0, 0xFB, 2},
    {"clv", 0xB8, 0, 0, 0xFF, 0, 0xBF, 2},
};

TEST(Instructions, RegisterResultsFlagsAndCycles) {
  for (const RegisterCase& c : kRegisterCases) {
    SCOPED_TRACE(c.name);
    // A new machine for each row keeps registers, flags and the cycle count of one case out of the
    // next.
    auto m = MakeMachine(On::Quenmoor);
    Poke(*m, 0x0400, {c.opcode, c.m});
    m->A = m->X = m->Y = c.a;
    // P has to be set after MakeMachine, whose ResetCpu would otherwise overwrite the starting
    // flags.
    m->P = c.pIn;
    ExecuteOne(*m);
    EXPECT_EQ(m->A, c.aOut);
    EXPECT_EQ(m->P, c.pOut);
    EXPECT_EQ(m->CycleCount, c.cycles);
  }
}

// Packs a number from 0 to 99 as two decimal digits, tens in the high nibble: 46 gives 0x46. From
// 100 on the high nibble is no longer a decimal digit, so callers reduce modulo 100 first.
uint8_t Bcd(int n) { return static_cast<uint8_t>((n / 10) << 4 | (n % 10)); }

// Every valid BCD pair, with and without carry in: decimal arithmetic on the numbers
// themselves, and V from the binary sum or difference.
TEST(Instructions, DecimalModeMatchesDecimalArithmetic) {
  for (int a = 0; a < 100; ++a) {
    for (int b = 0; b < 100; ++b) {
      for (int c = 0; c < 2; ++c) {
        // Carry is bit 0, so c can be merged in directly as the carry flag.
        const uint8_t p = static_cast<uint8_t>(Flag5 | FlagD | c);
        const int sum = a + b + c;
        // The ALU functions rewrite the flags they are given, so addition and subtraction each
        // start from their own copy of p.
        uint8_t pa = p;
        // ASSERT rather than EXPECT ends the test at the first wrong pair instead of printing up
        // to twenty thousand failures.
        ASSERT_EQ(alu::adc(pa, Bcd(a), Bcd(b)), Bcd(sum % 100)) << a << "+" << b << "+" << c;
        ASSERT_EQ((pa & FlagC) != 0, sum >= 100);
        // V treats the BCD bytes as plain signed bytes. With 58+46 and carry, 0x58 is 88 and 0x46
        // is 70; 88+70+1 is 159, above 127, so V is expected although the decimal result is 05.
        const int sa = static_cast<int8_t>(Bcd(a)), sb = static_cast<int8_t>(Bcd(b));
        ASSERT_EQ((pa & FlagV) != 0, sa + sb + c < -128 || sa + sb + c > 127);
        // Z follows the decimal result, so 99+01 sets it even though the binary sum is 9A.
        ASSERT_EQ((pa & FlagZ) != 0, sum % 100 == 0);

        // Carry in means no borrow, so a clear carry takes away one more: 50-25 with c = 0 gives
        // 24.
        const int diff = a - b - (1 - c);
        uint8_t ps = p;
        // The difference runs from -100 to 99, so adding 100 before the remainder keeps it from
        // being negative: 0-1 gives -1, then 99.
        ASSERT_EQ(alu::sbc(ps, Bcd(a), Bcd(b)), Bcd((diff + 100) % 100))
            << a << "-" << b << "-" << 1 - c;
        // Carry out is the inverse of a borrow: set when the difference is zero or more.
        ASSERT_EQ((ps & FlagC) != 0, diff >= 0);
        const int sr = sa - sb - (1 - c);
        ASSERT_EQ((ps & FlagV) != 0, sr < -128 || sr > 127);
        // N is bit 7 of the BCD result, which is set for results from 80 to 99.
        ASSERT_EQ((ps & FlagN) != 0, Bcd((diff + 100) % 100) >= 0x80);
      }
    }
  }
}

// Binary addition and subtraction against signed and unsigned arithmetic, all operands.
TEST(Instructions, BinaryArithmeticMatchesIntegers) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 2; ++c) {
        // Carry is judged on the unsigned operands and V on these signed readings. For 0x80-0x01
        // the signed difference is -129, so V is set while the unsigned one, 127, needs no borrow.
        const int sa = static_cast<int8_t>(a), sb = static_cast<int8_t>(b);
        uint8_t p = static_cast<uint8_t>(Flag5 | c);
        ASSERT_EQ(alu::adc(p, a, b), (a + b + c) & 0xFF);
        ASSERT_EQ((p & FlagC) != 0, a + b + c > 255);
        ASSERT_EQ((p & FlagV) != 0, sa + sb + c < -128 || sa + sb + c > 127);
        // Start from clean flags again; the carry left by adc would otherwise become the borrow
        // input of sbc.
        p = static_cast<uint8_t>(Flag5 | c);
        // The mask turns a negative difference into its byte: 0-0 with a borrow is -1, which
        // becomes 0xFF.
        ASSERT_EQ(alu::sbc(p, a, b), (a - b - (1 - c)) & 0xFF);
        ASSERT_EQ((p & FlagC) != 0, a - b - (1 - c) >= 0);
        ASSERT_EQ((p & FlagV) != 0, sa - sb - (1 - c) < -128 || sa - sb - (1 - c) > 127);
      }
    }
  }
}

// Read-modify-write on the zero-page cell 0x10.
struct MemoryCase {
  const char* name;
  // Here a matters only to tsb and trb, which combine A with the cell; m is the cell's content
  // before the instruction.
  uint8_t opcode, a, m, pIn;
  uint8_t mOut, pOut;
};

// The tsb row stores 01|02 = 03 and clears Z because the stored byte is not zero, even though A
// and the old cell share no bit. The trb row removes bit 1 from 02, stores 00 and sets Z.
const MemoryCase kMemoryCases[] = {
    {"asl 80", 0x06, 0, 0x80, 0x20, 0x00, 0x23},
    {"asl C1", 0x06, 0, 0xC1, 0x20, 0x82, 0xA1},
    {"lsr 01", 0x46, 0, 0x01, 0xA0, 0x00, 0x23},
    {"lsr 02", 0x46, 0, 0x02, 0x22, 0x01, 0x20},
    {"rol 81 without carry", 0x26, 0, 0x81, 0x20, 0x02, 0x21},
    {"rol 81 with carry", 0x26, 0, 0x81, 0x21, 0x03, 0x21},
    {"ror 01 with carry", 0x66, 0, 0x01, 0x21, 0x80, 0xA1},
    {"inc FF", 0xE6, 0, 0xFF, 0x20, 0x00, 0x22},
    {"dec 01", 0xC6, 0, 0x01, 0xA0, 0x00, 0x22},
    {"dec 00", 0xC6, 0, 0x00, 0x22, 0xFF, 0xA0},
    {"tsb clears Z from the stored value", 0x04, 0x01, 0x02, 0xE3, 0x03, 0xE1},
    {"trb sets Z and keeps N V C", 0x14, 0x02, 0x02, 0xE1, 0x00, 0xE3},
};

TEST(Instructions, MemoryResultsAndFlags) {
  for (const MemoryCase& c : kMemoryCases) {
    SCOPED_TRACE(c.name);
    auto m = MakeMachine(On::Quenmoor);
    Poke(*m, 0x0400, {c.opcode, 0x10});
    m->Memory[0x10] = c.m;
    m->A = c.a;
    m->P = c.pIn;
    ExecuteOne(*m);
    EXPECT_EQ(m->Memory[0x10], c.mOut);
    EXPECT_EQ(m->P, c.pOut);
    // None of these instructions may write its result to A as well as to memory.
    EXPECT_EQ(m->A, c.a);
  }
}

// A short program at `origin`, run for `steps` instructions.
struct ProgramCase {
  const char* name;
  // The board decides the address mask, the bus behaviour and where BRK finds its vector.
  On board;
  int32_t origin;
  std::vector<uint8_t> program;
  // May be null when the state after reset is enough. It runs after the program is written, so it
  // can add handlers, vectors and data elsewhere in Memory.
  std::function<void(Machine&)> setup;
  // Counts instructions, not bytes or cycles; a handler or subroutine reached on the way uses up
  // steps too.
  int steps;
  std::function<void(const Machine&)> check;
};

// Stack cells are 0x0100 + SP, with SP at FF after reset. A push writes and then lowers SP; a pull
// raises SP and then reads. Addresses in operands and vectors lie low byte first.
const ProgramCase kPrograms[] = {
    {"pha then pla restores A and SP",
     On::Quenmoor,
     0x0400,
     {0x48, 0xA9, 0x00, 0x68},
     [](Machine& m) { m.A = 0x80; },
     3,
     [](const Machine& m) {
       EXPECT_EQ(m.A, 0x80);
       EXPECT_EQ(m.SP, 0xFF);
       // The lda between push and pull sets Z; pla then clears it and sets N for 80, so P ends as
       // A0.
       EXPECT_EQ(m.P, 0xA0);
     }},
    {"push with SP 00 wraps to FF",
     On::Quenmoor,
     0x0400,
     {0xDA},
     [](Machine& m) { m.SP = 0x00, m.X = 0x5A; },
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.Memory[0x0100], 0x5A);
       // The push stays in the stack page: it writes cell 0x0100 and SP goes round to FF instead
       // of to -1.
       EXPECT_EQ(m.SP, 0xFF);
     }},
    {"pull with SP FF wraps to 00",
     On::Quenmoor,
     0x0400,
     {0x7A},
     [](Machine& m) { m.Memory[0x0100] = 0x42; },
     1,
     [](const Machine& m) {
       // SP is raised before the read, so FF becomes 00 and the byte comes from 0x0100, not
       // 0x0200.
       EXPECT_EQ(m.Y, 0x42);
       EXPECT_EQ(m.SP, 0x00);
     }},
    {"plx reads above SP",
     On::Quenmoor,
     0x0400,
     {0xFA},
     [](Machine& m) { m.SP = 0xFD, m.Memory[0x01FE] = 0x42, m.P = 0xA2; },
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.X, 0x42);
       EXPECT_EQ(m.SP, 0xFE);
       EXPECT_EQ(m.P, 0x20);
     }},
    {"php after reset pushes bit 5 only",
     On::Quenmoor,
     0x0400,
     {0x08},
     nullptr,
     1,
     [](const Machine& m) { EXPECT_EQ(m.Memory[0x01FF], 0x20); }},
    {"php in a BRK handler pushes B and I",
     On::Quenmoor,
     0x0400,
     {0x00, 0xEA},
     [](Machine& m) {
       // The vector at 0x7FFE leads BRK to 0x0500, where the second step runs php. BRK has already
       // used 01FF to 01FD, so php writes to 01FC.
       Poke(m, 0x7FFE, {0x00, 0x05}), Poke(m, 0x0500, {0x08});
     },
     2,
     [](const Machine& m) { EXPECT_EQ(m.Memory[0x01FC], 0x34); }},
    {"plp of 00 keeps bit 5",
     On::Quenmoor,
     0x0400,
     {0x28},
     [](Machine& m) { m.SP = 0xFE, m.Memory[0x01FF] = 0x00, m.P = 0xFF; },
     1,
     [](const Machine& m) { EXPECT_EQ(m.P, 0x20); }},
    {"plp of DF sets every flag",
     On::Quenmoor,
     0x0400,
     {0x28},
     [](Machine& m) { m.SP = 0xFE, m.Memory[0x01FF] = 0xDF; },
     1,
     [](const Machine& m) { EXPECT_EQ(m.P, 0xFF); }},
    {"txs changes no flag",
     On::Quenmoor,
     0x0400,
     {0x9A},
     [](Machine& m) { m.X = 0; },
     1,
     [](const Machine& m) {
       // A zero moved to SP leaves Z clear, unlike tsx, which sets flags from the value moved.
       EXPECT_EQ(m.SP, 0x00);
       EXPECT_EQ(m.P, 0x20);
     }},
    {"tsx sets N",
     On::Quenmoor,
     0x0400,
     {0xBA},
     nullptr,
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.X, 0xFF);
       EXPECT_EQ(m.P, 0xA0);
     }},
    {"stz stores 0 without setting Z",
     On::Quenmoor,
     0x0400,
     {0x64, 0x10},
     [](Machine& m) { m.Memory[0x10] = 0x77; },
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.Memory[0x10], 0x00);
       EXPECT_EQ(m.P, 0x20);
     }},
    {"Dravella store above the mask lands masked",
     On::Dravella,
     0x0400,
     {0x8D, 0x05, 0x40},
     [](Machine& m) { m.A = 0x99; },
     1,
     [](const Machine& m) {
       // The address 0x4005 loses its bit above the mask and becomes 0x0005; the second check
       // shows that the cell actually named stays untouched.
       EXPECT_EQ(m.Memory[0x0005], 0x99);
       EXPECT_EQ(m.Memory[0x4005], 0x00);
     }},
    {"Quenmoor store above the mask lands masked",
     On::Quenmoor,
     0x0400,
     {0x8D, 0x10, 0x80},
     [](Machine& m) { m.A = 0x99; },
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.Memory[0x0010], 0x99);
       EXPECT_EQ(m.Memory[0x8010], 0x00);
     }},
    {"immediate operand is read through the bus",
     On::Dravella,
     0x0C02,
     {0xA9, 0x00},
     [](Machine& m) { m.KeyLeft = 1; },
     1,
     [](const Machine& m) {
       // The operand cell 0x0C03 holds 00, but A receives BF: the fetch is answered by the board's
       // bus from the key state, not by Memory.
       EXPECT_EQ(m.A, 0xBF);
       EXPECT_EQ(m.PC, 0x0C04);
     }},
    {"rol hands the board the unmasked address",
     On::Dravella,
     0x0400,
     {0x2E, 0x10, 0x40},
     [](Machine& m) { m.Memory[0x0010] = 0x81; },
     1,
     [](const Machine& m) {
       // The read does reach cell 0x0010, since carry comes from bit 7 of 81. The write goes out
       // as 0x4010, and the cell keeps its old value. P is 21 because the flags come from the
       // rotated value 02.
       EXPECT_EQ(m.Memory[0x0010], 0x81);
       EXPECT_EQ(m.P, 0x21);
     }},
    {"asl stores at the masked address",
     On::Dravella,
     0x0400,
     {0x0E, 0x10, 0x40},
     [](Machine& m) { m.Memory[0x0010] = 0x81; },
     1,
     [](const Machine& m) {
       // Unlike rol above, the result 02 arrives in the masked cell, with the bit shifted out of
       // 81 left in carry.
       EXPECT_EQ(m.Memory[0x0010], 0x02);
       EXPECT_EQ(m.P, 0x21);
     }},
    {"inc changes a ROM cell the bus would protect",
     On::Dravella,
     0x0400,
     {0xEE, 0x05, 0x20},
     [](Machine& m) { m.Memory[0x2005] = 0x7F; },
     1,
     [](const Machine& m) {
       // The write goes straight to Memory, so a cell that a bus store would leave alone changes
       // from 7F to 80.
       EXPECT_EQ(m.Memory[0x2005], 0x80);
       EXPECT_EQ(m.P, 0xA0);
     }},
    {"inc of 0x1800 does not restart the interval",
     On::Dravella,
     0x0400,
     {0xEE, 0x00, 0x18},
     [](Machine& m) { m.CycleCount = 100; },
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.Memory[0x1800], 0x01);
       // The count runs on from 100 by the 6 cycles of inc nnnn; a restarted interval would not
       // leave 106.
       EXPECT_EQ(m.CycleCount, 106);
     }},
    {"dec takes its flags from what the bus reads back",
     On::Quenmoor,
     0x0400,
     {0xCE, 0x00, 0x20},
     [](Machine& m) { m.Memory[0x2000] = 0x05; },
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.Memory[0x2000], 0x04);
       // The cell goes from 05 to 04, yet Z is set: the flags come from reading the address again
       // through the bus, which returns 0 here.
       EXPECT_EQ(m.P, 0x22);
     }},
    {"inc beyond 0xFFFF changes the cell the low 16 bits name",
     On::Quenmoor,
     0x0400,
     {0xFE, 0xF0, 0xFF},
     [](Machine& m) { m.X = 0x20; },
     1,
     [](const Machine& m) {
       // 0xFFF0 + 0x20 is 0x10010, whose low 16 bits name cell 0x0010.
       EXPECT_EQ(m.Memory[0x0010], 0x01);
       EXPECT_EQ(m.Memory[0x10000], 0x00);
     }},
    {"inc of 0x10000 keeps its own cell",
     On::Quenmoor,
     0x0400,
     {0xFE, 0xFF, 0xFF},
     [](Machine& m) { m.X = 0x01; },
     1,
     [](const Machine& m) {
       // 0xFFFF + 1 is the exception: Memory has a cell at 0x10000, and it is changed instead of
       // cell 0.
       EXPECT_EQ(m.Memory[0x10000], 0x01);
       EXPECT_EQ(m.Memory[0x0000], 0x00);
     }},
    // Branches and jumps.
    {"branch not taken steps over its offset",
     On::Quenmoor,
     0x0400,
     {0xF0, 0x80},
     nullptr,
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.PC, 0x0402);
       EXPECT_EQ(m.CycleCount, 2);
     }},
    {"branch taken by 0 costs 3",
     On::Quenmoor,
     0x0400,
     {0xD0, 0x00},
     nullptr,
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.PC, 0x0402);
       // PC is the same as for a branch not taken, so only the third cycle shows that it was
       // taken.
       EXPECT_EQ(m.CycleCount, 3);
     }},
    {"bne back onto itself",
     On::Quenmoor,
     0x0240,
     {0xD0, 0xFE},
     nullptr,
     1,
     [](const Machine& m) {
       // Offsets count from the address after the branch: 0x0242 - 2 is the branch itself, and
       // both lie in page 02.
       EXPECT_EQ(m.PC, 0x0240);
       EXPECT_EQ(m.CycleCount, 3);
     }},
    {"branch across a page costs 4",
     On::Quenmoor,
     0x0300,
     {0xD0, 0xFC},
     nullptr,
     1,
     [](const Machine& m) {
       // 0x0302 - 4 is 0x02FE, another page, which adds one cycle to the three of a taken branch.
       EXPECT_EQ(m.PC, 0x02FE);
       EXPECT_EQ(m.CycleCount, 4);
     }},
    {"branch by -128 into the previous page",
     On::Quenmoor,
     0x0300,
     {0x80, 0x80},
     nullptr,
     1,
     [](const Machine& m) {
       // The offset byte 80 is signed: 0x0302 - 128 is 0x0282.
       EXPECT_EQ(m.PC, 0x0282);
       EXPECT_EQ(m.CycleCount, 4);
     }},
    {"each condition",
     On::Quenmoor,
     0x0400,
     // With P = N V C set and Z clear: bpl bvc bcc beq fall through, bmi bvs bcs bne jump 0.
     {0x10, 0x10, 0x50, 0x10, 0x90, 0x10, 0xF0, 0x10, 0x30, 0x00, 0x70, 0x00, 0xB0, 0x00, 0xD0,
      0x00},
     [](Machine& m) { m.P = 0xE1; },
     8,
     [](const Machine& m) {
       // Eight two-byte branches end at 0x0410 whether taken or not; the cycle sum separates the
       // four at 2 from the four at 3.
       EXPECT_EQ(m.PC, 0x0410);
       EXPECT_EQ(m.CycleCount, 4 * 2 + 4 * 3);
     }},
    {"jsr pushes its last byte, rts returns after it",
     On::Quenmoor,
     0x1234,
     {0x20, 0x00, 0x05},
     [](Machine& m) { m.Memory[0x0500] = 0x60; },
     1,
     [](const Machine& m) {
       // The address pushed is that of the last operand byte, 0x1236, high byte first; rts has to
       // add the missing 1.
       EXPECT_EQ(m.Memory[0x01FF], 0x12);
       EXPECT_EQ(m.Memory[0x01FE], 0x36);
       EXPECT_EQ(m.SP, 0xFD);
       EXPECT_EQ(m.PC, 0x0500);
     }},
    {"rts resumes after the jsr",
     On::Quenmoor,
     0x1234,
     {0x20, 0x00, 0x05},
     [](Machine& m) { m.Memory[0x0500] = 0x60; },
     2,
     [](const Machine& m) {
       EXPECT_EQ(m.PC, 0x1237);
       EXPECT_EQ(m.SP, 0xFF);
     }},
    {"jsr with SP 00 wraps through the stack page",
     On::Quenmoor,
     0x1234,
     {0x20, 0x00, 0x05},
     [](Machine& m) { m.SP = 0x00, m.Memory[0x0500] = 0x60; },
     1,
     [](const Machine& m) {
       // The wrap falls between the two pushes: the high byte goes to 0100 and the low byte to
       // 01FF.
       EXPECT_EQ(m.Memory[0x0100], 0x12);
       EXPECT_EQ(m.Memory[0x01FF], 0x36);
       EXPECT_EQ(m.SP, 0xFE);
     }},
    {"rts from SP FE reads 01FF then 0100",
     On::Quenmoor,
     0x0400,
     {0x60},
     [](Machine& m) { m.SP = 0xFE, m.Memory[0x01FF] = 0x36, m.Memory[0x0100] = 0x12; },
     1,
     [](const Machine& m) {
       // The low byte is pulled first, then the high byte from across the wrap, giving 0x1236 and,
       // after adding 1, 0x1237.
       EXPECT_EQ(m.PC, 0x1237);
       EXPECT_EQ(m.SP, 0x00);
     }},
    {"rti pulling 00 leaves bit 5",
     On::Quenmoor,
     0x0400,
     {0x40},
     [](Machine& m) {
       // With SP at FC, rti pulls P from 01FD, then the low and high bytes of PC from 01FE and
       // 01FF.
       m.SP = 0xFC, Poke(m, 0x01FD, {0x00, 0x00, 0x06});
     },
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.P, 0x20);
       // The pulled address is used as it is; rti does not add 1 as rts does.
       EXPECT_EQ(m.PC, 0x0600);
     }},
    {"brk on Dravella pushes PC+2 and P, vector at 3FFE",
     On::Dravella,
     0x2000,
     {0x00},
     [](Machine& m) {
       m.P = 0x29, Poke(m, 0x3FFE, {0x34, 0x12});
     },
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.Memory[0x01FF], 0x20);
       EXPECT_EQ(m.Memory[0x01FE], 0x02);
       EXPECT_EQ(m.Memory[0x01FD], 0x29);
       EXPECT_EQ(m.P, 0x3D);
       EXPECT_EQ(m.PC, 0x1234);
       EXPECT_EQ(m.CycleCount, 7);
     }},
    {"brk and rti come back with P as it was",
     On::Quenmoor,
     0x0400,
     {0x00, 0xFF, 0xEA},
     [](Machine& m) {
       m.P = 0xE9, Poke(m, 0x7FFE, {0x00, 0x05}), Poke(m, 0x0500, {0x40});
     },
     2,
     [](const Machine& m) {
       // The return address is two past the BRK opcode, so the byte FF after it is skipped.
       EXPECT_EQ(m.PC, 0x0402);
       EXPECT_EQ(m.P, 0xE9);
       EXPECT_EQ(m.SP, 0xFF);
     }},
    {"jmp touches neither stack nor flags",
     On::Quenmoor,
     0x0400,
     {0x4C, 0x00, 0x06},
     [](Machine& m) { m.P = 0xC3; },
     1,
     [](const Machine& m) {
       EXPECT_EQ(m.PC, 0x0600);
       EXPECT_EQ(m.P, 0xC3);
       EXPECT_EQ(m.SP, 0xFF);
       EXPECT_EQ(m.Memory[0x01FF], 0x00);
       EXPECT_EQ(m.CycleCount, 3);
     }},
    {"jmp indirect through a table",
     On::Quenmoor,
     0x0400,
     {0x7C, 0x00, 0x06},
     [](Machine& m) {
       // X is added to the table address before the pointer is read: 0x0600 + 2 holds 21 43, so PC
       // becomes 0x4321.
       m.X = 2, Poke(m, 0x0602, {0x21, 0x43});
     },
     1,
     [](const Machine& m) { EXPECT_EQ(m.PC, 0x4321); }},
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// The leading :: is needed because inside brimtock the plain name testing means the fixture's
// namespace.
class Program : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Program, Runs) {
  const ProgramCase& c = GetParam();
  auto m = MakeMachine(c.board, c.origin);
  for (size_t i = 0; i < c.program.size(); ++i) m->Memory[c.origin + i] = c.program[i];
  // An empty std::function throws when called, so rows with a null setup must be skipped here.
  if (c.setup) c.setup(*m);
  testing::Run(*m, c.steps);
  c.check(*m);
}

// Parameter names must be unique within the suite. CaseName turns punctuation into '_', so two
// descriptions that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Cases, Program, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return testing::CaseName(info.param.name); });

}  // namespace
}  // namespace brimtock
