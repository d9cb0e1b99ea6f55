// The ROM and save-file loaders on any files: the input picks a board, where the files
// come from (a source in memory, or a folder read through the host's file access) and,
// for each of the board's six ROM files and the save file, whether it is there, whether
// it can be read, its size (0 to several times the image it lands in) and its bytes.
// No file is written or read: the folder's files exist only in the input. The loaded
// set names exactly the files that failed and holds every other one as far as its
// target reaches; a failed set gives the ROM message, a good one starts the board; the
// save file fills only the cells its bytes reach; and, when the input asks for it, the
// loaded program runs two frames, whatever it holds.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "boards/roms.h"
#include "cpu/cpu.h"
#include "frame_check.h"
#include "fuzz_input.h"
#include "scripted_host.h"
#include "services/folder_source.h"
#include "services/frame.h"
#include "services/session.h"  // RomMessage

namespace {

using brimtock::Board;
using brimtock::BoardDescription;
using brimtock::Machine;
using brimtock::RomFileRead;
using brimtock::RomImage;
using brimtock::RomSet;
using brimtock::RomTarget;
using brimtock::fuzzing::InputReader;
using brimtock::testing::ScriptedHost;
using Status = RomFileRead::Status;

constexpr std::size_t kGfxCells = std::tuple_size_v<decltype(Machine::GfxRom)>;
constexpr std::size_t kMemoryCells = std::tuple_size_v<decltype(Machine::Memory)>;
constexpr std::string_view kRomMessage = "Place ROMs in the same directory as the executable";
constexpr std::string_view kReadError = "it could not be opened";
constexpr uint64_t kSeed = 0x5EED;

// The folder the host is asked about; its files exist only in the plan.
const std::filesystem::path kFolder = "/brimtock-fuzz/roms";

// What one file of the input is.
enum class Shape {
  File,
  Missing,    // not there, or not a regular file (a directory)
  ReadFails,  // its length is known, then the read fails
  ReadShort,  // its read brings fewer bytes than its length promised
};

// The pool from `start` on, repeated, into out[0..n). Not instrumented for coverage:
// up to a quarter of a megabyte is made in a run, and its loop is no part of what is
// fuzzed.
__attribute__((no_sanitize("coverage"))) void Fill(uint8_t* out, std::size_t n, const uint8_t* pool,
                                                   std::size_t poolSize, std::size_t start) {
  if (n == 0) return;
  // One period, then the filled part doubled: a multiple of the period each time.
  const std::size_t period = std::min(n, poolSize);
  const std::size_t from = start % poolSize;
  const std::size_t first = std::min(period, poolSize - from);
  std::memcpy(out, pool + from, first);
  std::memcpy(out + first, pool, period - first);
  for (std::size_t filled = period; filled < n; filled *= 2) {
    std::memcpy(out + filled, out, std::min(filled, n - filled));
  }
}

// A file as the input describes it: its bytes are the pool from `start` on, repeated,
// made only as far as each reader asks, so a file of four times its target costs no
// more than the part of it that is read.
struct PlannedFile {
  Shape shape = Shape::Missing;
  std::size_t size = 0;  // its length (for ReadFails and ReadShort too)
  const uint8_t* pool = nullptr;
  std::size_t poolSize = 0;
  std::size_t start = 0;

  // What a loader must make of it. A file of no bytes is empty before it is read.
  Status Expected() const {
    if (shape == Shape::Missing) return Status::Missing;
    if (size == 0) return Status::Empty;
    return shape == Shape::File ? Status::Ok : Status::Unreadable;
  }
  void CopyTo(uint8_t* out, std::size_t n) const { Fill(out, n, pool, poolSize, start); }
  std::vector<uint8_t> Bytes(std::size_t n) const {
    std::vector<uint8_t> bytes(n);
    CopyTo(bytes.data(), n);
    return bytes;
  }
};

// Cells of the target from the image's offset to its end.
std::size_t Room(const RomImage& image) {
  return (image.target == RomTarget::Gfx ? kGfxCells : kMemoryCells) -
         static_cast<std::size_t>(image.offset);
}

// Bytes 0, 1, ... 255: what a file is cut from when the input has no bytes to spare.
const std::array<uint8_t, 256>& Ramp() {
  static const std::array<uint8_t, 256> ramp = [] {
    std::array<uint8_t, 256> r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i);
    return r;
  }();
  return ramp;
}

// Shape byte: bits 0-1 choose file (0, 1), missing (2) or a name that is no readable
// file (3): through the folder bit 3 makes that a failing read (bit 4: a short one)
// rather than a directory, which loads as missing; in memory it is missing. Bit 2
// chooses a large size, up to four times the target, instead of up to four times the
// expected file size.
PlannedFile PlanFile(InputReader& in, bool folder, std::size_t expected, std::size_t targetSize,
                     const uint8_t* pool, std::size_t poolSize) {
  const uint8_t shape = in.Byte();
  const uint16_t code = in.Word16();
  const std::size_t start = in.Byte();
  PlannedFile file;
  switch (shape & 3) {
    case 2: return file;
    case 3:
      if (!folder || (shape & 8) == 0) return file;
      file.shape = shape & 16 ? Shape::ReadShort : Shape::ReadFails;
      break;
    default: file.shape = Shape::File;
  }
  const std::size_t size =
      (shape & 4) ? code * 4u % (4 * targetSize + 1) : code % (4 * expected + 1);
  file.size = size;
  file.pool = poolSize ? pool : Ramp().data();
  file.poolSize = poolSize ? poolSize : Ramp().size();
  file.start = start;
  return file;
}

struct Plan {
  const BoardDescription* board;
  Board game;
  bool folder;
  std::array<PlannedFile, 6> roms;  // in the description's order
  PlannedFile save;

  const PlannedFile* Find(const std::filesystem::path& path) const {
    if (path.parent_path() != kFolder) return nullptr;
    const std::string name = path.filename().string();
    if (name == brimtock::kSaveFile.name) return &save;
    for (std::size_t i = 0; i < roms.size(); ++i) {
      if (board->roms[i].name == name) return &roms[i];
    }
    return nullptr;
  }
};

// The host for the runs through the folder, made once (it keeps a whole picture of its
// own, costlier to make than a run) and bound to the machine slot. A run finds its file
// access and its record of reads as a fresh host has them, and gives back all it took,
// so libFuzzer sees no allocation outlive the run (it would look for a leak after every
// such run).
class FolderHost {
 public:
  explicit FolderHost(Machine& m) : host_(Host(m)) {
    FUZZ_CHECK(&host_.session.m == &m && host_.ScriptDone() && host_.readSizes.empty());
  }
  ~FolderHost() {
    host_.readSizes = {};
    host_.fileLength = nullptr;
    host_.readFile = nullptr;
  }
  ScriptedHost& operator*() { return host_; }

 private:
  static ScriptedHost& Host(Machine& m) {
    static ScriptedHost host(m);
    return host;
  }
  ScriptedHost& host_;
};

// The host's file access over the plan: lengths and reads as a file system would give them.
void ServePlan(ScriptedHost& host, const Plan& plan) {
  host.fileLength = [&plan](const std::filesystem::path& path) -> int64_t {
    const PlannedFile* file = plan.Find(path);
    if (file == nullptr || file->shape == Shape::Missing) return -1;
    return static_cast<int64_t>(file->size);
  };
  host.readFile = [&plan](const std::filesystem::path& path, std::size_t maxBytes) {
    const PlannedFile* file = plan.Find(path);
    FUZZ_CHECK(file != nullptr && file->shape != Shape::Missing);
    FUZZ_CHECK(maxBytes <= file->size);  // never more than the length said
    brimtock::FileBytes read;
    if (file->shape == Shape::ReadFails) {
      read.error = kReadError;
      return read;
    }
    const std::size_t n = file->shape == Shape::ReadShort ? maxBytes / 2 : maxBytes;
    read.ok = true;
    read.bytes = file->Bytes(n);
    return read;
  };
}

// The set names exactly the files that failed, in the board's order, and holds the
// others as far as their targets reach; through the folder, each read asks for no more
// than that.
void CheckRomSet(const Plan& plan, const RomSet& roms, const std::vector<std::size_t>* readSizes) {
  const std::string place = plan.folder ? kFolder.string() : "memory";
  std::vector<std::size_t> reads;
  std::size_t problem = 0;
  for (std::size_t i = 0; i < plan.roms.size(); ++i) {
    const RomImage& image = plan.board->roms[i];
    const PlannedFile& file = plan.roms[i];
    const Status expected = file.Expected();
    if (file.shape != Shape::Missing && file.size > 0) {
      reads.push_back(std::min(file.size, Room(image)));
    }
    if (expected == Status::Ok) {
      FUZZ_CHECK(roms.images[i] == file.Bytes(std::min(file.size, Room(image))));
      continue;
    }
    FUZZ_CHECK(roms.images[i].empty());
    FUZZ_CHECK(problem < roms.problems.size());
    const brimtock::RomProblem& p = roms.problems[problem++];
    FUZZ_CHECK(p.name == image.name);
    FUZZ_CHECK(p.status == expected);
    FUZZ_CHECK(p.place == place);
    if (expected == Status::Unreadable && file.shape == Shape::ReadFails) {
      FUZZ_CHECK(p.reason == kReadError);
    }
    FUZZ_CHECK(p.reason.empty() == (expected != Status::Unreadable));
  }
  FUZZ_CHECK(problem == roms.problems.size());
  if (readSizes) FUZZ_CHECK(*readSizes == reads);
}

// The ROM message names the first file that failed and what was wrong with it.
void CheckRomMessage(const RomSet& roms, const std::string& text) {
  const brimtock::RomProblem& p = roms.problems.front();
  const std::string head = std::string(kRomMessage) + "\n\n\"" + p.name + "\" ";
  FUZZ_CHECK(text.starts_with(head));
  const std::string_view rest = std::string_view(text).substr(head.size());
  if (p.status == Status::Missing) {
    FUZZ_CHECK(rest.starts_with("was not found"));
  } else if (p.status == Status::Empty) {
    FUZZ_CHECK(rest.starts_with("was found in " + p.place + ", but it is empty."));
  } else {
    FUZZ_CHECK(p.status == Status::Unreadable);  // the plan makes nothing else
    FUZZ_CHECK(rest.starts_with("was found in " + p.place + ", but " + p.reason + "."));
  }
}

// What a started board holds: the images clipped at the ends of their targets, later
// ones over earlier ones, then the board's fixed bytes.
struct Images {
  std::array<uint8_t, kGfxCells> gfx{};
  std::array<uint8_t, kMemoryCells> memory{};
};

void ModelStart(const Plan& plan, Images& model) {
  for (std::size_t i = 0; i < plan.roms.size(); ++i) {
    const RomImage& image = plan.board->roms[i];
    uint8_t* target = image.target == RomTarget::Gfx ? model.gfx.data() : model.memory.data();
    plan.roms[i].CopyTo(target + image.offset, std::min(plan.roms[i].size, Room(image)));
  }
  for (const brimtock::FixedByte& fixed : plan.board->fixedBytes) {
    model.memory[fixed.address] = fixed.value;
  }
}

// The save file's bytes in the block and the single cells they reach.
void ModelSave(const PlannedFile& save, Images& model) {
  if (save.Expected() != Status::Ok) return;
  const brimtock::SaveFileLayout& layout = brimtock::kSaveFile;
  const std::vector<uint8_t> b = save.Bytes(save.size);
  for (std::size_t k = 0; k < static_cast<std::size_t>(layout.blockLength) && k < b.size(); ++k) {
    model.memory[layout.blockAddress + k] = b[k];
  }
  for (const auto& [offset, address] : layout.cells) {
    if (static_cast<std::size_t>(offset) < b.size()) model.memory[address] = b[offset];
  }
}

// The board's settings and the processor's reset, as the board start leaves them.
void CheckStarted(const Machine& m, const BoardDescription& board, const Images& model) {
  FUZZ_CHECK(m.CurrentBoard == board.board && m.CurrentGame == board.name);
  FUZZ_CHECK(m.AddrMask == board.addrMask);
  FUZZ_CHECK(m.PlayfieldBase == board.playfieldBase && m.ObjPictureBase == board.objPictureBase);
  FUZZ_CHECK(m.ObjXBase == board.objXBase && m.ObjYBase == board.objYBase);
  FUZZ_CHECK(m.StopRequested == 0 && m.KeysHeld == 0);
  const uint32_t vector = board.addrMask & 0xFFFC;
  FUZZ_CHECK(m.PC == (model.memory[vector] | model.memory[vector + 1] << 8));
  FUZZ_CHECK(m.A == 0 && m.X == 0 && m.Y == 0 && m.SP == 0xFF && m.P == brimtock::Flag5);
  for (int op = 0; op < 256; ++op) {
    FUZZ_CHECK(m.OpcodeCycles[op] == brimtock::kOpcodeGrid[op].cycles);
  }
  FUZZ_CHECK(m.Screen.erased && m.WholeFrameDue);
}

// One frame of the loaded program, which leaves the board as it was set and the
// screen holding the frame.
void RunFrameAndCheck(Machine& m, const BoardDescription& board) {
  static brimtock::Picture before;
  before = m.Screen;
  FUZZ_CHECK(brimtock::RunFrame(m));
  brimtock::fuzzing::CheckFrameOnScreen(m, before);
  m.Screen.Taken();
  FUZZ_CHECK(m.CurrentBoard == board.board && m.AddrMask == board.addrMask);
  FUZZ_CHECK(m.EmuRunning == 1);
  FUZZ_CHECK(m.CycleCount >= 0 && m.CycleCount < brimtock::kIrqInterval);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  InputReader in{data, size};
  const uint8_t choice = in.Byte();
  Plan plan;
  plan.game = choice & 1 ? Board::Quenmoor : Board::Dravella;
  plan.board = &brimtock::DescriptionOf(plan.game);
  plan.folder = choice & 2;
  // Running the program costs more than loading it, so only inputs that ask for it run.
  const bool run = choice & 4;

  // Headers first (4 bytes per file), then the bytes the files are cut from.
  constexpr std::size_t kHeader = 1 + 7 * 4;
  const uint8_t* pool = size > kHeader ? data + kHeader : nullptr;
  const std::size_t poolSize = size > kHeader ? size - kHeader : 0;
  for (std::size_t i = 0; i < plan.roms.size(); ++i) {
    const RomImage& image = plan.board->roms[i];
    const std::size_t target = image.target == RomTarget::Gfx ? kGfxCells : kMemoryCells;
    plan.roms[i] =
        PlanFile(in, plan.folder, static_cast<std::size_t>(image.size), target, pool, poolSize);
  }
  const auto saveSize = static_cast<std::size_t>(brimtock::kSaveFile.length);
  plan.save = PlanFile(in, plan.folder, saveSize, saveSize, pool, poolSize);

  // A fresh machine each run, built where the last one was (see cpu_fuzz.cpp).
  static std::optional<Machine> slot;
  Machine& m = slot.emplace();
  std::optional<FolderHost> folderHost;
  ScriptedHost* host = nullptr;
  std::optional<brimtock::FolderRomSource> folder;
  brimtock::MemoryRomSource memory;
  brimtock::RomSource* source = &memory;
  if (plan.folder) {
    host = &*folderHost.emplace(m);
    ServePlan(*host, plan);
    folder.emplace(host->files, kFolder);
    source = &*folder;
  } else {
    for (std::size_t i = 0; i < plan.roms.size(); ++i) {
      if (plan.roms[i].shape == Shape::File) {
        memory.Add(plan.board->roms[i].name, plan.roms[i].Bytes(plan.roms[i].size));
      }
    }
    if (plan.save.shape == Shape::File) {
      memory.Add(brimtock::kSaveFile.name, plan.save.Bytes(plan.save.size));
    }
  }

  const RomSet roms = brimtock::LoadGame(plan.game, *source);
  CheckRomSet(plan, roms, host ? &host->readSizes : nullptr);
  if (!roms.ok()) {
    CheckRomMessage(roms, brimtock::RomMessage(roms));
    FUZZ_CHECK(m.CurrentBoard == brimtock::Board::None);
    return 0;
  }

  auto model = std::make_unique<Images>();
  ModelStart(plan, *model);
  brimtock::StartBoard(m, plan.game, roms, kSeed);
  FUZZ_CHECK(m.GfxRom == model->gfx);
  FUZZ_CHECK(m.Memory == model->memory);
  FUZZ_CHECK(m.EmuRunning == 0);
  CheckStarted(m, *plan.board, *model);

  // The save file comes through the same source, at most its length read.
  const std::size_t readsBefore = host ? host->readSizes.size() : 0;
  FUZZ_CHECK(brimtock::BeginRun(m, *source, kSeed));
  ModelSave(plan.save, *model);
  FUZZ_CHECK(m.Memory == model->memory);
  FUZZ_CHECK(m.EmuRunning == 1);
  CheckStarted(m, *plan.board, *model);
  if (host) {
    const bool read = plan.save.shape != Shape::Missing && plan.save.size > 0;
    FUZZ_CHECK(host->readSizes.size() == readsBefore + (read ? 1 : 0));
    if (read) FUZZ_CHECK(host->readSizes.back() == std::min(plan.save.size, saveSize));
  }

  // Two frames of whatever program the files hold: the first on the erased screen, whole.
  if (run) {
    RunFrameAndCheck(m, *plan.board);
    RunFrameAndCheck(m, *plan.board);
  }
  return 0;
}
