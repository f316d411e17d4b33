// The start of a command-line program of the suite: its arguments as UTF-8,
// and standard output and error as plain bytes.
//
// On Windows the arguments are taken from the wide command line (the narrow
// argv holds only what the ANSI code page can spell) and the standard streams
// are switched out of text mode, so that a program prints the same bytes on
// every platform. Elsewhere the arguments are argv as it is. Call it once, at
// the start of main, before any other thread runs.
#pragma once

#include <string>
#include <vector>

namespace plat {

std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace plat
