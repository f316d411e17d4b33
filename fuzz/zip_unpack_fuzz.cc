// The updater's zip unpacking over arbitrary archives, as a hostile file
// server could send them. Each input is written as the downloaded zip and
// unpacked into a fresh work folder inside a fresh parent with a small cap;
// afterwards nothing may exist in the parent beside the work folder, nothing
// in the work folder may be a link, and no unpacked byte count may pass the
// cap. Seeds: a few archives made with libzip, among them escaping entries.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/folders.h"
#include "updater/zip_unpack.h"

namespace {

constexpr std::uint64_t kCap = 1 << 20;

// A private folder for the run, removed at exit.
struct Scratch {
  Scratch() {
    std::string pattern = "/tmp/zav-zipfuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

const std::string& Root() {
  static const Scratch scratch;
  return scratch.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const std::string parent = Root() + "/parent", work = parent + "/work";
  std::error_code ec;
  fs::remove_all(parent, ec);
  fs::create_directories(work);
  const std::string zip = Root() + "/in.zip";
  if (!plat::WriteFileAtomic(zip, std::string(reinterpret_cast<const char*>(data), size))) {
    std::abort();
  }
  tidewell::UnpackResult r = tidewell::UnpackZip(zip, work, kCap);
  std::uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(parent)) {
    if (e.path() != work) std::abort();  // something left the work folder
  }
  for (const auto& e : fs::recursive_directory_iterator(work)) {
    if (e.is_symlink()) std::abort();
    if (e.is_regular_file()) total += e.file_size();
  }
  if (total > kCap) std::abort();
  if (!r.ok && r.error.empty()) std::abort();
  return 0;
}
