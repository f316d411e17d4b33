// zavsh: drives an automation object the way a script host does. Run with
// --help for the options, the commands and the output.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "hosts/dispatch_shell_connect.h"
#include "hosts/dispatch_shell_create.h"
#include "hosts/dispatch_shell_engine.h"
#include "hosts/dispatch_shell_format.h"
#include "hosts/shell_input.h"
#include "platform/base/folders.h"
#include "platform/base/program_args.h"
#include "platform/base/version.h"
#include "platform/com/apartment.h"
#include "platform/com/guid.h"

namespace {

// Adjacent literals join into one string, so the #ifdef blocks swap in the platform's own registry
// and module paragraphs at compile time. Keep the exit statuses at its end in step with the code:
// Usage and both failed starts in main give 2, and every other run ends with the shell's
// ExitStatus.
constexpr char kHelp[] =
    "usage: zavsh [--progid PROGID | --clsid {CLSID}] [--module PATH] [SCRIPT]\n"
    "\n"
    "Creates an automation object in a single-threaded apartment on the main\n"
    "thread, connects an event sink to its default source interface and runs\n"
    "the commands of SCRIPT (standard input when SCRIPT is missing or '-'),\n"
    "one per line. Events are printed as they arrive, also while the shell\n"
    "waits for more input.\n"
    "\n"
    "options:\n"
    "  --progid PROGID  create the class registered for PROGID (default\n"
#ifdef _WIN32
    "                   Vonaril.Vonaril) through the system registry\n"
    "                   (HKEY_CLASSES_ROOT, written by regsvr32 Vonaril.dll)\n"
#else
    "                   Vonaril.Vonaril) through the class registry\n"
    "                   ($ZAV_CLASS_REGISTRY, else ~/.config/zav/classes.reg,\n"
    "                   then /usr/share/zav/classes.d; see regsvr32 --help)\n"
#endif
    "  --clsid {CLSID}  create that class instead of looking up a ProgID\n"
#ifdef _WIN32
    "  --module PATH    load the DLL at PATH and ask its DllGetClassObject for\n"
    "                   the class; no registration needed for the default\n"
    "                   ProgID\n"
#else
    "  --module PATH    load the module (Vonaril.dll stands for libVonaril.so\n"
    "                   beside it) and ask its DllGetClassObject for the class;\n"
    "                   no registration needed for the default ProgID\n"
#endif
    "  --help           this text\n"
    "\n"
    "commands ('#' starts a comment; blank lines are ignored):\n"
    "  call NAME ARG...      call a method (or property get) by name; out-\n"
    "                        parameters are passed by reference for you\n"
    "  get NAME [ARG...]     read a property\n"
    "  put NAME VALUE        write a property\n"
    "  members               list the object's members\n"
    "  events                list the members of its event interface\n"
    "  wait EVENT [SECONDS]  pump until EVENT has arrived (wait any: any event);\n"
    "                        default 10 seconds; an event that arrived during an\n"
    "                        earlier command counts, each event counts once\n"
    "  sleep SECONDS         pump for that long (fractions allowed)\n"
    "  echo TEXT             print TEXT as it is\n"
    "  quit                  stop\n"
    "  ARG: integer (-5, 0x1f), \"string\" with \\\" \\\\ \\n \\r \\t escapes, null\n"
    "       for an absent string\n"
    "\n"
    "output (standard output, one line each):\n"
    "  result NAME = VALUE             a call or get that succeeded\n"
    "  out PARAM = VALUE               each out-parameter of it\n"
    "  put NAME = VALUE                a put that succeeded\n"
    "  error NAME HRESULT=0x........   a failed call (then scode=, arg= or\n"
    "                                  description= when the object said more)\n"
    "  member 0xID KIND NAME(in int a, out string b) -> int\n"
    "  source 0xID method NAME(...)    the lines of members / events\n"
    "  event NAME ARG=VALUE ...        an event, with its argument names\n"
    "    row N: COLUMN=VALUE ...       each row of a list event, read inside\n"
    "                                  the handler through its GetData_ accessor\n"
    "  timeout EVENT                   a wait that ran out\n"
    "  VALUE: \"text\" (UTF-8, C escapes for control characters), null (absent\n"
    "         string), integers in decimal, true/false, error(0x........), empty\n"
    "\n"
    "Messages about bad lines and failures to start go to standard error.\n"
    "exit status: 0 every command succeeded; 1 a call failed or a wait timed\n"
    "out; 2 bad usage, bad script lines, or the object could not be created.\n";

// Returns the status for bad usage, so that a caller can report and leave in one statement. The
// message goes to standard error because standard output carries only results and help.
int Usage(const std::string& message) {
  std::cerr << "zavsh: " << message << "\n(zavsh --help for the usage)\n";
  return 2;
}

}  // namespace

// Works in the order arguments, script, apartment, object. Until CoInitializeEx succeeds there is
// nothing to undo and each failure returns directly; after it, both outcomes of Create must run
// down to the CoUninitialize at the end.
int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "zavsh");
  zavsh::CreateOptions options;
  // Empty means that no script has been named yet, which the check for a second one relies on.
  std::string script;
  // UTF-8 arguments, and output of the same bytes on every platform.
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves the loop's own i past it, so it is
    // not parsed again as an option. Gives false when the option is the last argument. The value
    // is taken whatever it looks like: "--module -x" sets the path to "-x".
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      // Acts as soon as it is reached: a bad argument before it has already ended the program, and
      // those after it are not looked at.
      std::cout << kHelp << plat::FileLookupHelp();
      return 0;
    } else if (a == "--progid") {
      // An empty value ("--progid=" has no such form, but --progid "" does) is refused like a
      // missing one.
      if (!value(&options.progId) || options.progId.empty())
        return Usage("--progid needs a ProgID");
    } else if (a == "--clsid") {
      std::string text;
      if (!value(&text)) return Usage("--clsid needs a class ID");
      // The text is kept apart from the parsed ID so that the message can quote what was typed.
      options.clsid = plat::com::ParseGuid(text);
      if (!options.clsid) return Usage("not a class ID: " + text);
    } else if (a == "--module") {
      if (!value(&options.module) || options.module.empty()) return Usage("--module needs a path");
    } else if (a == "-" || a.empty() || a[0] != '-') {
      // A lone "-" comes here rather than to the unknown options, since it names standard input.
      if (!script.empty()) return Usage("more than one script");
      script = a;
    } else {
      return Usage("unknown option " + a);
    }
  }

  std::string error;
  // Opened before COM starts, so a script that cannot be opened ends the program with no apartment
  // to close.
  std::unique_ptr<zavsh::ScriptInput> input = zavsh::ScriptInput::Open(script, &error);
  if (!input) return Usage(error);

  // The object, its events and the shell all live on this thread's apartment. A failure must not
  // be paired with CoUninitialize, hence the direct return.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    std::cerr << "zavsh: CoInitializeEx failed, HRESULT=" << zavsh::FormatHresult(hr) << '\n';
    return 2;
  }
  // Stands when Create fails; only a shell that ran replaces it.
  int status = 2;
  {
    // The inner block makes the object, the shell and the event connection go away before
    // CoUninitialize, as interface pointers must be released while the apartment still exists.
    // Destruction runs backwards, so the object outlives the two that were built on it.
    zavsh::ShellObject object;
    std::string what;
    hr = object.Create(options, &what);
    if (FAILED(hr)) {
      std::cerr << "zavsh: cannot create the object: " << what
                << ", HRESULT=" << zavsh::FormatHresult(hr) << '\n';
    } else {
      zavsh::DispatchShell shell(object.get(), std::cout, std::cerr, zavsh::PumpUntil);
      // Declared after the shell because Connect hands it the shell: it is destroyed first and
      // cannot outlast its target.
      zavsh::EventConnection events;
      std::string step;
      // A failed connection is reported but not fatal: the script still runs, and this failure
      // does not itself set the status.
      hr = events.Connect(object.get(), shell, &step);
      if (FAILED(hr))
        std::cerr << "zavsh: events not connected: " << step
                  << " failed, HRESULT=" << zavsh::FormatHresult(hr) << '\n';
      // The shell pulls its script through this callback, which holds input by reference, so input
      // must stay open until Run returns.
      shell.Run([&input] { return input->Next(); });
      // Ends the connection while the shell and the object are both still alive, instead of
      // leaving it to the destructors.
      events.Disconnect();
      status = shell.ExitStatus();
    }
  }
  // Declared outside the block above, input would otherwise live until main returns, after the
  // apartment is gone.
  input.reset();
  CoUninitialize();
  return status;
}
