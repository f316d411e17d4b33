// The shell's input on Windows: a console or pipe cannot be waited on beside
// the apartment's calls, so a reader thread reads the input and hands whole
// lines to the shell's thread, which serves its apartment meanwhile.
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "hosts/shell_input.h"
#include "platform/base/codepage.h"
#include "platform/com/apartment.h"

namespace zavsh {
namespace {

// What the reader thread shares with the shell: the reader holds it too, so
// that a reader still blocked in a read when the shell stops (quit) finds it
// alive until the process ends.
struct InputState {
  std::mutex mu;
  std::deque<std::string> lines;
  bool eof = false;
};

void ReadLines(std::FILE* file, const std::shared_ptr<InputState>& state) {
  std::string line;
  char chunk[4096];
  auto push = [&](std::string l) {
    std::lock_guard lock(state->mu);
    state->lines.push_back(std::move(l));
  };
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    for (std::size_t k = 0; k < n; ++k) {
      if (chunk[k] != '\n') {
        line.push_back(chunk[k]);
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      push(std::exchange(line, std::string()));
    }
    if (n < sizeof chunk && (std::feof(file) || std::ferror(file))) break;
  }
  if (file != stdin) std::fclose(file);
  std::lock_guard lock(state->mu);
  if (!line.empty()) state->lines.push_back(std::move(line));
  state->eof = true;
}

class ThreadedInput final : public ScriptInput {
 public:
  explicit ThreadedInput(std::FILE* file) : state_(std::make_shared<InputState>()) {
    reader_ = std::thread(ReadLines, file, state_);
  }
  ~ThreadedInput() override {
    bool finished;
    {
      std::lock_guard lock(state_->mu);
      finished = state_->eof;
    }
    if (finished)
      reader_.join();
    else
      reader_.detach();  // blocked on an input nobody will read any more
  }

  std::optional<std::string> Next() override {
    plat::com::WaitPumping([this] {
      std::lock_guard lock(state_->mu);
      return !state_->lines.empty() || state_->eof;
    });
    std::lock_guard lock(state_->mu);
    if (state_->lines.empty()) return std::nullopt;
    std::string line = std::move(state_->lines.front());
    state_->lines.pop_front();
    return line;
  }

 private:
  std::shared_ptr<InputState> state_;
  std::thread reader_;
};

}  // namespace

std::unique_ptr<ScriptInput> ScriptInput::Open(const std::string& script, std::string* error) {
  std::FILE* file = stdin;
  if (!script.empty() && script != "-") {
    // The arguments are UTF-8: the wide name opens any path, not only those
    // of the ANSI code page.
    const std::u16string wide = plat::Utf8ToWide(script);
    file = _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"rb");
    if (!file) {
      *error = "cannot open " + script;
      return nullptr;
    }
  }
  return std::make_unique<ThreadedInput>(file);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return plat::com::WaitPumping(done, timeout);
}

}  // namespace zavsh
