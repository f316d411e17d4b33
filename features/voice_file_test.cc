/*
 * Runs the download and the conversion against a local web listener and scratch folders, checking
 * return codes, details and the files left on disk. The Download fixture serves one good file and
 * several faulty ones, so each failure is provoked by an address. The Convert fixture writes its
 * own raw sources and checks sizes by arithmetic. Several tests also count folder entries, because
 * a forgotten temporary or staged file would not show in a return code.
 */
#include "features/voice_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "features/voice_errors.h"
#include "features/wav.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "sim/gateway/voice_behaviour.h"
#include "sim/gateway/voice_tone.h"
#include "sim/web/web_listener.h"

namespace vonaril {
namespace {

namespace fs = std::filesystem;

// Looks at the name itself without following a link, so a dangling link counts as a file left
// behind.
bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// The stand-in's voice files on a listener of their own (port 0).
class Download : public ::testing::Test {
 protected:
  // Port 0 lets the system pick the port, so addresses are asked for only after Start. The
  // redirect to tone.vox depends on that order too.
  void SetUp() override {
    voice_.WebRoutes(web_);
    ASSERT_TRUE(web_.Start());
    voice_.AddFile("tone.vox", {sim::ToneFile(sim::kToneAdpcm, 1), sim::VoiceFileFault::kNone, {}});
    voice_.AddFile("gone", {"x", sim::VoiceFileFault::kNotFound, {}});
    voice_.AddFile("short", {std::string(4000, 'a'), sim::VoiceFileFault::kShortBody, {}});
    voice_.AddFile("stall", {std::string(4000, 'b'), sim::VoiceFileFault::kStall, {}});
    voice_.AddFile("to-file", {"", sim::VoiceFileFault::kRedirect, "file:///etc/passwd"});
    voice_.AddFile("to-tone", {"", sim::VoiceFileFault::kRedirect, voice_.FileUrl("tone.vox")});
  }

  plat::ScratchDir scratch_;
  sim::WebListener web_{"127.0.0.1", 0};
  sim::VoiceBehaviour voice_;
  // Two seconds to connect and one without a byte, so that the stalled case ends quickly; the
  // total stays unlimited.
  DownloadOptions fast_{2000, 1000};
};

// One row for each outcome. A refused request must leave no file, while a body that broke off
// leaves its partial file for the caller to remove.
TEST_F(Download, OutcomesAndTheFilesTheyLeave) {
  const std::string tone = sim::ToneFile(sim::kToneAdpcm, 1);
  const std::string noScheme = voice_.FileUrl("tone.vox").substr(std::string("http://").size());
  struct Case {
    std::string url;
    std::string target;
    int result, detail;
    bool fileLeft;
    std::string body;  // when fileLeft and the transfer was whole
  } cases[] = {
      {voice_.FileUrl("tone.vox"), scratch_ / "a.vox", 0, 0, true, tone},
      {noScheme, scratch_ / "b.vox", 0, 0, true, tone},  // http:// put in front
      {voice_.FileUrl("to-tone"), scratch_ / "c.vox", 0, 0, true, tone},
      {voice_.FileUrl("gone"), scratch_ / "d.vox", -1, kDownloadBadStatus, false, ""},
      {voice_.FileUrl("nothing-here"), scratch_ / "e.vox", -1, kDownloadBadStatus, false, ""},
      {voice_.FileUrl("to-file"), scratch_ / "f.vox", -1, kDownloadBadStatus, false, ""},
      {voice_.FileUrl("short"), scratch_ / "g.vox", -1, kDownloadBrokeOff, true, ""},
      {voice_.FileUrl("stall"), scratch_ / "h.vox", -1, kDownloadBrokeOff, true, ""},
      {voice_.FileUrl("tone.vox"), scratch_ / "no-such-folder/i.vox", -1, kDownloadWriteFailed,
       false, ""},
      {"ftp://127.0.0.1/x", scratch_ / "j.vox", -1, kDownloadBadAddress, false, ""},
      {"http://127.0.0.1:1/x", scratch_ / "k.vox", -1, kDownloadNotSent, false, ""},
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a success that fails to reset the detail is caught.
    int detail = 1;
    EXPECT_EQ(c.result, FileDownload(c.url, c.target, detail, fast_)) << c.url;
    EXPECT_EQ(c.detail, detail) << c.url;
    EXPECT_EQ(c.fileLeft, Exists(c.target)) << c.url;
    std::string got;
    // Rows without a body skip the comparison; the content of a partial file is not fixed.
    if (!c.body.empty() && plat::ReadFile(c.target, got)) {
      EXPECT_TRUE(got == c.body) << c.url;
    }
  }
}

TEST_F(Download, RequestLineAndHeaders) {
  int detail = 1;
  // The query must reach the server unchanged, behind the path.
  ASSERT_EQ(0, FileDownload(voice_.FileUrl("tone.vox") + "?pid=12&time=2", scratch_ / "a.vox",
                            detail, fast_));
  const std::vector<sim::WebRequest> seen = web_.Requests();
  // Exactly one request: the range header must not lead to a second one for the rest of the file.
  ASSERT_EQ(1u, seen.size());
  const sim::WebRequest& r = seen[0];
  EXPECT_EQ("GET", r.method);
  EXPECT_EQ("/voicefile/tone.vox?pid=12&time=2", r.target);
  EXPECT_EQ("DIZAVOHTTPDOWN", r.Header("User-Agent"));
  EXPECT_EQ("*/*", r.Header("Accept"));
  EXPECT_EQ("bytes=0-", r.Header("Range"));
  EXPECT_EQ("no-cache", r.Header("Pragma"));
  EXPECT_EQ("no-cache", r.Header("Cache-Control"));
  EXPECT_EQ("Keep-Alive", r.Header("Connection"));
  // Nothing else goes out (the server adds the addresses it saw).
  std::set<std::string> names;
  for (const auto& [name, value] : r.headers)
    if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0) names.insert(name);
  // Comparing the whole set of names makes a header added by the HTTP library fail the test, which
  // single lookups would miss.
  EXPECT_EQ((std::set<std::string>{"Accept", "Cache-Control", "Connection", "Host", "Pragma",
                                   "Range", "User-Agent"}),
            names);
}

// Covers a success, a conversion that fails after a good download, and a download that fails; the
// temporary file must be gone after each.
TEST_F(Download, SaveRemovesItsTemporaryFileWhateverHappens) {
  const std::string temp = plat::TempFolder();
  ASSERT_FALSE(temp.empty());
  auto tempFiles = [&] {
    // Entries are counted because the generated names are not known here. Another program using
    // the folder during the test would disturb the count.
    return static_cast<int>(std::distance(fs::directory_iterator(temp), fs::directory_iterator()));
  };
  const int before = tempFiles();
  SaveVoiceResult ok =
      DownloadAndConvert(voice_.FileUrl("tone.vox"), kAdpcm, scratch_ / "a.wav", fast_);
  EXPECT_EQ(0, ok.result);
  // The download succeeds and only the WAV file's missing folder stops the call, so the detail
  // comes from the conversion.
  SaveVoiceResult convert =
      DownloadAndConvert(voice_.FileUrl("tone.vox"), kAdpcm, scratch_ / "none/a.wav", fast_);
  EXPECT_EQ(kConvertFailed, convert.result);
  EXPECT_EQ(kConvertWriteFailed, convert.detail);
  SaveVoiceResult broken =
      DownloadAndConvert(voice_.FileUrl("short"), kAdpcm, scratch_ / "b.wav", fast_);
  EXPECT_EQ(kDownloadFailed, broken.result);
  EXPECT_EQ(kDownloadBrokeOff, broken.detail);
  EXPECT_EQ(before, tempFiles());
  EXPECT_FALSE(Exists(scratch_ / "b.wav"));
  std::string wav;
  ASSERT_TRUE(plat::ReadFile(scratch_ / "a.wav", wav));
  // A header of 44 bytes, then 4 bytes for each ADPCM byte: two samples of two bytes.
  EXPECT_EQ(44u + 4u * sim::ToneFile(sim::kToneAdpcm, 1).size(), wav.size());
}

TEST(PrivateTempFile, ExclusiveInThePrivateFolderAndRemoved) {
  plat::ScratchDir scratch;
  std::string path;
  {
    // Both are alive at once, so the second cannot be given the name of the first.
    PrivateTempFile a(".vox"), b(".vox");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(plat::TempFolder(), fs::path(a.path()).parent_path().string());
    struct stat st {};
    // lstat does not follow links, so a link to a regular file would fail the next check.
    ASSERT_EQ(0, lstat(a.path().c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // Copied out, because the object and its path are gone when the removal is checked after the
    // block.
    path = a.path();
  }
  EXPECT_FALSE(Exists(path));
}

class Convert : public ::testing::Test {
 protected:
  // Writes a repeatable pattern. Since 7 is odd, the first 256 bytes take each byte value once, so
  // the decoders meet each code.
  std::string Source(const std::string& name, std::size_t bytes) {
    std::string data;
    for (std::size_t i = 0; i < bytes; ++i) data.push_back(static_cast<char>(i * 7));
    const std::string path = scratch_ / name;
    EXPECT_TRUE(plat::WriteFileAtomic(path, data));
    return path;
  }
  plat::ScratchDir scratch_;
};

// With 1000 source bytes, ADPCM gives 2000 samples and the two companded codecs 1000. At 16 bits
// that is 44 + 4000 and 44 + 2000 bytes.
TEST_F(Convert, SizesOfEveryCodecAndSampleWidth) {
  const std::string src = Source("in.raw", 1000);
  const struct {
    int codec, bytes;
    std::uintmax_t size;
  } cases[] = {{kAdpcm, 2, 4044}, {kAdpcm, 1, 2044}, {kMulaw, 2, 2044},
               {kMulaw, 1, 1044}, {kAlaw, 2, 2044},  {kAlaw, 1, 1044}};
  for (const auto& c : cases) {
    const std::string out = scratch_ / "out.wav";
    int detail = 1;
    EXPECT_EQ(0, ConvertToWav(c.codec, 8000, c.bytes, src, out, detail));
    EXPECT_EQ(0, detail);
    EXPECT_EQ(c.size, fs::file_size(out)) << c.codec << "/" << c.bytes;
  }
  // A 4000-byte voice-box file: 8000 samples of 16 bits.
  int detail = 1;
  EXPECT_EQ(0, ConvertToWav(kAdpcm, 8000, 2, Source("vbox.vox", 4000), scratch_ / "v.wav", detail));
  EXPECT_EQ(16044u, fs::file_size(scratch_ / "v.wav"));
}

TEST_F(Convert, FailuresWriteNothingAndKeepAnOlderFile) {
  const std::string src = Source("in.raw", 1000);
  const std::string old = scratch_ / "old.wav";
  ASSERT_TRUE(plat::WriteFileAtomic(old, "older"));
  // Each row breaks one condition only, so the detail shows which check answered. Those aimed at
  // the old file prove it is kept.
  const struct {
    int codec, bytes;
    std::string source, target;
    int detail;
  } cases[] = {
      {4, 2, src, old, kConvertBadFormat},  // unknown codec: no header promising samples
      {kAdpcm, 3, src, old, kConvertBadFormat},
      {kAdpcm, 2, scratch_ / "missing.raw", old, kConvertNoSource},
      {kAdpcm, 2, scratch_.path(), old, kConvertNoSource},  // a folder is no source
      {kAdpcm, 2, src, scratch_ / "missing/out.wav", kConvertWriteFailed},
  };
  for (const auto& c : cases) {
    int detail = 0;
    EXPECT_EQ(kConvertFailed, ConvertToWav(c.codec, 8000, c.bytes, c.source, c.target, detail));
    EXPECT_EQ(c.detail, detail) << c.codec << " " << c.source << " " << c.target;
  }
  std::string kept;
  ASSERT_TRUE(plat::ReadFile(old, kept));
  EXPECT_EQ("older", kept);
  // Just the source and the older file remain; a staged file left by a failure would be a third
  // entry.
  EXPECT_EQ(2, std::distance(fs::directory_iterator(scratch_.path()), fs::directory_iterator()));
}

TEST_F(Convert, AWriteThatFailsMidwayIsReported) {
  // The first block of 65536 bytes alone decodes to 131072 bytes, twice the limit set below, so
  // the failure comes after the header was accepted.
  const std::string src = Source("in.raw", 100000);
  const std::string out = scratch_ / "out.wav";
  ASSERT_TRUE(plat::WriteFileAtomic(out, "older"));
  // Files of this process may not grow past 64 KiB: the 200 KB of samples fail.
  struct rlimit saved {};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  struct rlimit small = saved;
  // Only the soft limit is lowered; it can then be raised again without special rights.
  small.rlim_cur = 64 * 1024;
  // By default this signal ends the process. Ignored, it lets the write return an error that the
  // code can report.
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  int detail = 0;
  const int result = ConvertToWav(kMulaw, 8000, 2, src, out, detail);
  // Restored before the expectations, so that neither their output nor later tests run under the
  // limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(kConvertFailed, result);
  EXPECT_EQ(kConvertWriteFailed, detail);
  std::string kept;
  ASSERT_TRUE(plat::ReadFile(out, kept));
  EXPECT_EQ("older", kept);
}

}  // namespace
}  // namespace vonaril
