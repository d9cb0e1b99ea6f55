// The CRC-32 as a platform without ISA-L builds it (zlib's), held to ISA-L's digests: the
// same state, recording and ROM digests on every platform.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "services/crc32.h"

#if BRIMTOCK_COMPARE_ISAL
#include <isa-l/crc.h>
#endif

namespace brimtock {
namespace {

// Checks Crc32 against fixed digests of short texts and, where BRIMTOCK_COMPARE_ISAL is set,
// against crc32_gzip_refl over random bytes. Bytes only views the text it is given, so that text
// must outlive the span.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Crc32Fallback, GivesTheKnownDigests) {
  struct Case {
    std::string_view text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const Case& c : cases) EXPECT_EQ(Crc32(0, Bytes(c.text)), c.crc) << c.text;
  // The first argument carries the digest so far: "1234" followed by "56789" must end at the
  // table's digest of "123456789".
  EXPECT_EQ(Crc32(Crc32(0, Bytes("1234")), Bytes("56789")), 0xCBF43926u);
}

#if BRIMTOCK_COMPARE_ISAL
TEST(Crc32Fallback, AgreesWithIsal) {
  std::mt19937 random(11);
  std::vector<uint8_t> bytes(202'344 + 64);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  // Starts at each of the eight byte alignments. The longest length leaves out 8 bytes, so even at
  // offset 7 the span ends inside the buffer.
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{4097}, bytes.size() - 8}) {
      const std::span<const uint8_t> part(bytes.data() + offset, n);
      ASSERT_EQ(Crc32(0x12345678, part), crc32_gzip_refl(0x12345678, part.data(), part.size()))
          << "offset " << offset << ", length " << n;
    }
  }
}
#endif

}  // namespace
}  // namespace brimtock
