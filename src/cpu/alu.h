#pragma once
// The processor's arithmetic and logic as small value functions: each takes its operands
// and the status byte (a byte, or a wider word that holds one), returns the result and
// updates the flags it owns.

#include <cstdint>

#include "machine.h"

namespace brimtock::alu {

// The flags in `which` take their bits from `bits`, which has no other bit set. A status
// held in a wider word stays within its byte: nothing here sets a bit above it, so there is
// nothing to cut off.
template <typename Flags>
inline void SetFlags(Flags& p, uint8_t which, unsigned bits) {
  p = static_cast<Flags>((p & ~unsigned{which}) | bits);
}

template <typename Flags>
inline void SetFlag(Flags& p, uint8_t flag, bool on) {
  SetFlags(p, flag, on ? flag : 0u);
}

// N from bit 7, Z from zero; nothing else changes.
template <typename Flags>
inline uint8_t SetNZ(Flags& p, uint8_t v) {
  SetFlags(p, FlagN | FlagZ, (v & FlagN) | (v == 0 ? FlagZ : 0u));
  return v;
}

// Decimal digits are added nibble by nibble, each adjusted by 6 when it passes 9:
// exact for valid BCD, and a defined result for any other byte.
template <typename Flags>
inline uint8_t adc(Flags& p, uint8_t a, uint8_t m) {
  const int c = p & FlagC;
  const int sum = a + m + c;
  // V is the signed overflow of the binary sum, in decimal mode as well; bit 7 of the
  // test moved to V's place. C is the sum's bit 8.
  const unsigned overflow = static_cast<unsigned>(~(a ^ m) & (a ^ sum) & 0x80) >> 1;
  if (!(p & FlagD)) {
    SetFlags(p, FlagV | FlagC, overflow | static_cast<unsigned>(sum >> 8));
    return SetNZ(p, static_cast<uint8_t>(sum));
  }
  SetFlag(p, FlagV, overflow != 0);
  int low = (a & 0x0F) + (m & 0x0F) + c;
  if (low > 9) low += 6;
  int high = (a >> 4) + (m >> 4) + (low > 0x0F ? 1 : 0);
  if (high > 9) high += 6;
  SetFlag(p, FlagC, high > 0x0F);
  return SetNZ(p, static_cast<uint8_t>((high << 4) | (low & 0x0F)));
}

// C set means no borrow.
template <typename Flags>
inline uint8_t sbc(Flags& p, uint8_t a, uint8_t m) {
  const int c = p & FlagC;
  const int result = a + (m ^ 0xFF) + c;
  const unsigned overflow = static_cast<unsigned>((a ^ m) & (a ^ result) & 0x80) >> 1;
  if (!(p & FlagD)) {
    SetFlags(p, FlagV | FlagC, overflow | static_cast<unsigned>(result >> 8));
    return SetNZ(p, static_cast<uint8_t>(result));
  }
  SetFlag(p, FlagV, overflow != 0);
  int low = (a & 0x0F) - (m & 0x0F) - (1 - c);
  const bool lowBorrow = low < 0;
  if (lowBorrow) low += 10;
  int high = (a >> 4) - (m >> 4) - (lowBorrow ? 1 : 0);
  const bool borrow = high < 0;
  if (borrow) high += 10;
  SetFlag(p, FlagC, !borrow);
  return SetNZ(p, static_cast<uint8_t>((high << 4) | (low & 0x0F)));
}

// Compares a register with an operand; V and D are untouched.
template <typename Flags>
inline void cmp(Flags& p, uint8_t r, uint8_t m) {
  SetFlag(p, FlagC, r >= m);
  SetNZ(p, static_cast<uint8_t>(r - m));
}

// N and V copy bits 7 and 6 of the operand; Z tests the bits A and the operand share.
template <typename Flags>
inline void bit(Flags& p, uint8_t a, uint8_t m) {
  SetFlag(p, FlagZ, (a & m) == 0);
  SetFlag(p, FlagN, (m & 0x80) != 0);
  SetFlag(p, FlagV, (m & 0x40) != 0);
}

template <typename Flags>
inline uint8_t asl(Flags& p, uint8_t v) {
  SetFlag(p, FlagC, (v & 0x80) != 0);
  return SetNZ(p, static_cast<uint8_t>(v << 1));
}

template <typename Flags>
inline uint8_t lsr(Flags& p, uint8_t v) {
  SetFlag(p, FlagC, (v & 0x01) != 0);
  return SetNZ(p, static_cast<uint8_t>(v >> 1));
}

template <typename Flags>
inline uint8_t rol(Flags& p, uint8_t v) {
  const uint8_t c = p & FlagC;
  SetFlag(p, FlagC, (v & 0x80) != 0);
  return SetNZ(p, static_cast<uint8_t>((v << 1) | c));
}

template <typename Flags>
inline uint8_t ror(Flags& p, uint8_t v) {
  const uint8_t c = p & FlagC;
  SetFlag(p, FlagC, (v & 0x01) != 0);
  return SetNZ(p, static_cast<uint8_t>((v >> 1) | (c ? 0x80 : 0)));
}

}  // namespace brimtock::alu
