#include "hosts/shell_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/com/apartment.h"

namespace zavsh {
namespace {

// Lines from a file descriptor; while none is ready, the apartment's queue is
// served.
class FdInput final : public ScriptInput {
 public:
  explicit FdInput(int fd) : fd_(fd) {}
  ~FdInput() override {
    if (fd_ > 0) close(fd_);
  }

  std::optional<std::string> Next() override {
    for (;;) {
      if (std::size_t nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (eof_) {
        if (buf_.empty()) return std::nullopt;
        return std::exchange(buf_, std::string());
      }
      // One readiness wait on the input and the apartment's queue: an idle
      // shell sleeps until a line or a message comes.
      plat::com::WaitPumpingOrReady(fd_, POLLIN, [] { return false; });
      char chunk[4096];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n > 0)
        buf_.append(chunk, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        eof_ = true;
    }
  }

 private:
  int fd_;
  std::string buf_;
  bool eof_ = false;
};

}  // namespace

std::unique_ptr<ScriptInput> ScriptInput::Open(const std::string& script, std::string* error) {
  int fd = 0;
  if (!script.empty() && script != "-") {
    fd = open(script.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = "cannot open " + script + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  return std::make_unique<FdInput>(fd);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // The shell's waits end by its own events, which arrive through the queue,
  // or by time: nothing to poll for.
  return plat::com::WaitPumpingOrReady(-1, 0, done, timeout) == plat::com::WakeReason::kDone;
}

}  // namespace zavsh
