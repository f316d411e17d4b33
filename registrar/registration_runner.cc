#include "registrar/registration_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <cerrno>
#include <cstring>

namespace pelmark {

namespace {

// Why the tool cannot be started, or "" when it can.
std::string ToolProblem(const std::string& tool) {
  if (tool.empty()) return "설정 없음";
  struct stat st {};
  if (::stat(tool.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "파일이 아님";
  if (::access(tool.c_str(), X_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

CRegistrationRunner::CRegistrationRunner(QObject* parent) : QObject(parent) {}

CRegistrationRunner::~CRegistrationRunner() {
  silent_ = true;
  while (running_) {
    QProcess* p = running_;
    if (!p->waitForFinished(kCommandLimitMs)) {
      p->kill();
      p->waitForFinished(-1);
    }
    // Normally waitForFinished delivered finished, and with it the next
    // start. If the process never ran there was nothing to wait for; nothing
    // is reported now, so only the queue has to move on.
    if (running_ == p) OnFinished(p, p->exitCode(), true);
  }
}

void CRegistrationRunner::Enqueue(const RegistrationCommand& command) {
  queue_.push_back(command);
  if (!running_) StartNext();
}

void CRegistrationRunner::StartNext() {
  while (!running_ && !queue_.empty()) {
    current_ = std::move(queue_.front());
    queue_.pop_front();
    const std::string& tool = current_.argv.empty() ? std::string() : current_.argv[0];
    if (std::string problem = ToolProblem(tool); !problem.empty()) {
      Report({current_, Outcome::kNotStarted, 0, problem});
      continue;
    }
    QStringList args;
    for (size_t i = 1; i < current_.argv.size(); ++i)
      args << QString::fromStdString(current_.argv[i]);
    auto* p = new QProcess(this);
    p->setProgram(QString::fromStdString(tool));
    p->setArguments(args);
    p->setWorkingDirectory(QString::fromStdString(current_.workingFolder));
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    connect(p, &QProcess::finished, this, [this, p](int code, QProcess::ExitStatus status) {
      OnFinished(p, code, status == QProcess::CrashExit);
    });
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
      if (e == QProcess::FailedToStart) OnFailedToStart(p);
    });
    running_ = p;
    p->start();
  }
  if (IsIdle() && !silent_) emit Idle();
}

void CRegistrationRunner::Report(const CommandResult& result) {
  if (!silent_) emit Done(result);
}

void CRegistrationRunner::OnFinished(QProcess* process, int exitCode, bool crashed) {
  if (process != running_) return;
  running_ = nullptr;
  process->deleteLater();
  CommandResult r{current_, Outcome::kRegistered, 0, {}};
  if (crashed || exitCode != 0) {
    r.outcome = Outcome::kFailed;
    r.exitStatus = crashed ? -1 : exitCode;
  }
  Report(r);
  StartNext();
}

void CRegistrationRunner::OnFailedToStart(QProcess* process) {
  if (process != running_) return;
  running_ = nullptr;
  process->deleteLater();
  Report({current_, Outcome::kNotStarted, 0, process->errorString().toStdString()});
  StartNext();
}

}  // namespace pelmark
