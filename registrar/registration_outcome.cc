#include "registrar/registration_outcome.h"

namespace pelmark {

std::string ResultLine(const CommandResult& r) {
  const std::string& tool = r.command.argv.empty() ? std::string() : r.command.argv[0];
  std::string line = r.command.module + " ";
  switch (r.outcome) {
    case Outcome::kRegistered:
      line += "등록 완료";
      break;
    case Outcome::kFailed:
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

bool NoneFailed(const std::vector<CommandResult>& results) {
  for (const CommandResult& r : results)
    if (r.outcome == Outcome::kFailed) return false;
  return true;
}

}  // namespace pelmark
