/*
 * Turns character set text into pixel values, and those into two bit-plane images.
 * ParseCharacterSet feeds the text line by line to Parser, which gathers a block's rows and copies
 * them into the result's set once the eighth row arrives; End then reports a block left open. The
 * first error ends the parse. EncodePlanes reads only the pixels, not the defined flags, so a
 * character the text leaves out becomes zero bytes.
 */
#include "charset_text.h"

#include <charconv>
#include <optional>
#include <vector>

namespace brimtock::demo {

namespace {

constexpr int kRows = 8;

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

std::optional<uint8_t> PixelValue(char symbol) {
  switch (symbol) {
    case '.':
    case '0': return 0;
    case '+':
    case '1': return 1;
    case 'o':
    case '2': return 2;
    case '#':
    case '3': return 3;
    default: return std::nullopt;
  }
}

// A decimal code, or hexadecimal with a 0x prefix.
std::optional<int> ParseCode(std::string_view word) {
  int base = 10;
  // A bare "0x" fails the size test and stays decimal; that parse stops at the x, so the end check
  // refuses it.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    base = 16;
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

struct Block {
  int code = 0;
  int width = 0;  // 8 for a character, 16 for a pair
  int headerLine = 0;
  // Views into the text given to ParseCharacterSet, which must outlive the block.
  std::vector<std::string_view> rows;
};

class Parser {
 public:
  explicit Parser(CharacterSet& set) : set_(set) {}

  // Returns an error text, or empty.
  std::string Line(int number, std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() == ';') return {};
    if (line.starts_with("char ") || line.starts_with("pair ")) return Header(number, line);
    if (!block_) return At(number, "pixel row outside a block");
    if (static_cast<int>(line.size()) != block_->width) {
      return At(number, "row of " + std::to_string(line.size()) + " pixels, expected " +
                            std::to_string(block_->width));
    }
    for (char symbol : line) {
      if (!PixelValue(symbol))
        return At(number, std::string("unknown pixel symbol '") + symbol + "'");
    }
    block_->rows.push_back(line);
    // The block closes with its eighth row, so a ninth is reported as outside a block.
    if (static_cast<int>(block_->rows.size()) == kRows) Store();
    return {};
  }

  std::string End() {
    if (block_)
      return At(block_->headerLine,
                "block has " + std::to_string(block_->rows.size()) + " rows, expected 8");
    return {};
  }

 private:
  static std::string At(int number, const std::string& what) {
    return "line " + std::to_string(number) + ": " + what;
  }

  std::string Header(int number, std::string_view line) {
    if (block_)
      return At(block_->headerLine,
                "block has " + std::to_string(block_->rows.size()) + " rows, expected 8");
    const bool pair = line.starts_with("pair ");
    std::string_view rest = Trim(line.substr(5));
    const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
    const std::optional<int> code = ParseCode(word);
    const int count = pair ? 2 : 1;
    // from_chars accepts a minus sign, hence the test below 0. The last code must fit too: char
    // 255 gives 256 and passes, pair 255 gives 257 and is refused.
    if (!code || *code < 0 || *code + count > kCharacters) {
      return At(number, "character code '" + std::string(word) + "' outside 0..255" +
                            (pair ? " (a pair takes two codes)" : ""));
    }
    for (int c = *code; c < *code + count; ++c) {
      // Checked before the block opens, so Store never overwrites a finished character; either
      // half of a pair can clash.
      if (set_.defined[c]) return At(number, "character " + std::to_string(c) + " defined twice");
    }
    block_ = Block{*code, 8 * count, number, {}};
    return {};
  }

  void Store() {
    for (int g = 0; g < kRows; ++g) {
      for (int x = 0; x < block_->width; ++x) {
        const int c = block_->code + x / 8;
        // In pair 64, row 2, x = 11 goes to character 65 at index 8 * 2 + 3 = 19. The dereference
        // relies on Line having refused unknown symbols.
        set_.pixels[c][8 * g + x % 8] = *PixelValue(block_->rows[g][x]);
      }
    }
    for (int c = block_->code; c < block_->code + block_->width / 8; ++c) set_.defined[c] = true;
    block_.reset();
  }

  CharacterSet& set_;
  std::optional<Block> block_;
};

}  // namespace

ParsedCharacterSet ParseCharacterSet(std::string_view text) {
  ParsedCharacterSet result;
  Parser parser(result.set);
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a final newline, end is npos: the line takes all that is left and the empty view
    // ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    result.error = parser.Line(++number, line);
    if (!result.error.empty()) return result;
  }
  result.error = parser.End();
  return result;
}

PlaneImages EncodePlanes(const CharacterSet& set) {
  PlaneImages images;
  for (int c = 0; c < kCharacters; ++c) {
    for (int l = 0; l < 8; ++l) {
      uint8_t low = 0, high = 0;
      for (int g = 0; g < kRows; ++g) {
        const uint8_t value = set.pixels[c][8 * g + l];
        // An 'o' (2) in row 5 leaves low alone and adds 32 to high; a '#' (3) adds 32 to both.
        if (value & 1) low |= static_cast<uint8_t>(1 << g);
        if (value & 2) high |= static_cast<uint8_t>(1 << g);
      }
      images.plane0[8 * c + l] = low;
      images.plane1[8 * c + l] = high;
    }
  }
  return images;
}

}  // namespace brimtock::demo
