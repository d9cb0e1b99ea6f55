// Brimtock: the arcade emulator's program. One window; everything else is the core.

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "frontends/qt/arcade.h"
#include "frontends/qt/options.h"
#include "frontends/qt/verify.h"
#include "machine.h"
#include "services/trace_file.h"

int main(int argc, char** argv) {
  // The command line first: --help, --version and a bad option need no display.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const brimtock::ParsedCommandLine command = brimtock::ParseCommandLine(arguments);
  if (command.exit) {
    std::fputs(command.out.toLocal8Bit().constData(), stdout);
    std::fputs(command.err.toLocal8Bit().constData(), stderr);
    return command.status;
  }

  if (command.options.verify) return brimtock::VerifyRoms(command.options, stdout);
  // A trace that cannot be written is a command-line error: said before any window.
  std::unique_ptr<brimtock::TraceFile> trace;
  if (!command.options.trace.isEmpty()) {
    trace = std::make_unique<brimtock::TraceFile>(
        QFile::encodeName(command.options.trace).toStdString());
    if (!trace->Writing()) {
      std::fprintf(stderr, "brimtock: %s\n", trace->Error().c_str());
      return 1;
    }
  }

  // Without a display the toolkit would abort with a text about reinstalling.
  if (const std::string problem = brimtock::Arcade::DisplayProblem(); !problem.empty()) {
    std::fprintf(stderr, "brimtock: %s\n", problem.c_str());
    return 1;
  }
  brimtock::Arcade::ConfigureToolkit();
  // The folders of states and settings are named after the program, with no organisation.
  QCoreApplication::setApplicationName("brimtock");
  QApplication app(argc, argv);
  auto machine = std::make_unique<brimtock::Machine>();
  brimtock::Arcade window(*machine);
  std::string settingsProblem;
  const std::unique_ptr<QSettings> settings = brimtock::Settings::Open(settingsProblem);
  if (!settingsProblem.empty()) std::fprintf(stderr, "brimtock: %s\n", settingsProblem.c_str());
  window.UseSettings(settings.get());
  window.Apply(command.options, std::move(trace));
  window.show();
  return QApplication::exec();
}
