// A private scratch folder for tests.
//
// ScratchDir creates a fresh folder (mkdtemp under $TMPDIR or /tmp) and, while
// it lives, points ZAV_TEMP_DIR and ZAV_EXE_DIR at subfolders of it ("tmp" and
// "exe"; created lazily by whoever uses them) so that code under test writes
// nowhere else. The destructor restores both variables and removes the whole
// tree. Changing the environment is not thread-safe: create and destroy a
// ScratchDir while no other thread of the test runs. Header-only so that tests
// of every layer can use it without linking anything.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace plat {

class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/zav-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = pattern;
    Override("ZAV_TEMP_DIR", path_ + "/tmp", oldTemp_);
    Override("ZAV_EXE_DIR", path_ + "/exe", oldExe_);
  }
  ~ScratchDir() {
    Restore("ZAV_TEMP_DIR", oldTemp_);
    Restore("ZAV_EXE_DIR", oldExe_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  static void Override(const char* name, const std::string& value,
                       std::optional<std::string>& old) {
    if (const char* v = std::getenv(name)) old = v;
    setenv(name, value.c_str(), 1);
  }
  static void Restore(const char* name, const std::optional<std::string>& old) {
    if (old) {
      setenv(name, old->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::string path_;
  std::optional<std::string> oldTemp_;
  std::optional<std::string> oldExe_;
};

}  // namespace plat
