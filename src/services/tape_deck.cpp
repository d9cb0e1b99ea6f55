/*
 * Turns a path into an open sink or a parsed recording, hands that to the tape, and reports what
 * stood in the way. The tape is reached only once the file has been opened or parsed, so a failure
 * before that leaves a running game or recording as it was.
 */
#include "services/tape_deck.h"

#include <memory>
#include <string>
#include <variant>

#include "services/file_system.h"
#include "services/recording.h"

namespace brimtock {

void TapeDeck::Record(const std::filesystem::path& file, Board board) {
  auto sink = std::make_unique<FileRecordingSink>(s_.files, file);
  if (!sink->IsOpen()) {
    report_({Report::Kind::Error, "Nothing could be recorded into \"" + file.string() +
                                      "\": " + sink->OpenError() + "."});
    return;
  }
  tape_.Record(board, std::move(sink), s_.FixedSeed);
}

void TapeDeck::Play(const std::filesystem::path& file) {
  const std::string name = file.string();
  // One byte more than the limit is asked for, so that too long can be told from just fitting:
  // 67108864 bytes pass the check below, 67108865 do not.
  const ChosenFile read = ReadChosenFile(s_.files, file, kLongestRecording + 1);
  const auto refuse = [&](const std::string& why) {
    report_({Report::Kind::Error, CannotPlay(name, why)});
  };
  switch (read.status) {
    case ChosenFile::Status::Missing:
      report_({Report::Kind::Notice, CannotPlay(name, "it was not found")});
      return;
    case ChosenFile::Status::NotAFile: refuse("it is not a file"); return;
    case ChosenFile::Status::Unreadable: refuse(read.reason); return;
    case ChosenFile::Status::Ok: break;
  }
  if (read.bytes.size() > kLongestRecording) {
    refuse("it is far longer than any recording");
    return;
  }
  auto recording = ReadRecording(read.bytes);
  if (auto* why = std::get_if<std::string>(&recording)) {
    refuse(*why);
    return;
  }
  // The tape's message has already been through CannotPlay, so it is reported as it stands; refuse
  // would wrap it twice.
  const std::string why = tape_.Play(std::move(std::get<brimtock::Recording>(recording)), name);
  if (!why.empty()) report_({Report::Kind::Error, why});
}

}  // namespace brimtock
