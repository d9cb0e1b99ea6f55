// The few C functions the page's script calls (page.js). The script holds the one page
// object that bt_new makes and hands it to every call; bytes cross through the module's
// memory: a ROM archive as a file the script wrote into the in-memory file system, a
// state as a buffer of the page object's, the picture as WebGame's RGBA bytes.

#include <emscripten/emscripten.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frontends/web/web_game.h"
#include "services/posix_file_system.h"

namespace {

struct Page {
  brimtock::PosixFileSystem files;
  brimtock::WebGame game{files};
  std::string text;            // the last message, kept alive while the script reads it
  std::vector<uint8_t> bytes;  // a state on its way out or in
};

// Seeds come from the script as numbers, whole and below 2^53.
uint64_t SeedOf(double seed) { return seed > 0 ? static_cast<uint64_t>(seed) : 0; }

}  // namespace

#define BRIMTOCK_WEB extern "C" EMSCRIPTEN_KEEPALIVE

BRIMTOCK_WEB Page* bt_new() { return new Page; }

BRIMTOCK_WEB int bt_width() { return brimtock::WebGame::kWidth; }
BRIMTOCK_WEB int bt_height() { return brimtock::WebGame::kHeight; }

// The set in the archive at path, shown as name; 1 when it started, else 0 with the
// reason in bt_text.
BRIMTOCK_WEB int bt_open(Page* p, const char* path, const char* name, double seed) {
  p->text = p->game.Open(path, name, SeedOf(seed));
  return p->text.empty() ? 1 : 0;
}

// 0 with no game, 1 Dravella, 2 Quenmoor.
BRIMTOCK_WEB int bt_game(Page* p) {
  switch (p->game.Game()) {
    case brimtock::Board::Dravella: return 1;
    case brimtock::Board::Quenmoor: return 2;
    default: return 0;
  }
}

BRIMTOCK_WEB void bt_start(Page* p, double seed) { p->game.Start(SeedOf(seed)); }
BRIMTOCK_WEB void bt_reset(Page* p, double seed) { p->game.Reset(SeedOf(seed)); }

// control in the core's order: Ctrl, Left, Up, Right, Down, 1, 3.
BRIMTOCK_WEB void bt_control(Page* p, int control, int down) {
  if (control < 0 || control >= brimtock::kControlCount) return;
  p->game.SetControl(static_cast<brimtock::Control>(control), down != 0);
}

BRIMTOCK_WEB int bt_frame(Page* p) { return p->game.RunFrame() ? 1 : 0; }
BRIMTOCK_WEB const uint8_t* bt_pixels(Page* p) { return p->game.Pixels(); }
BRIMTOCK_WEB double bt_frames_run(Page* p) { return static_cast<double>(p->game.FramesRun()); }
BRIMTOCK_WEB int bt_peek(Page* p, int address) { return p->game.Peek(address & 0xFFFF); }

BRIMTOCK_WEB const char* bt_stop(Page* p) {
  p->text = p->game.Stop();
  return p->text.c_str();
}

BRIMTOCK_WEB const char* bt_text(Page* p) { return p->text.c_str(); }

// The state in bt_bytes; its size, 0 with no game.
BRIMTOCK_WEB int bt_save_state(Page* p) {
  p->bytes = p->game.SaveState();
  return static_cast<int>(p->bytes.size());
}

// Room for size bytes of a state to load, filled by the script before bt_load_state.
BRIMTOCK_WEB uint8_t* bt_bytes(Page* p, int size) {
  if (size >= 0) p->bytes.resize(static_cast<std::size_t>(size));
  return p->bytes.data();
}

// The state in bt_bytes put back; 1, else 0 with the reason in bt_text.
BRIMTOCK_WEB int bt_load_state(Page* p) {
  p->text = p->game.LoadState(p->bytes);
  return p->text.empty() ? 1 : 0;
}
