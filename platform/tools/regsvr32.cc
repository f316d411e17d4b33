// regsvr32: registers or unregisters an in-process server by calling its
// DllRegisterServer or DllUnregisterServer.
//
//   regsvr32 [/s] [/u] module
//
// Exit status: 0 done, 1 bad arguments, 3 the module cannot be loaded, 4 it
// lacks the entry point, 5 the entry point failed.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/folders.h"
#include "platform/base/version.h"
#include "platform/com/apartment.h"
#include "platform/com/module.h"

namespace {

// These numbers are printed in the usage text and checked by the tests, so they must not be
// renumbered; 2 is not used.
enum Exit { kOk = 0, kBadArgs = 1, kLoadFailed = 3, kNoEntry = 4, kEntryFailed = 5 };

// Goes to stdout when asked for, with status 0, and to stderr after a mistake, so that error text
// does not mix with normal output.
void Usage(std::FILE* out) {
  std::fputs(
      "Usage: regsvr32 [/s] [/u] module\n"
      "Registers (or, with /u, unregisters) the in-process server in module by\n"
      "calling its DllRegisterServer (DllUnregisterServer) entry point.\n"
      "A name \"X.dll\" stands for \"libX.so\" in the same folder.\n"
      "  /s      silent: print nothing\n"
      "  /u      unregister\n"
      "  --help  this text\n"
      "The class registry file is $ZAV_CLASS_REGISTRY, else\n"
      "$XDG_CONFIG_HOME/zav/classes.reg or ~/.config/zav/classes.reg; lookups\n"
      "read it first, then the registrations that packages install for every\n"
      "user (*.reg in /usr/share/zav/classes.d, or $ZAV_SYSTEM_CLASSES), which\n"
      "regsvr32 never changes.\n"
      "Exit status: 0 done, 1 bad arguments, 3 load failure, 4 missing entry\n"
      "point, 5 the entry point failed.\n",
      out);
  std::fputs(plat::FileLookupHelp(), out);
}

// A lone "/" or "-" has nothing after it and so counts as a module name.
bool IsOption(const char* a) { return (a[0] == '/' || a[0] == '-') && a[1] != 0; }

// Skips the first character and one further dash, so "/s", "-s" and "--s" all match "s". name must
// be given in lower case.
bool OptionIs(const char* a, const char* name) {
  const char* p = a + 1;
  if (*p == '-') ++p;
  for (; *p && *name; ++p, ++name)
    if ((*p | 0x20) != *name) return false;
  // Both strings must end together: "/sx" does not match "s", nor does "/he" match "help".
  return *p == 0 && *name == 0;
}

}  // namespace

int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "regsvr32");
  bool silent = false, unregister = false;
  const char* module = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A second slash marks a path: "/opt/x.so" falls through to be taken as the module, while "/s"
    // goes on to the option tests.
    if (IsOption(a) && a[0] == '/' && std::strchr(a + 1, '/')) {
      // an absolute path, not an option
    } else if (IsOption(a)) {
      if (OptionIs(a, "help") || OptionIs(a, "?") || OptionIs(a, "h")) {
        Usage(stdout);
        return kOk;
      }
      if (OptionIs(a, "s")) {
        silent = true;
        continue;
      }
      if (OptionIs(a, "u")) {
        unregister = true;
        continue;
      }
      std::fprintf(stderr, "regsvr32: unknown option %s\n", a);
      Usage(stderr);
      return kBadArgs;
    }
    // Reached only by arguments that are not options. Options may stand before or after the
    // module, since nothing is loaded until the loop has ended.
    if (module) {
      if (!silent) std::fprintf(stderr, "regsvr32: only one module may be given\n");
      return kBadArgs;
    }
    module = a;
  }
  if (!module) {
    if (!silent) Usage(stderr);
    return kBadArgs;
  }

  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  // The entry point is the module's own code and may use COM, so the apartment is set up before
  // the module is loaded.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = kOk;
  {
    // The enclosing block destroys m before CoUninitialize runs, so the module object does not
    // outlive the apartment.
    plat::com::Module m = plat::com::Module::Load(module);
    // Each step runs only if the one before it succeeded: load, find the entry point, call it. The
    // first failure decides the exit status.
    if (!m.handle()) {
      if (!silent)
        std::fprintf(stderr, "The module \"%s\" failed to load: %s\n", module, m.error().c_str());
      status = kLoadFailed;
    } else if (auto fn = reinterpret_cast<DllRegisterServerFn>(m.Symbol(entry)); !fn) {
      if (!silent)
        std::fprintf(stderr, "The module \"%s\" was loaded but the entry point %s was not found.\n",
                     module, entry);
      // FAILED is true only for negative values, so S_FALSE (1) still counts as success.
      status = kNoEntry;
    } else if (HRESULT hr = fn(); FAILED(hr)) {
      if (!silent)
        std::fprintf(stderr,
                     "The module \"%s\" was loaded but the call to %s failed with error code "
                     "0x%08X.\n",
                     module, entry, static_cast<unsigned>(hr));
      status = kEntryFailed;
    } else if (!silent) {
      std::printf("%s in %s succeeded.\n", entry, module);
    }
  }
  CoUninitialize();
  return status;
}
