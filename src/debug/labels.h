#pragma once
// Names for addresses, from the label files that `ld65 -Ln` writes (the VICE format):
// one label a line, `al 00C000 .name`. A damaged line is reported with its number and
// skipped; the rest of the file still loads. The first few damaged lines are kept with
// their numbers, the rest only counted, so that a file of garbage costs no more than
// its reading.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brimtock {

class Labels {
 public:
  // The first name given to an address is the one shown there; a name given to several
  // addresses (local labels of different scopes) is shown at each and found at its first.
  void Add(int32_t address, std::string name);
  // The name shown for address, or nullptr.
  const std::string* At(int32_t address) const;
  // The address a name stands for.
  std::optional<int32_t> Find(std::string_view name) const;
  std::size_t size() const { return byName_.size(); }  // names
  bool empty() const { return byName_.empty(); }

 private:
  std::map<int32_t, std::string> shown_;
  std::unordered_map<std::string, int32_t> byName_;
};

struct LabelProblem {
  int line = 0;      // 1 for the first line; 0 for the file as a whole
  std::string text;  // "line 3: ..." or what was wrong with the file
};

struct LabelFile {
  Labels labels;
  std::vector<LabelProblem> problems;  // the file's problem, or its first damaged lines
  int moreDamagedLines = 0;            // damaged lines after those in problems
  bool ok() const { return problems.empty(); }
};

// Addresses above this are no address of the boards.
inline constexpr int32_t kLastLabelAddress = 0xFFFF;
// Damaged lines reported one by one; the others are counted.
inline constexpr std::size_t kLabelProblemsKept = 8;
// ld65 writes about 25 bytes a label: this is far beyond any program of 64 KiB.
inline constexpr std::uintmax_t kLabelFileMaxBytes = 16u << 20;

// Reads the text of a label file. Blank lines are skipped; so are lines starting with
// '#' or ';'.
LabelFile ParseLabels(std::string_view text);

// The problems one to a line, and "... and N more damaged lines" after them.
std::string LabelProblemsText(const LabelFile& file);

}  // namespace brimtock
