#pragma once
// What every fuzz target reads its input with, and how it reports a failed check.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace brimtock::fuzzing {

// Reads the input front to back, most significant byte first; past its end every read
// yields 0, so any input, even an empty one, is a complete description.
class InputReader {
 public:
  InputReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word16() {
    const uint8_t high = Byte();
    return static_cast<uint16_t>(high << 8 | Byte());
  }
  uint32_t Word32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }

  // The bytes not read yet.
  const uint8_t* Rest() const { return data_ + at_; }
  std::size_t Left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A failed check names itself and ends the run the way libFuzzer records as a crash,
// with the input saved; it holds in every build type. Use it through FUZZ_CHECK.
[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace brimtock::fuzzing

#define FUZZ_CHECK(condition) \
  ((condition) ? void(0) : ::brimtock::fuzzing::CheckFailed(#condition, __FILE__, __LINE__))
