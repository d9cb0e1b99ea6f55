/*
 * Turns the words of a command line into a filled RunOptions, or into text to print and an exit
 * status. ParseRunLine walks the words once and hands each game name or option value to a
 * LineParser, which writes straight into the result's options. Rules that need several options
 * together wait for Check, after the last word, so options may come in any order. Failures travel
 * back as strings, empty meaning success, and the first one that is not empty ends the parse with
 * status 2.
 */
#include "frontends/run/run_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <utility>

namespace brimtock {

namespace {

constexpr std::string_view kProgram = "brimtock-run";

// The defaults 600 and 0 are written out here, so a change to kDefaultRunFrames or kDefaultRunSeed
// has to be made in this text too.
constexpr std::string_view kUsage =
    "Usage: brimtock-run GAME [options]\n"
    "Runs GAME (dravella or quenmoor) without a window for a number of frames, as fast as it\n"
    "can, and writes what the last frame left.\n"
    "\n"
    "  --rompath DIR            also looks for ROM files in DIR, after the program's folder\n"
    "                           (repeatable, or a list separated by ':')\n"
    "  --frames N               runs N frames (default 600)\n"
    "  --seed S                 seeds the random byte with S (default 0)\n"
    "  --press FRAME:CONTROL[:FRAMES]\n"
    "                           holds CONTROL (ctrl, left, up, right, down, 1, 3) from frame\n"
    "                           FRAME, counted from 0, for FRAMES frames (default 1); repeatable\n"
    "  --playback FILE          plays the recording in FILE (its game, seed and inputs); GAME\n"
    "                           may be left out\n"
    "  --screenshot FILE.png    the last frame's picture at 1:1, as the window's F12 saves it\n"
    "  --state-out FILE         the machine after the last frame, as a save state\n"
    "  --dump ADDRESS:LENGTH[:FILE]\n"
    "                           LENGTH cells from ADDRESS: hexadecimal on standard output, or\n"
    "                           raw bytes into FILE; repeatable\n"
    "  --exit-cell ADDRESS      exits with the byte in the cell at ADDRESS\n"
    "  -h, --help               shows this help\n"
    "  --version                prints the version\n"
    "\n"
    "Numbers are decimal, or hexadecimal after 0x or $. Exit status: the byte at --exit-cell\n"
    "(0 without it); 1 when a ROM file is missing or a file cannot be read or written; 2 for\n"
    "a bad command line.\n";

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values other than EOF, which a byte above 0x7F would be
  // where char is signed; hence the unsigned char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::optional<Board> GameNamed(std::string_view name) {
  const std::string lower = Lower(name);
  if (lower == kDravellaName) return Board::Dravella;
  if (lower == kQuenmoorName) return Board::Quenmoor;
  return std::nullopt;
}

// The options that take a value.
enum class Takes : uint8_t {
  RomPath,
  Frames,
  Seed,
  Press,
  Playback,
  Screenshot,
  StateOut,
  Dump,
  ExitCell
};

struct ValueOption {
  std::string_view name;
  Takes takes;
};

// A new option needs a row here, a Takes value, a case in LineParser::Take and its lines in
// kUsage; the array's size is written out and must grow with it.
constexpr std::array<ValueOption, 9> kValueOptions = {{
    {"--rompath", Takes::RomPath},
    {"--frames", Takes::Frames},
    {"--seed", Takes::Seed},
    {"--press", Takes::Press},
    {"--playback", Takes::Playback},
    {"--screenshot", Takes::Screenshot},
    {"--state-out", Takes::StateOut},
    {"--dump", Takes::Dump},
    {"--exit-cell", Takes::ExitCell},
}};

// Names match whole and in their exact case. The pointer goes into the constant table, so it stays
// valid.
const ValueOption* ValueOptionNamed(std::string_view name) {
  for (const ValueOption& o : kValueOptions) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// The text split at its first `count` colons; fewer parts when it has fewer.
std::vector<std::string_view> SplitColons(std::string_view text, std::size_t count) {
  // The parts are views into the caller's characters, which must outlive them.
  std::vector<std::string_view> parts;
  while (parts.size() < count) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) break;
    parts.push_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  // The rest is added even when empty and keeps its own colons: with count 2, "16:4:a:b" gives
  // "16", "4" and "a:b", and "16:4:" gives an empty third part.
  parts.push_back(text);
  return parts;
}

// One past the last address, so the cells left from an address are kAddressSpace minus that
// address.
constexpr uint64_t kAddressSpace = 0x10000;
// Frame numbers and counts are stored in 32 bits; checking against this limit first keeps the
// casts below from losing digits.
constexpr uint64_t kMaxFrames = std::numeric_limits<uint32_t>::max();

class LineParser {
 public:
  explicit LineParser(RunOptions& options) : o_(options) {}

  // Empty when the value is taken, else why not.
  std::string Take(const ValueOption& option, std::string_view value) {
    const std::string name(option.name);
    const std::string twice = name + " can be given once only";
    switch (option.takes) {
      case Takes::RomPath:
        if (value.empty()) return name + " needs a DIR";
        // A text has no more colons than characters, so this count splits at every colon. Empty
        // parts, as in "a::b", are skipped, and the folders keep their order.
        for (std::string_view dir : SplitColons(value, value.size())) {
          if (!dir.empty()) o_.romPaths.emplace_back(dir);
        }
        return {};
      case Takes::Frames: {
        if (o_.frames) return twice;
        const std::optional<uint64_t> n = ParseRunNumber(value, kMaxFrames);
        // Zero is refused because a run has a last frame: Check works out frames - 1, which would
        // wrap round.
        if (!n || *n == 0) {
          return name + " needs a whole number of frames from 1 to " + std::to_string(kMaxFrames) +
                 ", not '" + std::string(value) + "'";
        }
        o_.frames = static_cast<uint32_t>(*n);
        return {};
      }
      case Takes::Seed: {
        // Zero is a valid seed, so whether one was given is read from the optional and not from
        // its value.
        if (o_.seed) return twice;
        const std::optional<uint64_t> n =
            ParseRunNumber(value, std::numeric_limits<uint64_t>::max());
        if (!n) {
          return name + " needs a whole number from 0 to 18446744073709551615, not '" +
                 std::string(value) + "'";
        }
        o_.seed = *n;
        return {};
      }
      case Takes::Press: return TakePress(name, value);
      case Takes::Playback:
        if (!o_.playback.empty()) return twice;
        // An empty path stands for "not given" in RunOptions, so an empty FILE must not be stored.
        if (value.empty()) return name + " needs a FILE";
        o_.playback = value;
        return {};
      case Takes::Screenshot: {
        if (!o_.screenshot.empty()) return twice;
        const std::string lower = Lower(value);
        // The size test refuses an empty value and a bare ".png". Only the copy is lowered:
        // "Shot.PNG" passes and is stored as typed.
        if (lower.size() <= 4 || !lower.ends_with(".png")) {
          return name + " writes a PNG picture: its FILE must end in .png, not '" +
                 std::string(value) + "'";
        }
        o_.screenshot = value;
        return {};
      }
      case Takes::StateOut:
        if (!o_.stateOut.empty()) return twice;
        if (value.empty()) return name + " needs a FILE";
        o_.stateOut = value;
        return {};
      case Takes::Dump: return TakeDump(name, value);
      case Takes::ExitCell: {
        if (o_.exitCell) return twice;
        const std::optional<uint64_t> cell = ParseRunNumber(value, kAddressSpace - 1);
        if (!cell) {
          return name + " needs an ADDRESS from 0 to 0xFFFF, not '" + std::string(value) + "'";
        }
        o_.exitCell = static_cast<uint16_t>(*cell);
        return {};
      }
    }
    // Each Takes value returns inside the switch; only a value outside the enumeration gets here.
    return {};
  }

  std::string TakeGame(std::string_view word) {
    // A second GAME is refused even when it names the same board.
    if (o_.game != Board::None) {
      return "only one GAME can be run, not '" + std::string(gameWord_) + "' and '" +
             std::string(word) + "'";
    }
    const std::optional<Board> game = GameNamed(word);
    if (!game) return "unknown game '" + std::string(word) + "' (dravella or quenmoor)";
    o_.game = *game;
    gameWord_ = word;
    return {};
  }

  // What holds only for the options together.
  std::string Check() const {
    // A recording brings its own game, so this branch returns before the test for a missing GAME.
    // --frames may still be given with it.
    if (!o_.playback.empty()) {
      if (!o_.presses.empty()) return "--press cannot be used with --playback: it plays its own";
      if (o_.seed) return "--seed cannot be used with --playback: it plays with its own";
      return {};
    }
    if (o_.game == Board::None) return "GAME is missing (dravella or quenmoor)";
    const uint32_t frames = o_.frames.value_or(kDefaultRunFrames);
    for (const RunPress& p : o_.presses) {
      // Only the start of a press is checked: in a run of 600 frames one at 599 passes, however
      // long it is held, and one at 600 is refused.
      if (p.frame >= frames) {
        return "--press at frame " + std::to_string(p.frame) + " comes after the last frame, " +
               std::to_string(frames - 1) + " (frames count from 0)";
      }
    }
    return {};
  }

 private:
  std::string TakePress(const std::string& name, std::string_view value) {
    const std::vector<std::string_view> parts = SplitColons(value, 2);
    const std::string bad =
        name + " needs FRAME:CONTROL[:FRAMES], not '" + std::string(value) + "'";
    if (parts.size() < 2) return bad;
    RunPress press;
    // Frames count from 0, so the highest number is one less than the largest count.
    const std::optional<uint64_t> frame = ParseRunNumber(parts[0], kMaxFrames - 1);
    if (!frame) return bad + ": the FRAME is no whole number of frames";
    press.frame = static_cast<uint32_t>(*frame);
    const std::optional<Control> control = ControlNamed(parts[1]);
    if (!control) return bad + ": CONTROL is one of ctrl, left, up, right, down, 1, 3";
    press.control = *control;
    if (parts.size() == 3) {
      // A third colon ends up in this part: "5:left:3:4" leaves "3:4", which is no number and is
      // refused.
      const std::optional<uint64_t> frames = ParseRunNumber(parts[2], kMaxFrames);
      if (!frames || *frames == 0) return bad + ": FRAMES is a whole number of frames from 1";
      press.frames = static_cast<uint32_t>(*frames);
    }
    // Presses are kept in the order given, overlapping ones included; PressChanges merges them
    // into holds.
    o_.presses.push_back(press);
    return {};
  }

  std::string TakeDump(const std::string& name, std::string_view value) {
    const std::vector<std::string_view> parts = SplitColons(value, 2);
    const std::string bad = name + " needs ADDRESS:LENGTH[:FILE], not '" + std::string(value) + "'";
    if (parts.size() < 2) return bad;
    RunDump dump;
    const std::optional<uint64_t> address = ParseRunNumber(parts[0], kAddressSpace - 1);
    if (!address) return bad + ": ADDRESS is from 0 to 0xFFFF";
    // The limit depends on the address, so a dump cannot run past the last cell: from 0xFFF0 at
    // most 0x10000 - 0xFFF0 = 16 cells.
    const std::optional<uint64_t> length = ParseRunNumber(parts[1], kAddressSpace - *address);
    if (!length || *length == 0) {
      return bad + ": LENGTH is from 1 to " + std::to_string(kAddressSpace - *address) +
             ", the cells left from ADDRESS to 0xFFFF";
    }
    dump.address = static_cast<uint32_t>(*address);
    dump.length = static_cast<uint32_t>(*length);
    if (parts.size() == 3) {
      // An empty file in RunDump means standard output, so a trailing colon without a name is an
      // error and not a hexadecimal dump.
      if (parts[2].empty()) return bad + ": FILE is empty";
      dump.file = parts[2];
    }
    o_.dumps.push_back(std::move(dump));
    return {};
  }

  RunOptions& o_;
  // The GAME as typed, for the message about a second one; a view into the arguments, which must
  // outlive the parser.
  std::string_view gameWord_;
};

}  // namespace

std::optional<uint64_t> ParseRunNumber(std::string_view text, uint64_t max) {
  // A leading zero does not change the base: "010" is ten, while "$10" and "0x10" are sixteen.
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  }
  // from_chars takes no sign and no prefix, but would stop at the first character that is
  // no digit: the whole text must be digits.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  // The error covers text without a leading digit and numbers beyond 64 bits, the stop position
  // covers a tail as in "12a", and max is the caller's own limit.
  if (error != std::errc() || stop != end || value > max) return std::nullopt;
  return value;
}

std::optional<Control> ControlNamed(std::string_view name) {
  struct Named {
    std::string_view name;
    Control control;
  };
  // The typed name is lowered before the search, so names added here must be in lower case.
  static constexpr std::array<Named, 9> kNames = {{
      {"ctrl", Control::Ctrl},
      {"left", Control::Left},
      {"up", Control::Up},
      {"right", Control::Right},
      {"down", Control::Down},
      {"1", Control::One},
      {"one", Control::One},
      {"3", Control::Three},
      {"three", Control::Three},
  }};
  const std::string lower = Lower(name);
  for (const Named& n : kNames) {
    if (n.name == lower) return n.control;
  }
  return std::nullopt;
}

ParsedRunLine ParseRunLine(std::span<const std::string_view> arguments) {
  ParsedRunLine result;
  // Returns a copy of the result that still holds the options taken before the failure, so a
  // caller must look at exit before using them.
  const auto fail = [&](const std::string& why) {
    result.exit = true;
    result.status = 2;
    result.err = std::string(kProgram) + ": " + why + "\n";
    return result;
  };
  LineParser parser(result.options);
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    // A lone "-" and every word after "--" count as a GAME, even one that looks like an option.
    if (optionsEnded || !word.starts_with("-") || word == "-") {
      if (std::string why = parser.TakeGame(word); !why.empty()) return fail(why);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // Acts as soon as it is reached: a mistake in an earlier word is reported instead, and later
    // words are not read.
    if (word == "-h" || word == "--help") {
      result.exit = true;
      result.out = std::string(kUsage);
      return result;
    }
    if (word == "--version") {
      result.exit = true;
      result.out = std::string(kProgram) + " " + BRIMTOCK_VERSION + "\n";
      return result;
    }
    const std::size_t equals = word.find('=');
    // Without "=" the position is npos and substr gives the whole word. Only the first "=" splits,
    // so "--state-out=a=b" has the value "a=b".
    const std::string_view name = word.substr(0, equals);
    const ValueOption* option = ValueOptionNamed(name);
    if (!option) return fail("unknown option '" + std::string(name) + "' (see --help)");
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next word is the value whatever it looks like, and the loop then skips it: "--frames
      // --help" fails on the number and shows no help.
      value = arguments[++i];
    } else {
      return fail(std::string(name) + " needs a value (see --help)");
    }
    if (std::string why = parser.Take(*option, value); !why.empty()) return fail(why);
  }
  if (std::string why = parser.Check(); !why.empty()) return fail(why);
  return result;
}

}  // namespace brimtock
