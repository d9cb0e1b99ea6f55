#pragma once
// The frames just played, to step back through. Push keeps the machine's state at each
// frame boundary; StepBack puts the machine back one frame boundary at a time; a Push
// after steps back goes on from there, and the frames undone are gone.
//
// Only the newest state is held whole. Each earlier one is held as its difference from
// the state after it: the XOR of the two payloads (services/state.h), which is zero almost
// everywhere from one frame to the next, as runs of the bytes that differ with the runs
// of zeros between them left out. A step back undoes one difference on the newest state,
// so it costs one difference however far back the history reaches, and the oldest frame
// goes by dropping its difference. Nothing is allocated or done until the first Push.
//
// A push compares with the newest state only what the machine marks as written since the
// last push, where the machine holds it: the pages of memory (Machine::MemoryWrites), the
// graphics ROM after a board start or a state, and the pixels of the frame buffer's planes
// (Machine::PlaneWrites). It writes out only the state's few hundred bytes of fields, and
// the newest state takes just the bytes that differ. The two planes hold the same picture
// after every frame, so a difference keeps plane 0's runs once for both planes, and plane
// 1's own runs only where the planes differ (after the character set view, say); where they
// agree, the newest state's plane 1 follows plane 0 unwritten (PlaneRows). The differences
// lie end to end in blocks (StepStore). A push and a step back take the marks: a machine
// is pushed into one history, and a history given another machine than the one it took
// the marks of compares that one whole.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine.h"
#include "services/state.h"

namespace brimtock {

// The differences of a history, oldest first, end to end in blocks of memory: a push stores
// its step with no allocation of its own, a block being allocated only when the newest has no
// room left (one block a step for a step larger than a block), and freed when its last step
// goes.
class StepStore {
 public:
  void PushBack(std::span<const uint8_t> step);
  std::span<const uint8_t> Back() const { return steps_.back(); }
  void PopBack();
  void PopFront();
  std::size_t Size() const { return steps_.size(); }
  // The blocks' bytes and the index of the steps in them.
  std::size_t Bytes() const;
  void Clear();

 private:
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t size = 0;
    std::size_t used = 0;
    std::size_t steps = 0;  // how many of the steps held lie in it
  };
  std::deque<Block> blocks_;  // the oldest step in the first, the newest in the last
  std::deque<std::span<const uint8_t>> steps_;  // oldest first
};

class RewindHistory {
 public:
  static constexpr int kDefaultFrames = 600;  // ten seconds at 60 frames a second

  // Keeps up to `frames` steps back (none below 0).
  explicit RewindHistory(int frames = kDefaultFrames);

  // Keeps the machine's state as it is now, at a frame boundary: once per frame. When the
  // oldest step is `frames` back it is dropped. A machine of another game or other ROM
  // images than the states held begins a new history.
  void Push(Machine& m);

  // The machine goes back to the state pushed before the newest, which becomes the newest:
  // its board, ROM digests and everything a save state holds, the characters decoded
  // again and its last frame on the screen whole (ShowLastFrame). Returns false, with the
  // machine untouched, when there is no earlier state.
  bool StepBack(Machine& m);

  // How many steps back StepBack can take.
  int Depth() const { return static_cast<int>(steps_.Size()); }
  int Capacity() const { return capacity_; }
  // The memory the history holds, in bytes.
  std::size_t Bytes() const;
  // Forgets every state and frees what they held.
  void Clear();

  // What the history knows of the newest payload's planes, row by row: which rows the two
  // planes hold alike, and of those, which rows of plane 1 it leaves unwritten: such a row
  // is plane 0's, which a push then need not copy, and the payload holds it once settled.
  struct PlaneRows {
    std::bitset<FrameBufferPlanes::kSize> agree;
    std::bitset<FrameBufferPlanes::kSize> followsZero;

    // Plane 1's row y written into the payload where it follows plane 0.
    void Settle(uint8_t* payload, std::size_t y);
    void SettleAll(uint8_t* payload);
  };

 private:
  int capacity_;
  std::vector<uint8_t> newest_;  // payload of the newest state; empty before the first Push
  PlaneRows planes_;
  std::array<uint8_t, kStateFieldsSize> fields_{};  // the fields of the state being pushed
  std::vector<uint8_t> encoded_;                    // its difference, as it is built
  std::vector<uint8_t> planeOne_;                   // and plane 1's runs of it
  StepStore steps_;
  std::string game_;  // CurrentGame and RomCrc of every state held
  std::array<uint32_t, 6> romCrc_{};
  const Machine* source_ = nullptr;  // the machine whose marks the history took last

  // The machine's marks of what it wrote (Machine::PlaneWrites, Machine::MemoryWrites) are
  // cleared: the newest state holds all of it.
  void TakeMarks(Machine& m);
};

}  // namespace brimtock
