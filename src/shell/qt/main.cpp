// Brimtock: the arcade emulator's program. One window; everything else is the core.

#include <QApplication>
#include <memory>

#include "machine.h"
#include "shell/qt/arcade.h"

int main(int argc, char** argv) {
  brimtock::Arcade::ConfigureToolkit();
  QApplication app(argc, argv);
  auto machine = std::make_unique<brimtock::Machine>();
  brimtock::Arcade window(*machine);
  window.show();
  return QApplication::exec();
}
