#pragma once
// The instructions in memory as the processor decodes them: each opcode's length comes
// from its addressing mode in the opcode grid, so the 79 opcodes the processor does not
// implement are one-byte NOPs here too, whatever a 65C02 would make of them. The bytes
// come straight from Memory, as the processor fetches them (a PC outside 0..FFFF reads
// the cell its low 16 bits name), so disassembling reads no port and changes nothing.
//
// The text, in upper case, by mode (the operand's address replaced by its label when
// one is given):
//   implied      NOP             accumulator  ASL A  (also ROL A, LSR A, ROR A, INC A, DEC A)
//   immediate    LDA #$12        zero page    LDA $12      LDA $12,X     LDX $12,Y
//   absolute     LDA $1234       LDA $1234,X  LDA $1234,Y
//   indirect     LDA ($12,X)     LDA ($12),Y  LDA ($12)    JMP ($1234)   JMP ($1234,X)
//   relative     BNE $1234 (the target: the address after the branch plus its offset)

#include <array>
#include <cstdint>
#include <string>

#include "cpu/cpu.h"
#include "debug/labels.h"
#include "machine.h"

namespace brimtock {

struct Disassembly {
  int32_t pc = 0;
  int length = 1;                  // 1 to 3 bytes
  std::array<uint8_t, 3> bytes{};  // the first `length` are the instruction's
  Mode mode = Mode::Implied;
  std::string mnemonic;  // "LDA", "ASL"
  std::string operand;   // "#$12", "A", "" for implied
  int32_t target = -1;   // the address the operand names (a branch's target); -1 none

  // "LDA #$12", "ASL A", "NOP".
  std::string Text() const { return operand.empty() ? mnemonic : mnemonic + " " + operand; }
  // The instruction's bytes as "A9 12", upper-case hex separated by one space.
  std::string Bytes() const;
};

// The number of bytes an instruction of this mode takes, its opcode included.
int InstructionLength(Mode mode);

// Whether the opcode is one of the 79 the processor does not implement: one-byte NOPs of
// 2 cycles. 0xEA, the 65C02's own NOP, is one of them: the map gives it that routine.
bool Unimplemented(uint8_t opcode);

// The instruction at pc.
Disassembly Disassemble(const Machine& m, int32_t pc, const Labels* labels = nullptr);

// An address as the debugger writes it: upper-case hex, 4 digits, more only outside
// 0..FFFF (as an unsigned 32-bit number).
std::string HexAddress(int32_t address);

}  // namespace brimtock
