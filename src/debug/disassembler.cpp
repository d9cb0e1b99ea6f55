/*
 * Decodes one instruction from memory into text. The opcode picks a grid entry, whose mode fixes
 * how many bytes are read and how the operand is written. Disassemble drives this: NameOf sets the
 * mnemonic before the mode switch fills in the operand, so an operand NameOf has set lasts only
 * where the switch leaves it alone.
 */
#include "debug/disassembler.h"

#include <cctype>
#include <cstdio>
#include <string_view>

namespace brimtock {

namespace {

std::string Hex2(uint8_t v) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", v);
  return text;
}

// The grid's name in upper case; the accumulator forms keep their operand apart.
void NameOf(uint8_t opcode, std::string& mnemonic, std::string& operand) {
  const std::string_view name = kOpcodeGrid[opcode].mnemonic;
  struct Accumulator {
    std::string_view grid, shown;
  };
  static constexpr Accumulator kAccumulator[] = {
      {"asla", "ASL"}, {"rola", "ROL"}, {"lsra", "LSR"},
      {"rora", "ROR"}, {"ina", "INC"},  {"dea", "DEC"},
  };
  for (const Accumulator& a : kAccumulator) {
    if (name == a.grid) {
      mnemonic.assign(a.shown.begin(), a.shown.end());
      operand.assign(1, 'A');
      return;
    }
  }
  mnemonic.clear();
  // std::toupper is undefined for a negative char, hence the cast to unsigned char first.
  for (char c : name) mnemonic += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// before + middle + after, built in place.
std::string Join(std::string_view before, const std::string& middle, std::string_view after) {
  std::string text;
  text.reserve(before.size() + middle.size() + after.size());
  text.append(before).append(middle).append(after);
  return text;
}

}  // namespace

std::string HexAddress(int32_t address) {
  // Room for the eight digits of a full 32-bit value and the terminator: -1 comes out as FFFFFFFF.
  char text[9];
  std::snprintf(text, sizeof text, "%04X", static_cast<uint32_t>(address));
  return text;
}

std::string Disassembly::Bytes() const {
  std::string text;
  for (int i = 0; i < length; ++i) {
    if (i) text += ' ';
    text += Hex2(bytes[i]);
  }
  return text;
}

int InstructionLength(Mode mode) {
  switch (mode) {
    case Mode::Implied: return 1;
    case Mode::Immediate:
    case Mode::Zp:
    case Mode::Zpx:
    case Mode::Zpy:
    case Mode::Indx:
    case Mode::Indy:
    case Mode::Indzp:
    case Mode::Relative: return 2;
    case Mode::Abs:
    case Mode::Absx:
    case Mode::Absy:
    case Mode::Indirect:
    case Mode::Indabsx: return 3;
  }
  // Reached only by a value that no case names; the length stays at least 1, so the opcode byte is
  // still read.
  return 1;
}

bool Unimplemented(uint8_t opcode) {
  return std::string_view(kOpcodeGrid[opcode].mnemonic) == "nop";
}

Disassembly Disassemble(const Machine& m, int32_t pc, const Labels* labels) {
  Disassembly d;
  d.pc = pc;
  const uint8_t opcode = m.Memory[Cell(pc)];
  d.mode = kOpcodeGrid[opcode].mode;
  d.length = InstructionLength(d.mode);
  // Each byte's address is reduced to a cell separately, so an instruction at FFFF takes its
  // operand from 0000 onward.
  for (int i = 0; i < d.length; ++i) d.bytes[i] = m.Memory[Cell(WrapAdd(pc, i))];
  NameOf(opcode, d.mnemonic, d.operand);

  const int32_t zp = d.bytes[1];
  // Low byte first: AD 34 12 gives 1234. In shorter instructions the unread bytes are still zero,
  // and their modes don't use this value.
  const int32_t word = d.bytes[1] | (d.bytes[2] << 8);
  // The operand's address, by its label when there is one.
  auto name = [&](int32_t address, bool zeroPage) {
    // Set before the label lookup, so the target is the number even when a label is shown. Modes
    // that never call name, Implied and Immediate, keep -1.
    d.target = address;
    if (labels) {
      if (const std::string* label = labels->At(address)) return *label;
    }
    std::string text(1, '$');
    text += zeroPage ? Hex2(static_cast<uint8_t>(address)) : HexAddress(address);
    return text;
  };
  switch (d.mode) {
    // Keeps what NameOf left: "A" for an accumulator form, otherwise empty.
    case Mode::Implied: break;
    case Mode::Immediate: d.operand = Join("#$", Hex2(d.bytes[1]), ""); break;
    case Mode::Zp: d.operand = name(zp, true); break;
    case Mode::Zpx: d.operand = Join("", name(zp, true), ",X"); break;
    case Mode::Zpy: d.operand = Join("", name(zp, true), ",Y"); break;
    case Mode::Abs: d.operand = name(word, false); break;
    case Mode::Absx: d.operand = Join("", name(word, false), ",X"); break;
    case Mode::Absy: d.operand = Join("", name(word, false), ",Y"); break;
    case Mode::Indx: d.operand = Join("(", name(zp, true), ",X)"); break;
    case Mode::Indy: d.operand = Join("(", name(zp, true), "),Y"); break;
    case Mode::Indzp: d.operand = Join("(", name(zp, true), ")"); break;
    case Mode::Indirect: d.operand = Join("(", name(word, false), ")"); break;
    case Mode::Indabsx: d.operand = Join("(", name(word, false), ",X)"); break;
    case Mode::Relative:
      // The offset is signed and counts from the next instruction: D0 FE at C000 gives C002 - 2 =
      // C000.
      d.operand = name(WrapAdd(WrapAdd(pc, 2), static_cast<int8_t>(d.bytes[1])), false);
      break;
  }
  return d;
}

}  // namespace brimtock
