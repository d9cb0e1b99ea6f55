// The label file reader on any text: it never fails, and the whole file reads as its
// lines do one by one. A line gives a label or a problem naming its number, never both
// (the first few problems are kept, the rest counted);
// every label's address is one of the boards' and its name is the text after the dot;
// a label written back in ld65's form reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "debug/labels.h"
#include "fuzz_input.h"

namespace {

using brimtock::LabelFile;
using brimtock::ParseLabels;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const LabelFile whole = ParseLabels(text);

  std::size_t problem = 0;
  int number = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    ++number;

    const LabelFile alone = ParseLabels(line);
    FUZZ_CHECK(alone.problems.size() <= 1);
    FUZZ_CHECK(alone.labels.size() + alone.problems.size() <= 1);
    if (!alone.problems.empty()) {
      FUZZ_CHECK(alone.problems[0].line == 1);
      // The first few damaged lines are kept, the others counted.
      if (problem++ >= brimtock::kLabelProblemsKept) continue;
      FUZZ_CHECK(problem <= whole.problems.size());
      const brimtock::LabelProblem& p = whole.problems[problem - 1];
      FUZZ_CHECK(p.line == number);
      const std::string head = "line " + std::to_string(number) + ": ";
      FUZZ_CHECK(p.text.starts_with(head));
      FUZZ_CHECK(p.text.substr(head.size()) == alone.problems[0].text.substr(8));
      continue;
    }
    if (alone.labels.empty()) continue;
    // The one label of the line: its name is the word after "al" and the address.
    const std::size_t dot = line.find('.');
    FUZZ_CHECK(dot != std::string_view::npos);
    std::size_t stop = dot + 1;
    while (stop < line.size() && line[stop] != ' ' && line[stop] != '\t' && line[stop] != '\r' &&
           line[stop] != '\v' && line[stop] != '\f') {
      ++stop;
    }
    const std::string name(line.substr(dot + 1, stop - dot - 1));
    FUZZ_CHECK(!name.empty());
    const auto address = alone.labels.Find(name);
    FUZZ_CHECK(address && *address >= 0 && *address <= brimtock::kLastLabelAddress);
    FUZZ_CHECK(alone.labels.At(*address) && *alone.labels.At(*address) == name);
    const auto inWhole = whole.labels.Find(name);
    FUZZ_CHECK(inWhole.has_value());
    FUZZ_CHECK(whole.labels.At(*address) != nullptr);

    char written[16];
    std::snprintf(written, sizeof written, "al %06X .", static_cast<unsigned>(*address));
    const LabelFile again = ParseLabels(std::string(written) + name + "\n");
    FUZZ_CHECK(again.ok() && again.labels.Find(name) == address);
  }
  FUZZ_CHECK(whole.problems.size() <= brimtock::kLabelProblemsKept);
  FUZZ_CHECK(problem == whole.problems.size() + static_cast<std::size_t>(whole.moreDamagedLines));
  // A word of the file is quoted no longer than a line of a message.
  for (const brimtock::LabelProblem& p : whole.problems) FUZZ_CHECK(p.text.size() < 120);
  return 0;
}
