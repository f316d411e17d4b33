// Starting other programs: argument vector in, detached process out.
//
// StartDetached runs a program with exactly the arguments given; nothing is
// ever handed to a shell, so no argument can be split, expanded or taken as
// shell syntax. The program named by argv[0] is looked up on PATH when it
// holds no '/' (PATH unset: /usr/local/bin:/usr/bin:/bin), else used as the
// path it is. The new process is a grandchild that is reparented at once: the
// caller never owns a child to wait for, so nothing is left as a zombie. It
// starts in a session of its own, with stdin, stdout and stderr on /dev/null,
// no other descriptor of the caller open, an empty signal mask and default
// signal dispositions, and the caller's environment and working folder.
//
// The call returns once the program has been executed or has failed to be:
// a close-on-exec pipe carries the errno of a failed exec back. It does not
// wait for the program to do anything after that.
//
// Any thread may call; concurrent calls are independent. The call waits only
// for its own short-lived intermediate child (by pid), so it neither takes nor
// disturbs children that other code of the process waits for.
//
// On Windows the program starts with CreateProcessA, detached from the
// caller's console, from a command line quoted so that the program's C
// runtime splits it back into exactly these arguments; the name is looked up
// with SearchPathA (".exe" added when it has no extension). FindProgram gives
// that lookup's result.
#pragma once

#include <string>
#include <vector>

namespace plat::ui {

// 0 when the program was executed; otherwise an errno value: ENOENT (not
// found on PATH, or no such file), EACCES, ENOEXEC, EINVAL (empty argv or an
// empty program name), or whatever fork or exec reported.
int StartDetached(const std::vector<std::string>& argv);

// The file a program name resolves to as StartDetached looks it up: the name
// itself when it holds a '/', otherwise the first executable regular file of
// that name in the PATH folders (an empty PATH entry is the working folder).
// Empty when none is found.
std::string FindProgram(const std::string& name);

}  // namespace plat::ui
