#pragma once
// Names for addresses, from the label files that `ld65 -Ln` writes (the VICE format):
// one label a line, `al 00C000 .name`. A damaged line is reported with its number and
// skipped; the rest of the file still loads.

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
  std::vector<LabelProblem> problems;
  bool ok() const { return problems.empty(); }
};

// Addresses above this are no address of the boards.
inline constexpr int32_t kLastLabelAddress = 0xFFFF;

// Reads the text of a label file. Blank lines are skipped; so are lines starting with
// '#' or ';'.
LabelFile ParseLabels(std::string_view text);

// Reads a label file; a file that cannot be read gives one problem naming it.
LabelFile LoadLabels(const std::filesystem::path& path);

}  // namespace brimtock
