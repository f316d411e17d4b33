// Seen-time marker files: the newest call or received-SMS time already reported
// to the host, one small file per kind and phone position.
//
// The file "<folder>/<kind>_<position>.dat" lies in the user's temporary folder
// (or, when there is none, plat::StateFolder) and holds one line: the
// time scrambled among filler characters, and a check number that ties the line
// to its position and to the time, so that a damaged file, or one copied from
// another position, is not taken for valid. Files are replaced atomically.
//
// Leftovers: a process killed while it wrote a marker leaves the staged file
// "<name>.dat.tmp-..." behind. The first marker access of the process in a
// folder removes those of the two marker kinds that are at least ten minutes
// old (no live writer keeps one that long); nothing else in the folder is
// touched.
//
// Called from the dispatch thread; the once-per-folder clean-up is guarded.
// Different positions never share a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vonaril {

inline constexpr char kSeenKindCall[] = "AnnCall";
inline constexpr char kSeenKindSms[] = "AnnSMS";

// Results of LoadSeenTime (and of SaveSeenTime, which uses 0, -1 and -5).
inline constexpr int kSeenOk = 0;
inline constexpr int kSeenNoFolder = -1;
inline constexpr int kSeenNoFile = -2;
inline constexpr int kSeenTooShort = -3;
inline constexpr int kSeenCheckMismatch = -4;
inline constexpr int kSeenWriteFailed = -5;

// The clean-up above for one folder; the number of files removed.
std::size_t RemoveStaleMarkerFiles(const std::string& folder);

// The file of kind and position; empty when no folder is known or the kind is
// not a plain name (letters and digits).
std::string SeenTimePath(std::string_view kind, int position);

// Stores the first 17 characters of timeText (padded with '0'). entryId and
// extraText only feed the filler. 0, kSeenNoFolder, or kSeenWriteFailed (the
// file could not be written; callers skip it).
int SaveSeenTime(std::string_view kind, int entryId, int position, std::string_view timeText,
                 std::string_view extraText);

// 0 with outTime = the 17 stored characters + "999"; kSeenNoFolder,
// kSeenNoFile, kSeenTooShort (fewer than 40 characters) or kSeenCheckMismatch.
// outTime is left as it was on failure.
int LoadSeenTime(std::string_view kind, int position, std::string& outTime);

}  // namespace vonaril
