/*
 * Turns command outcomes into the Korean lines of the memo and judges whether the window may close
 * by itself. The functions keep no state and work only from their arguments.
 */
#include "registrar/registration_outcome.h"

#include <cerrno>

namespace pelmark {

std::string ResultLine(const CommandResult& r) {
  // The conditional yields a temporary string, which the reference keeps alive until the function
  // returns.
  const std::string& tool = r.command.argv.empty() ? std::string() : r.command.argv[0];
  std::string line = r.command.module + " ";
  switch (r.outcome) {
    case Outcome::kRegistered:
      line += "등록 완료";
      break;
    case Outcome::kFailed:
      // A negative status is reported as an abnormal end without a number; 5 gives "종료 코드 5".
      line += r.exitStatus < 0 ? "등록 실패: 비정상 종료"
                               : "등록 실패: 종료 코드 " + std::to_string(r.exitStatus);
      break;
    case Outcome::kNotStarted:
      line += "건너뜀: 등록 도구 없음";
      if (!r.reason.empty()) line += ", " + r.reason;
      break;
  }
  return line + " (" + (tool.empty() ? std::string("-") : tool) + ")";
}

// Skipped commands do not count as failures, and an empty list gives true.
bool NoneFailed(const std::vector<CommandResult>& results) {
  for (const CommandResult& r : results)
    if (r.outcome == Outcome::kFailed) return false;
  return true;
}

// Needs at least one success, so an empty or wholly skipped list gives false although NoneFailed
// is true.
bool MayCloseItself(const std::vector<CommandResult>& results) {
  bool registered = false;
  for (const CommandResult& r : results) registered |= r.outcome == Outcome::kRegistered;
  return registered && NoneFailed(results);
}

std::string NothingRegisteredLine() { return "등록 실패: 등록된 모듈이 없습니다"; }

// Takes an errno value; one without its own text is shown by number.
std::string StartErrorText(int err) {
  switch (err) {
    case ENOENT:
      return "파일이 없습니다";
    case EACCES:
    case EPERM:
      return "실행 권한이 없습니다";
    case ENOEXEC:
      return "실행할 수 없는 파일입니다";
    case ENOTDIR:
      return "작업 폴더가 없습니다";
    default:
      return "시스템 오류 " + std::to_string(err);
  }
}

}  // namespace pelmark
