// --version of every program of the suite.
#pragma once

namespace plat {

// The suite's version ("1.2.0").
const char* SuiteVersion();

// When argv[1] is "--version": prints "<program> (zav) <version>" on stdout and
// ends the process with status 0. Call it first thing in main.
void AnswerVersion(int argc, char** argv, const char* program);

}  // namespace plat
