// The random generator's integer draws: Below(n) is the integer part of the draw's 53
// bits times n over 2^53, exact for every n, with no overflow on the way.

#include <gtest/gtest.h>

#include <cstdint>

#include "machine.h"

namespace brimtock {
namespace {

constexpr uint64_t kTop53 = (uint64_t{1} << 53) - 1;

uint64_t Reference(uint64_t bits, uint32_t n) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(bits) * n) >> 53);
}

const uint64_t kBits[] = {
    0,
    1,
    kTop53,
    0x1FFFFF,                   // the low 21 bits set
    uint64_t{1} << 21,          // the first bit of the high half
    uint64_t{1} << 52,          // one half
    kTop53 - 0x1FFFFF,          // the high half full, the low half empty
    0x0123456789ABCD,           // mixed
    0x1A2B3C4D5E6F70 & kTop53,  // mixed
};

const uint32_t kCounts[] = {1, 2, 255, 1u << 11, (1u << 11) + 1, 1u << 31, 0xFFFFFFFFu};

TEST(Random, ScaleMatchesTheWideProduct) {
  for (uint64_t bits : kBits) {
    for (uint32_t n : kCounts) {
      EXPECT_EQ(Random::Scale(bits, n), Reference(bits, n))
          << "bits 0x" << std::hex << bits << " n 0x" << n;
    }
  }
}

// The largest draw stays below n; it reaches n - 1 for every n above 1.
TEST(Random, ScaleOfTheLargestDrawIsNMinusOne) {
  for (uint32_t n : kCounts) EXPECT_EQ(Random::Scale(kTop53, n), n - 1) << n;
}

// Below takes the same 53 bits that Next turns into a fraction, and stays below n.
TEST(Random, BelowIsScaleOfTheDrawAndStaysBelowN) {
  for (uint32_t n : kCounts) {
    Random below, next;
    below.Reseed(n);
    next.Reseed(n);
    for (int i = 0; i < 1000; ++i) {
      const auto bits = static_cast<uint64_t>(next.Next() * 0x1.0p53);
      const uint32_t drawn = below.Below(n);
      ASSERT_EQ(drawn, Random::Scale(bits, n)) << "n " << n << " draw " << i;
      ASSERT_LT(drawn, n) << "n " << n << " draw " << i;
    }
  }
}

}  // namespace
}  // namespace brimtock
