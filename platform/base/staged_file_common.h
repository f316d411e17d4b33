// What staged_file_common.cc (every system) and staged_file.cc or its Windows
// twin (the system's calls) share about a staged file. Internal to plat_base.
#pragma once

#include <string>
#include <string_view>

namespace plat::staged {

// The name a staged file takes beside its target: ".tmp-<pid>-<n>-<hex>".
std::string Suffix();

// The target of a staged file name that Suffix made, or empty for any other
// name.
std::string_view TargetOf(std::string_view name);

// Creates path as a new file (nothing followed, nothing overwritten) for
// writing, with createMode where the system has file modes; the descriptor,
// or -1 with errno set (EEXIST: the name is taken).
int CreateNew(const std::string& path, int createMode);

}  // namespace plat::staged
