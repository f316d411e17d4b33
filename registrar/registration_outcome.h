// How one registration command ended, the line the window shows for it, and
// whether the window may close on its own.
//
// A command whose tool does not exist (no location set, no such file, or it
// could not be executed) did not start: that is how the 32-bit tool of a
// 64-bit system is missing on other systems, and it is not a failure. A
// command that started and exited with a status other than 0, or was killed,
// failed. Plain values; any thread may call.
#pragma once

#include <string>
#include <vector>

#include "registrar/registration_plan.h"

namespace pelmark {

enum class Outcome { kRegistered, kFailed, kNotStarted };

struct CommandResult {
  RegistrationCommand command;
  Outcome outcome = Outcome::kNotStarted;
  int exitStatus = 0;  // kFailed: the tool's exit status, -1 when it was killed
  std::string reason;  // kNotStarted: why (UTF-8), may be empty
};

// The window's line for a result, UTF-8, for example
//   "Lumetra.dll 등록 완료 (/opt/app/regsvr32)"
//   "Vonaril.dll 등록 실패: 종료 코드 3 (/opt/app/regsvr32)"
std::string ResultLine(const CommandResult& result);

// True when no command failed; commands that did not start do not count.
bool NoneFailed(const std::vector<CommandResult>& results);

// True when the window may close on its own: no command failed and at least
// one registered (every command skipped is a failure too).
bool MayCloseItself(const std::vector<CommandResult>& results);

// The memo's line when nothing at all was registered, UTF-8.
std::string NothingRegisteredLine();

// Why a tool could not be started, in Korean like the rest of the line (an
// errno value of the start).
std::string StartErrorText(int err);

}  // namespace pelmark
