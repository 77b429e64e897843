#include "door/server/serve_verb.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "door/server/admission.h"
#include "door/server/boards_config.h"
#include "door/server/rlogin_entry.h"
#include "door/state/door_files.h"
#include "platform/host/host_io.h"
#include "platform/serve/serve.h"

namespace {

std::string programDir;

void LogRefusal(const std::string& peer, const std::string& reason) {
  AppendServerLog(programDir, peer, "refused by the server: " + reason);
}

// The words a connection over the per-address limit reads.
constexpr std::string_view SourceBusyLine =
    "Too many callers from this address play here now: try again later.\r\n";

}  // namespace

int ServeMain(const std::vector<std::string>& arguments) {
  const std::string program = ProgramPath();
  if (program.empty()) {
    WriteStandardError(std::string("derrikon: cannot find this program: ") + std::strerror(errno) +
                       "\n");
    return 1;
  }
  programDir = program.substr(0, program.find_last_of('/') + 1);
  // The limits follow the server's nodes unless the command line says otherwise.
  const BoardsConfigRead boards = ReadBoardsConfig(programDir);
  ServeSettings settings;
  settings.MaxConnections = boards.Config.Nodes;
  settings.MaxPerSource = std::min(DefaultMaxPerSource, boards.Config.Nodes);
  ListenAddress where;
  std::string error;
  if (!ParseServeArguments(arguments, settings, where, error)) {
    WriteStandardError("derrikon: " + error + "\n");
    return 2;
  }
  settings.Program = program;
  settings.Arguments = {program, "--rlogin"};
  // The session's zero byte first, as the entry's refusals: the board's
  // client then shows the line rather than taking it for a failed handshake.
  Admission busy;
  busy.Why = Refusal::ServerBusy;
  BoardsConfig limits = boards.Config;
  limits.Nodes = settings.MaxConnections;
  settings.BusyLine = std::string("\0", 1) + RefusalLine(busy, limits);
  settings.SourceBusyLine = std::string("\0", 1) + std::string(SourceBusyLine);
  settings.LogRefusal = LogRefusal;
  if (!boards.Found)
    WriteStandardError("derrikon --serve: there is no " +
                       std::string(DoorFileName(DoorFileId::BoardsConfig)) + " in " + programDir +
                       ": every connection will be refused\n");
  // The entry names these in the server's log only when a caller is refused
  // for them: the sysop who starts the server reads them now.
  for (const ConfigProblem& p : boards.Problems)
    WriteStandardError("derrikon --serve: " + ProblemText(boards.Path, p) + "\n");
  if (boards.Config.Broken && boards.Found)
    WriteStandardError("derrikon --serve: no board takes callers until it is mended\n");
  for (const ServedBoard& b : boards.Config.Boards)
    if (b.Broken && !boards.Config.Broken)
      WriteStandardError("derrikon --serve: board [" + b.Tag +
                         "] takes no callers until it is mended\n");
  std::vector<OwnedFd> listeners = OpenListeners(where, error);
  if (listeners.empty()) {
    WriteStandardError("derrikon: " + error + "\n");
    return 1;
  }
  return ServeConnections(settings, std::move(listeners));
}
