// Comparing a 20,000-entry server list with the local list (every entry read,
// every installed file looked up), against the floor of the same work: one
// pass that reads both lists and splits their texts into lines, round by round
// (version_list_compare). The lists differ in every tenth entry, so each pass
// must report 2,000 downloads; the run fails otherwise. The time of the last
// comparison prints as version_list_compare_20000_ms.
#include <string>

#include "bench/harness.h"
#include "platform/base/folders.h"
#include "platform/base/ini_text.h"
#include "platform/base/scratch_dir.h"
#include "updater/version_list.h"

namespace {

constexpr int kEntries = 20000;
constexpr size_t kChanged = kEntries / 10;

std::string Entry(int i, int size) {
  const std::string name = "file" + std::to_string(i) + ".dll";
  return "[" + name + "]\r\nFileName=" + name +
         "\r\nDirectory=Excute\r\nModDateTime=2024-01-02 03:04:05\r\nFileSize=" +
         std::to_string(size) +
         "\r\nSHA256=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\r\n\r\n";
}

}  // namespace

int main() {
  plat::ScratchDir scratch;
  const std::string server = scratch / "ServerVersionInfo.ini";
  const std::string local = scratch / "Version.ini";
  std::string server_text = "[Release]\r\nSerial=2\r\nExpires=2030-01-01 00:00:00\r\n\r\n";
  std::string local_text;
  for (int i = 0; i < kEntries; ++i) {
    server_text += Entry(i, 1000);
    local_text += Entry(i, i % 10 == 0 ? 999 : 1000);
  }
  zavbench::Check(plat::WriteFileAtomic(server, server_text, 0644) &&
                      plat::WriteFileAtomic(local, local_text, 0644),
                  "cannot write the lists");
  // The installed files: present for every entry, as in a real installation.
  for (int i = 0; i < kEntries; ++i)
    zavbench::Check(
        plat::WriteFileAtomic(scratch / ("file" + std::to_string(i) + ".dll"), "", 0644),
        "cannot write the installed files");

  double compareSeconds = 0;
  zavbench::Compare(
      "version_list_compare", "-",
      [&] {
        // The floor: read both lists and split them into lines once.
        std::string s, l;
        plat::ReadFile(server, s);
        plat::ReadFile(local, l);
        const size_t lines = plat::ini::Split(s).size() + plat::ini::Split(l).size();
        zavbench::Check(lines >= kEntries * 14u, "the lists were not read");
      },
      [&] {
        const double t = zavbench::SecondsOf([&] {
          const tidewell::Comparison c =
              tidewell::CompareVersions(server, local, scratch.path(), {}, true);
          zavbench::Check(c.downloads.size() == kChanged && c.refused.empty(),
                          "the comparison did not find the changed entries");
        });
        compareSeconds = t;
      });
  zavbench::PrintFigure("version_list_compare_20000_ms", compareSeconds * 1000, "ms");
  return 0;
}
