#include "debug/labels.h"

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

// A word of the file as a message quotes it: at most 24 characters, the rest as "...",
// and control characters and bytes beyond ASCII as '?', so that no word can be longer
// than a line of the message or start a line of its own.
std::string Quoted(std::string_view word) {
  constexpr std::size_t kShown = 24;
  std::string text = "\"";
  for (char c : word.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte < 0x20 || byte >= 0x7F ? '?' : c;
  }
  if (word.size() > kShown) text += "...";
  return text + "\"";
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
  if (kind != "al") return "expected \"al\", found " + Quoted(kind);
  const std::string_view hex = NextWord(line, at);
  if (hex.empty()) return "no address";
  int64_t address = 0;
  for (char c : hex) {
    const int digit = HexDigit(c);
    if (digit < 0) return "the address " + Quoted(hex) + " is not hexadecimal";
    address = address * 16 + digit;
    if (address > kLastLabelAddress) {
      return "the address " + Quoted(hex) + " is beyond FFFF";
    }
  }
  const std::string_view name = NextWord(line, at);
  if (name.empty()) return "no label after the address";
  if (name.front() != '.' || name.size() == 1) {
    return "the label " + Quoted(name) + " does not start with '.' and a name";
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
    if (problem.empty()) continue;
    if (file.problems.size() < kLabelProblemsKept) {
      file.problems.push_back({number, "line " + std::to_string(number) + ": " + problem});
    } else {
      ++file.moreDamagedLines;
    }
  }
  return file;
}

std::string LabelProblemsText(const LabelFile& file) {
  std::string text;
  for (const LabelProblem& p : file.problems) {
    if (!text.empty()) text += '\n';
    text += p.text;
  }
  if (file.moreDamagedLines > 0) {
    text += "\n... and " + std::to_string(file.moreDamagedLines) + " more damaged line" +
            (file.moreDamagedLines == 1 ? "" : "s");
  }
  return text;
}

}  // namespace brimtock
