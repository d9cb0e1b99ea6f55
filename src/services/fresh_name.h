#pragma once
// The name an atomic write gives the file it writes first, beside the file it replaces:
// ".<name>.<process>.<count>.<clock>.tmp", which no other writer picks. A file of such a
// name left by a save that never finished (the program was killed, the machine lost power)
// is removed when its folder is next written to: when the process named in it is gone, or
// when it is older than kStaleTemporaryAge. Only names of this form, only regular files.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace brimtock {

inline constexpr std::chrono::hours kStaleTemporaryAge{24};

// A fresh name beside target for a write by the given process.
std::filesystem::path FreshName(const std::filesystem::path& target, long long process);

// The process named in a name FreshName gives, or 0 for any other name.
long long WriterOf(std::string_view name);

}  // namespace brimtock
