// The dispatch shell's command language: one command per line.
//
//   call NAME ARG...      method (or property get) by name
//   get NAME [ARG...]     property get
//   put NAME VALUE        property put
//   members | events      list the object's / the event interface's members
//   wait EVENT|any [SECS] pump until that event arrived (default 10 s)
//   sleep SECS            pump for that long
//   echo TEXT             print TEXT (the rest of the line, as it is)
//   quit                  stop reading
//
// Arguments: bare 32-bit integers (-12, 0x1f), strings in double quotes with
// \" \\ \n \r \t escapes, and null for an absent string. A line whose first
// non-blank character is '#' is a comment, as is everything from a '#' that
// starts a word outside quotes (echo takes its text as it is). Blank lines are
// nothing. SECS is a decimal number of seconds (0.5 allowed, at most a day).
//
// Parsing is pure; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavsh {

struct Arg {
  enum Kind { kInt, kString, kNull } kind = kInt;
  std::int32_t number = 0;
  std::string text;  // UTF-8, for kString

  static Arg Int(std::int32_t n) { return {kInt, n, {}}; }
  static Arg String(std::string s) { return {kString, 0, std::move(s)}; }
  static Arg Null() { return {kNull, 0, {}}; }
  bool operator==(const Arg&) const = default;
};

enum class Verb { kCall, kGet, kPut, kMembers, kEvents, kWait, kSleep, kEcho, kQuit };

struct Command {
  Verb verb = Verb::kQuit;
  std::string name;  // member of call/get/put; event of wait ("any" for any)
  std::vector<Arg> args;
  std::chrono::milliseconds duration{0};  // wait and sleep
  std::string text;                       // echo
};

inline constexpr std::chrono::milliseconds kDefaultWait{10000};

struct ParsedLine {
  std::optional<Command> command;  // none for blank and comment lines
  std::string error;               // non-empty when the line is not valid
};

ParsedLine ParseLine(std::string_view line);

// One argument word ("12", "\"a b\"", "null"): for tests and error texts.
std::optional<Arg> ParseArg(std::string_view word, std::string* error);

}  // namespace zavsh
