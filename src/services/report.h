#pragma once
// What a command of the player's has to say when it is done, and how loud. A notice is
// no error: it shows for a moment and the game goes on. An error of one of Brimtock's
// own features (states, recordings, traces, screenshots) is a box titled kErrorTitle;
// the game's own boxes (Stop, the missing files) keep the board's title.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brimtock {

inline constexpr const char* kErrorTitle = "Brimtock";

struct Report {
  enum class Kind : uint8_t {
    StatusLine,  // in the status line alone ("state slot 1")
    Notice,      // over the picture for a moment, and in the status line
    Error,       // a box titled kErrorTitle
  };
  Kind kind;
  std::string text;
  friend bool operator==(const Report&, const Report&) = default;
};

// The one sentence that names a file and what became of it: "\"<file>\" <what>: <why>."
std::string FileSentence(std::string_view file, std::string_view what, std::string_view why);

// Where a command's reports go: the window shows them, a test keeps them.
using Reporter = std::function<void(const Report&)>;

}  // namespace brimtock
