// Opening a page for the user in the user's own browser program.
//
// OpenBrowserWindow starts the browser from a command template, the setting
// that names the browser program and its options (default kDefaultBrowser-
// Command). The template is split into arguments on blanks (spaces, tabs);
// double quotes group blanks into one argument and are dropped; "" is an
// empty argument; there are no other escapes. Only then are the placeholders
// of the arguments after the program name replaced, inside the single
// argument that holds them: %u the address, %w
// the width, %h the height, %% a percent sign; any other % stays as written.
// The address is therefore always one argument (or part of one), whatever
// blanks, quotes or shell characters it contains, and no shell ever sees it.
// A template without %u gets the address as its last argument. The program
// (first argument) is looked up on PATH and started detached, as
// plat::ui::StartDetached does it (see process.h).
//
// Returns 0 when the browser program was started, -1 when nothing was
// started: the address is not an http:// or https:// address with something
// after the scheme, or holds a control character (below 0x20, or 0x7f); the
// template is empty, blank or has an unclosed quote; the program is not found
// or cannot be executed. What the browser does after its start (a window, an
// error of its own) is not seen here; width and height reach it only through
// %w and %h.
//
// Any thread may call; the call returns as soon as the program was executed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::ui {

#ifdef _WIN32
// Windows: the program name "start" (with the address as its one argument)
// opens the page with the shell's "open" verb, in the user's default
// browser; any other program is started with CreateProcessA.
inline constexpr char kShellOpenProgram[] = "start";
inline constexpr char kDefaultBrowserCommand[] = "start %u";
#else
inline constexpr char kDefaultBrowserCommand[] = "xdg-open %u";
#endif

int OpenBrowserWindow(const std::string& url, int width, int height, const std::string& command);

// The addresses OpenBrowserWindow opens: http:// or https:// (any case) with
// something after the scheme, and no control character.
bool IsPageAddress(std::string_view url);

// The argument vector OpenBrowserWindow would start; nullopt where it would
// refuse the template or the address (before looking the program up).
std::optional<std::vector<std::string>> BrowserArguments(const std::string& url, int width,
                                                         int height, const std::string& command);

}  // namespace plat::ui
