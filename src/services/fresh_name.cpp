#include "services/fresh_name.h"

#include <atomic>
#include <string>

#include "services/file_system.h"

namespace brimtock {

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// The process, a count within it and the clock: a leftover of a crash keeps its name out of
// the way of the next save.
std::filesystem::path FreshName(const std::filesystem::path& target, long long process) {
  static std::atomic<unsigned> count{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name(1, '.');
  name += Utf8Of(target.filename());
  for (const auto part : {process, static_cast<long long>(count++), static_cast<long long>(now)}) {
    name += '.';
    name += std::to_string(part);
  }
  name += ".tmp";
  return target.parent_path() / PathFromUtf8(name);
}

long long WriterOf(std::string_view name) {
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kEnd)) return 0;
  name.remove_suffix(kEnd.size());
  std::string_view fields[3];
  for (int i = 2; i >= 0; --i) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return 0;
    fields[i] = name.substr(dot + 1);
    if (!AllDigits(fields[i])) return 0;
    name = name.substr(0, dot);
  }
  if (name.size() < 2 || fields[0].size() > 9) return 0;  // ".": a target's name must follow
  return std::stoll(std::string(fields[0]));
}

}  // namespace brimtock
