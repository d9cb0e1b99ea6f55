/*
 * Assembles a one-sentence message about a file.
 */
#include "services/report.h"

namespace brimtock {

// The closing period is added here, so `why` must not end in one.
std::string FileSentence(std::string_view file, std::string_view what, std::string_view why) {
  std::string text = "\"";
  text.append(file).append("\" ").append(what).append(": ").append(why).append(".");
  return text;
}

}  // namespace brimtock
