/*
 * Turns the argument list into either a set of options to run with or a text and an exit status.
 * Nothing is printed and nothing exits here: main writes out and err and returns the status. The
 * work runs in a fixed order and stops at the first error: the parse itself, --help, --version,
 * the game, then the options' values and the combinations that do not go together. Later checks
 * read what earlier steps stored.
 */
#include "frontends/qt/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace brimtock {

namespace {

constexpr const char* kVersionLine = "Brimtock 0.2";

std::optional<Board> GameNamed(const QString& name) {
  if (name.compare("dravella", Qt::CaseInsensitive) == 0) return Board::Dravella;
  if (name.compare("quenmoor", Qt::CaseInsensitive) == 0) return Board::Quenmoor;
  return std::nullopt;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Brimtock, an emulator of the Dravella and Quenmoor arcade boards.");
  const QCommandLineOption help({"h", "help"}, "Shows this help and exits.");
  const QCommandLineOption version("version", "Prints the version and exits.");
  const QCommandLineOption seed("seed", "Seeds the random byte with N at every start and Reset.",
                                "N");
  const QCommandLineOption record("record", "Records the controls of GAME into FILE.", "FILE");
  const QCommandLineOption playback("playback", "Plays back the recording in FILE.", "FILE");
  const QCommandLineOption fullSpeed("full-speed",
                                     "Runs frames unpaced, as Emulation > Full Speed.");
  const QCommandLineOption romPath(
      "rompath", "Also looks for ROM files in DIR (may be repeated, or a list separated by ':').",
      "DIR");
  const QCommandLineOption verify(
      "verify", "Checks the ROM set of GAME (of both games when none is named) and exits.");
  const QCommandLineOption trace(
      "trace", "Writes a line per instruction of GAME into FILE, as it is about to run.", "FILE");
  const QCommandLineOption traceFrames("trace-frames",
                                       "Ends the trace, and the program, after N frames.", "N");
  parser.addOptions(
      {help, version, seed, record, playback, fullSpeed, romPath, verify, trace, traceFrames});
  parser.addPositionalArgument("GAME", "dravella or quenmoor: starts that game at once.", "[GAME]");

  ParsedCommandLine result;
  const QString program =
      arguments.isEmpty() ? QString("brimtock") : QFileInfo(arguments.front()).fileName();
  // Without an application object the parser cannot know the program's name.
  const auto usage = [&] {
    QString text = parser.helpText();
    text.replace("<executable_name>", program);
    return text;
  };
  // Hands out result as it stands, so its options may be half filled; the caller has to look at
  // exit first.
  const auto fail = [&](const QString& why) {
    result.exit = true;
    result.status = 2;
    result.err = program + ": " + why + "\n" + usage();
    return result;
  };
  // parse() only reports failure, where process() would print and end the program itself. An
  // unknown option is an error even beside --help, whereas a wrong game name is not, as it is
  // checked later.
  if (!parser.parse(arguments)) return fail(parser.errorText());
  if (parser.isSet(help)) {
    result.exit = true;
    result.out = usage();
    return result;
  }
  if (parser.isSet(version)) {
    result.exit = true;
    result.out = QString(kVersionLine) + "\n";
    return result;
  }

  Options& o = result.options;
  const QStringList games = parser.positionalArguments();
  if (games.size() > 1) return fail("only one GAME can be started, not " + games.join(' '));
  if (!games.isEmpty()) {
    o.game = GameNamed(games.front());
    if (!o.game) return fail("unknown game '" + games.front() + "' (dravella or quenmoor)");
  }
  if (parser.isSet(seed)) {
    bool ok = false;
    // Base 0 takes the prefixes of C: 0x10 is 16 and 010 is 8.
    const qulonglong n = parser.value(seed).toULongLong(&ok, 0);
    if (!ok)
      return fail("--seed needs a whole number from 0 to 18446744073709551615, not '" +
                  parser.value(seed) + "'");
    o.seed = n;
  }
  // An option not given reads as an empty string, so from here on empty means not asked for; the
  // isSet checks below catch one given with an empty value.
  o.record = parser.value(record);
  o.playback = parser.value(playback);
  o.fullSpeed = parser.isSet(fullSpeed);
  o.verify = parser.isSet(verify);
  for (const QString& list : parser.values(romPath)) {
    // Folders add up in command-line order, and empty pieces vanish: a::b gives a and b.
    for (const QString& dir : list.split(':', Qt::SkipEmptyParts)) o.romPaths << dir;
    if (list.isEmpty()) return fail("--rompath needs a DIR");
  }
  o.trace = parser.value(trace);
  if (parser.isSet(trace) && o.trace.isEmpty()) return fail("--trace needs a FILE");
  if (!o.trace.isEmpty() && !o.game) return fail("--trace FILE needs the GAME to trace");
  if (parser.isSet(traceFrames)) {
    bool ok = false;
    o.traceFrames = parser.value(traceFrames).toInt(&ok);
    // 0 is refused because in Options it stands for a trace without a set end.
    if (!ok || o.traceFrames <= 0) {
      return fail("--trace-frames needs a whole number of frames above 0, not '" +
                  parser.value(traceFrames) + "'");
    }
    if (o.trace.isEmpty()) return fail("--trace-frames N goes with --trace FILE");
  }
  // A trace of a playback is turned down too, but by other checks: a trace needs GAME and a
  // playback refuses it.
  if (!o.trace.isEmpty() && (!o.record.isEmpty() || o.verify)) {
    return fail("--trace cannot be used with --record or --verify");
  }
  // Comes before the checks on recording, so --verify --record FILE without a game gets this
  // message and not the one asking for GAME.
  if (o.verify && (!o.record.isEmpty() || !parser.value(playback).isEmpty())) {
    return fail("--verify checks ROM sets only; it records and plays nothing");
  }
  if (parser.isSet(record) && o.record.isEmpty()) return fail("--record needs a FILE");
  if (parser.isSet(playback) && o.playback.isEmpty()) return fail("--playback needs a FILE");
  if (!o.record.isEmpty() && !o.game) return fail("--record FILE needs the GAME to record");
  if (!o.record.isEmpty() && !o.playback.isEmpty())
    return fail("--record and --playback cannot be used together");
  if (!o.playback.isEmpty() && o.game)
    return fail("--playback plays the game of its recording; name no GAME");
  return result;
}

}  // namespace brimtock
