// The dispatch shell's input and waits: script lines read while the main
// thread's apartment keeps serving its calls (so that events print between
// commands typed by hand), and the wait its commands use. One thread, the
// shell's, uses them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zavsh {

class ScriptInput {
 public:
  // The file script; standard input when script is empty or "-". Null with
  // *error set when the file cannot be opened.
  static std::unique_ptr<ScriptInput> Open(const std::string& script, std::string* error);
  virtual ~ScriptInput() = default;
  // The next line without its end (a trailing '\r' dropped); nullopt at the
  // end of the input.
  virtual std::optional<std::string> Next() = 0;
};

// Serves the apartment until done() holds or the timeout passes; done().
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace zavsh
