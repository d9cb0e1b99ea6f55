#include "debug/labels.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace brimtock {

void Labels::Add(int32_t address, std::string name) {
  byName_.emplace(name, address);
  shown_.emplace(address, std::move(name));
}

const std::string* Labels::At(int32_t address) const {
  const auto it = shown_.find(address);
  return it == shown_.end() ? nullptr : &it->second;
}

std::optional<int32_t> Labels::Find(std::string_view name) const {
  const auto it = byName_.find(std::string(name));
  if (it == byName_.end()) return std::nullopt;
  return it->second;
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The next word of line from at; at moves past it.
std::string_view NextWord(std::string_view line, std::size_t& at) {
  while (at < line.size() && IsSpace(line[at])) ++at;
  const std::size_t start = at;
  while (at < line.size() && !IsSpace(line[at])) ++at;
  return line.substr(start, at - start);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What is wrong with one line, or empty when it named a label (added to labels).
std::string ReadLine(std::string_view line, Labels& labels) {
  std::size_t at = 0;
  const std::string_view kind = NextWord(line, at);
  if (kind.empty() || kind.front() == '#' || kind.front() == ';') return {};
  if (kind != "al") return "expected \"al\", found \"" + std::string(kind) + "\"";
  const std::string_view hex = NextWord(line, at);
  if (hex.empty()) return "no address";
  int64_t address = 0;
  for (char c : hex) {
    const int digit = HexDigit(c);
    if (digit < 0) return "the address \"" + std::string(hex) + "\" is not hexadecimal";
    address = address * 16 + digit;
    if (address > kLastLabelAddress) {
      return "the address " + std::string(hex) + " is beyond FFFF";
    }
  }
  const std::string_view name = NextWord(line, at);
  if (name.empty()) return "no label after the address";
  if (name.front() != '.' || name.size() == 1) {
    return "the label \"" + std::string(name) + "\" does not start with '.' and a name";
  }
  if (!NextWord(line, at).empty()) return "more than a label on the line";
  labels.Add(static_cast<int32_t>(address), std::string(name.substr(1)));
  return {};
}

}  // namespace

LabelFile ParseLabels(std::string_view text) {
  LabelFile file;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    std::string problem = ReadLine(line, file.labels);
    if (!problem.empty()) {
      file.problems.push_back({number, "line " + std::to_string(number) + ": " + problem});
    }
  }
  return file;
}

LabelFile LoadLabels(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    LabelFile file;
    file.problems.push_back({0, path.string() + " was not found"});
    return file;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), {});
  if (!in.is_open() || in.bad()) {
    LabelFile file;
    file.problems.push_back({0, path.string() + " could not be read"});
    return file;
  }
  return ParseLabels(text);
}

}  // namespace brimtock
