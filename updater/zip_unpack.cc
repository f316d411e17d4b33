#include "updater/zip_unpack.h"

#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <memory>
#include <vector>

#include "updater/date_time.h"
#include "updater/staged_file.h"

namespace tidewell {
namespace {

struct ZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

struct Entry {
  zip_uint64_t index;
  std::string name;
  bool folder;
  zip_uint64_t size;
  std::int64_t mtime;
};

bool SafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part == "..") return false;
    if (part.empty() && end != name.size()) return false;  // "a//b"
    start = end + 1;
  }
  return true;
}

// The entry's kind from the Unix attributes, when the packer recorded them.
bool IsPlainKind(zip_t* z, zip_uint64_t i, bool folder) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, i, 0, &opsys, &attributes) != 0) return false;
  if (opsys != ZIP_OPSYS_UNIX) return true;
  const mode_t mode = static_cast<mode_t>(attributes >> 16);
  if ((mode & S_IFMT) == 0) return true;  // no kind recorded
  return folder ? S_ISDIR(mode) : S_ISREG(mode);
}

std::int64_t EntryFileTime(time_t zip_time) {
  std::tm tm{};
  if (localtime_r(&zip_time, &tm) == nullptr) return 0;
  return DateTimeToFileTime(
      {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

bool MakeParents(const std::string& folder, const std::string& name) {
  size_t at = 0;
  while ((at = name.find('/', at)) != std::string::npos) {
    if (!EnsureFolder(folder + "/" + name.substr(0, at))) return false;
    ++at;
  }
  return true;
}

}  // namespace

UnpackResult UnpackZip(const std::string& zip_path, const std::string& folder,
                       std::uint64_t max_total_bytes) {
  UnpackResult r;
  int err = 0;
  std::unique_ptr<zip_t, ZipClose> z(zip_open(zip_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    r.error = std::string("not a readable zip: ") + zip_error_strerror(&e);
    zip_error_fini(&e);
    return r;
  }
  std::vector<Entry> entries;
  zip_uint64_t declared = 0;
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
      r.error = "entry " + std::to_string(i) + " cannot be read";
      return r;
    }
    Entry e{static_cast<zip_uint64_t>(i), st.name, false, st.size,
            (st.valid & ZIP_STAT_MTIME) != 0 ? EntryFileTime(st.mtime) : 0};
    e.folder = !e.name.empty() && e.name.back() == '/';
    if (e.folder) e.name.pop_back();
    if (!SafeEntryName(e.name)) {
      r.error = "entry \"" + std::string(st.name) + "\" would leave the folder";
      return r;
    }
    if (!IsPlainKind(z.get(), e.index, e.folder)) {
      r.error = "entry \"" + e.name + "\" is a link or a special file";
      return r;
    }
    declared += e.size;
    if (declared > max_total_bytes) {
      r.error = "archive unpacks to more than " + std::to_string(max_total_bytes) + " bytes";
      return r;
    }
    entries.push_back(std::move(e));
  }

  std::uint64_t total = 0;
  std::vector<char> buf(64 * 1024);
  for (const Entry& e : entries) {
    if (!MakeParents(folder, e.name) || (e.folder && !EnsureFolder(folder + "/" + e.name))) {
      r.error = "cannot make the folders of \"" + e.name + "\"";
      return r;
    }
    if (e.folder) continue;
    std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(z.get(), e.index, 0));
    StagedFile out;
    if (!in || !out.Open(folder + "/" + e.name)) {
      r.error = "cannot unpack \"" + e.name + "\"";
      return r;
    }
    for (;;) {
      zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
      if (n < 0) {
        r.error = "\"" + e.name + "\" is damaged: " + zip_file_strerror(in.get());
        return r;
      }
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      if (out.written() + static_cast<std::uint64_t>(n) > e.size || total > max_total_bytes) {
        r.error = "\"" + e.name + "\" unpacks to more than it declares";
        return r;
      }
      if (!out.Write(std::string_view(buf.data(), static_cast<size_t>(n)))) {
        r.error = "cannot write \"" + e.name + "\"";
        return r;
      }
    }
    if (out.written() != e.size || !out.Commit(0600, e.mtime, false)) {
      r.error = "cannot finish \"" + e.name + "\"";
      return r;
    }
    ++r.files;
  }
  r.ok = true;
  return r;
}

}  // namespace tidewell
