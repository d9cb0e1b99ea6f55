#pragma once
// Fields of the files the program writes (save states, recordings): every number is
// stored little-endian, whatever the host's own order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace brimtock {

// The unsigned type of a field's bytes; a bool is one byte.
template <typename T>
using FieldBits = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>>;

// The sizeof(T) bytes at p; the caller has checked that they are there.
template <typename T>
T GetLittle(const uint8_t* p) {
  FieldBits<T> v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    v = static_cast<FieldBits<T>>(v | FieldBits<T>{p[i]} << 8 * i);
  }
  return static_cast<T>(v);
}

template <typename T>
T GetLittle(std::span<const uint8_t> bytes, std::size_t at) {
  return GetLittle<T>(bytes.data() + at);
}

template <typename T>
void PutLittle(uint8_t* p, T value) {
  const auto v = static_cast<FieldBits<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> 8 * i);
}

template <typename T>
void AppendLittle(std::vector<uint8_t>& out, T value) {
  out.resize(out.size() + sizeof(T));
  PutLittle(out.data() + out.size() - sizeof(T), value);
}

}  // namespace brimtock
