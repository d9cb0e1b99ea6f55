/*
 * Runs a game without a window, from a recording or from scripted presses, and writes what its
 * last frame left. RunHeadless settles the board first, since a recording names its own, then
 * loads the ROM set and runs the frames. Both ways of running end in Take, which copies the
 * screen, memory and, if asked for, the state into a LastFrame. The outputs and the returned cell
 * are read from that copy and not from the machine. Failures are said on the error stream and
 * return 1.
 */
#include "frontends/run/headless_run.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "frontends/run/png_picture.h"
#include "machine.h"
#include "services/frame.h"
#include "services/host.h"
#include "services/recording.h"
#include "services/rom_search.h"
#include "services/session.h"
#include "services/state.h"
#include "services/tape_deck.h"

namespace brimtock {

namespace {

// Printed with %s through data(), so it must stay a view of a whole literal, whose closing zero
// ends it.
constexpr std::string_view kPrefix = "brimtock-run: ";

// Only the program's folder: nothing here has a window or a clock to offer.
class RunnerHost : public Host {
 public:
  explicit RunnerHost(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path ExecutableDirectory() override { return folder_; }

 private:
  std::filesystem::path folder_;
};

// The length is passed along with the pointer because a string_view need not end in a zero.
void Say(std::FILE* err, std::string_view text) {
  std::fprintf(err, "%s%.*s\n", kPrefix.data(), static_cast<int>(text.size()), text.data());
}

// The window's message for a set that did not load, a line for each file, without the
// blank lines that part its paragraphs in a box.
void SayRomMessage(std::FILE* err, const RomSet& roms) {
  std::string text = RomMessage(roms);
  std::string lines;
  std::size_t from = 0;
  // Empty stretches between line ends are dropped: "a\n\nb" comes out as "a\nb\n". A last line
  // without a line end still counts, as end then becomes the text's size and the next from lies
  // past it.
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    if (end > from) lines += text.substr(from, end - from) + "\n";
    from = end + 1;
  }
  std::fprintf(err, "%s%s", kPrefix.data(), lines.c_str());
}

// What the last frame left, taken at its end.
struct LastFrame {
  // Stays false when a playback stops before the chosen frame; the other fields then hold nothing
  // to write.
  bool taken = false;
  Picture screen;
  std::array<uint8_t, 0x10000> memory{};
  std::vector<uint8_t> state;
};

void Take(LastFrame& last, const Machine& m, bool withState) {
  last.taken = true;
  last.screen = m.Screen;
  std::copy_n(m.Memory.begin(), last.memory.size(), last.memory.begin());
  if (withState) last.state = SaveState(m);
}

// The recording in the file, or the line that says why it cannot be played.
std::variant<Recording, std::string> ReadPlayback(FileSystem& files,
                                                  const std::filesystem::path& path) {
  const std::string name = path.string();
  // One byte more than the longest recording is asked for, so that a file over the limit shows by
  // its size below without being read whole.
  const ChosenFile read = ReadChosenFile(files, path, TapeDeck::kLongestRecording + 1);
  switch (read.status) {
    case ChosenFile::Status::Missing: return CannotPlay(name, "it was not found");
    case ChosenFile::Status::NotAFile: return CannotPlay(name, "it is not a file");
    case ChosenFile::Status::Unreadable: return CannotPlay(name, read.reason);
    case ChosenFile::Status::Ok: break;
  }
  if (read.bytes.size() > TapeDeck::kLongestRecording) {
    return CannotPlay(name, "it is far longer than any recording");
  }
  auto recording = ReadRecording(read.bytes);
  if (auto* why = std::get_if<std::string>(&recording)) return CannotPlay(name, *why);
  return std::move(std::get<Recording>(recording));
}

// The changes must be in order of frame, since next only moves forward. Those of a frame are
// applied before it runs, so a press at frame 0 is seen by the first frame; changes at or past the
// end of the run are not applied.
void RunFrames(Machine& m, const std::vector<PressChange>& changes, uint32_t frames) {
  std::size_t next = 0;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    for (; next < changes.size() && changes[next].frame == frame; ++next) {
      SetControl(m, changes[next].control, changes[next].down);
    }
    RunFrame(m);
  }
}

void HexDump(std::FILE* out, const LastFrame& last, const RunDump& dump) {
  constexpr uint32_t kPerLine = 16;
  // Lines start at the dump's address, not at a multiple of 16: 20 bytes from 0x4008 give a line
  // "4008:" of 16 and a line "4018:" of 4. The indexing is unchecked, so address plus length must
  // not pass 0x10000.
  for (uint32_t line = 0; line < dump.length; line += kPerLine) {
    const uint32_t at = dump.address + line;
    std::fprintf(out, "%04X:", static_cast<unsigned>(at));
    const uint32_t count = std::min(kPerLine, dump.length - line);
    for (uint32_t i = 0; i < count; ++i) std::fprintf(out, " %02X", last.memory[at + i]);
    std::fprintf(out, "\n");
  }
}

// Every output the options ask for; false when one could not be written (each said).
bool WriteOutputs(const RunOptions& o, const LastFrame& last, FileSystem& files, std::FILE* out,
                  std::FILE* err) {
  bool written = true;
  // A failed write is said and remembered, but the outputs after it are still tried.
  const auto write = [&](const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    const std::string problem = files.WriteAtomically(path, bytes);
    if (problem.empty()) return;
    Say(err, problem);
    written = false;
  };
  if (!o.screenshot.empty()) {
    const std::vector<uint8_t> png = ShownPng(last.screen);
    if (png.empty()) {
      Say(err, "could not save \"" + o.screenshot.string() + "\": the picture could not be made");
      written = false;
    } else {
      write(o.screenshot, png);
    }
  }
  if (!o.stateOut.empty()) write(o.stateOut, last.state);
  for (const RunDump& dump : o.dumps) {
    if (dump.file.empty()) {
      HexDump(out, last, dump);
    } else {
      write(dump.file, std::span(last.memory).subspan(dump.address, dump.length));
    }
  }
  std::fflush(out);
  return written;
}

}  // namespace

std::vector<PressChange> PressChanges(const std::vector<RunPress>& presses) {
  std::vector<PressChange> changes;
  for (const ControlLatch& latch : kControlLatches) {
    // This control's holds as [first, end) frames, end past the last frame allowed.
    std::vector<std::pair<uint64_t, uint64_t>> holds;
    for (const RunPress& p : presses) {
      if (p.control == latch.control) holds.emplace_back(p.frame, uint64_t{p.frame} + p.frames);
    }
    // Sorted by first frame, holds that overlap or touch lie next to each other, and one pass can
    // join them.
    std::sort(holds.begin(), holds.end());
    for (std::size_t i = 0; i < holds.size();) {
      const uint64_t first = holds[i].first;
      uint64_t end = holds[i].second;
      // Touching holds join too: presses at frame 10 for 5 frames and at 15 for 5 are [10, 15) and
      // [15, 20), and give down at 10 and up at 20, with no release at 15.
      for (++i; i < holds.size() && holds[i].first <= end; ++i)
        end = std::max(end, holds[i].second);
      changes.push_back({static_cast<uint32_t>(first), latch.control, true});
      // The end is summed in 64 bits and may pass the last frame number; such a hold has no
      // release.
      if (end <= UINT32_MAX) changes.push_back({static_cast<uint32_t>(end), latch.control, false});
    }
  }
  // Stable, so changes in the same frame keep the order of kControlLatches, whatever order the
  // presses were given in.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const PressChange& a, const PressChange& b) { return a.frame < b.frame; });
  return changes;
}

int RunHeadless(const RunOptions& o, FileSystem& files,
                const std::filesystem::path& executableFolder, std::FILE* out, std::FILE* err) {
  auto machine = std::make_unique<Machine>();
  Machine& m = *machine;
  // The window's ROM places, from a session that drives no loop: the program's folder,
  // then the --rompath folders, repeats left out.
  RunnerHost host(executableFolder);
  Session places(m, host, files);
  places.RomPaths = o.romPaths;

  std::optional<Recording> recording;
  Board game = o.game;
  if (!o.playback.empty()) {
    auto read = ReadPlayback(files, o.playback);
    if (auto* why = std::get_if<std::string>(&read)) {
      Say(err, *why);
      return 1;
    }
    recording = std::move(std::get<Recording>(read));
    const Board recorded = recording->header.board;
    // Board::None leaves the choice to the recording; a named game must agree with it.
    if (game != Board::None && game != recorded) {
      Say(err, CannotPlay(o.playback.string(), "it is a recording of " +
                                                   std::string(DisplayName(recorded)) +
                                                   ", not of " + std::string(DisplayName(game))));
      return 1;
    }
    game = recorded;
  }

  // The search is tied to one board, so it can be made only once the recording has had its say
  // about the game.
  RomSearch search(files, RomFolders(places), &DescriptionOf(game));
  const RomSet roms = LoadGame(game, search);
  for (const RomWarning& warning : roms.warnings) {
    std::fprintf(err, "%s\n", RomWarningText(warning).c_str());
  }
  if (!roms.ok()) {
    SayRomMessage(err, roms);
    return 1;
  }

  LastFrame last;
  const bool withState = !o.stateOut.empty();
  if (recording) {
    if (recording->frames == 0) {
      Say(err, CannotPlay(o.playback.string(), "it holds no frame"));
      return 1;
    }
    // The run never outlasts the recording: 500 frames asked of a recording of 300 give 300 and
    // the note below.
    const uint32_t frames = std::min(o.frames.value_or(recording->frames), recording->frames);
    if (o.frames && *o.frames > recording->frames) {
      std::string note = '"' + o.playback.string();
      note += "\" holds " + std::to_string(recording->frames) + " frames; the run ends after them";
      Say(err, note);
    }
    // The outputs are taken at the end of the chosen frame, and the playback stops there.
    const std::string why =
        PlayBack(m, *recording, search, [&](const Machine& played, uint32_t frame) {
          // Frames count from 0, so a run of 300 is taken when frame is 299. The stop is requested
          // on m because played is const.
          if (frame + 1 != frames) return;
          Take(last, played, withState);
          RequestStop(m);
        });
    if (!why.empty()) {
      Say(err, CannotPlay(o.playback.string(), why));
      return 1;
    }
  } else {
    // The same seed goes to StartBoard and BeginRun, so both start from one value.
    const uint64_t seed = o.seed.value_or(kDefaultRunSeed);
    StartBoard(m, game, roms, seed);
    // The save file comes from the same places as the ROM files, as for the window.
    BeginRun(m, search, seed);
    RunFrames(m, PressChanges(o.presses), o.frames.value_or(kDefaultRunFrames));
    Take(last, m, withState);
  }
  // Only a playback can get here with nothing taken, as the other branch calls Take itself.
  if (!last.taken) {
    Say(err, CannotPlay(o.playback.string(), "its run ended before its last frame"));
    return 1;
  }
  if (!WriteOutputs(o, last, files, out, err)) return 1;
  // The cell's value after the last frame becomes the return value, but only once the outputs are
  // written.
  return o.exitCell ? last.memory[*o.exitCell] : 0;
}

}  // namespace brimtock
