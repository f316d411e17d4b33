/*
 * Runs a FilePeer on a small release folder and fetches from it with the platform's HTTP client.
 * One test goes through plain, zipped and refused paths, then sets faults one after another on the
 * same peer, so its request count at the end depends on every fetch before it.
 */
#include "sim/files/file_peer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>

#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "platform/http/http_client.h"
#include "sim/web/loopback.h"

namespace sim {
namespace {

// The target must be percent-encoded by the caller, while SetFault and CountRequests take the
// decoded path.
plat::http::Response Get(const FilePeer& peer, const std::string& target) {
  plat::http::Request rq;
  rq.url = peer.BaseUrl() + target;
  rq.total_timeout_ms = 10000;
  return plat::http::Transfer(rq);
}

// The names of a served zip's entries.
std::vector<std::string> Entries(const std::string& bytes, const std::string& scratch) {
  const std::string path = scratch + "/got.zip";
  // libzip opens the archive by path here, so the bytes go to a file first; each call replaces the
  // last one.
  plat::WriteFileAtomic(path, bytes);
  std::vector<std::string> out;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  // Bytes that are not a zip, such as an error page, give an empty list.
  if (z == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    out.push_back(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
  }
  zip_discard(z);
  return out;
}

TEST(FilePeer, ServesTheReleaseAtTheUpdatePathsWithItsFaults) {
  plat::ScratchDir scratch;
  const std::string release = scratch / "release";
  std::filesystem::create_directories(release + "/Config");
  ASSERT_TRUE(plat::WriteFileAtomic(release + "/a b.dll", std::string(5000, 'a')));
  ASSERT_TRUE(plat::WriteFileAtomic(release + "/Config/c.ini", "c"));
  ASSERT_TRUE(plat::WriteFileAtomic(release + "/VersionInfo.Ini", "[x]\r\n"));
  // Really exists one level above the release, so the 404s below show a refusal and not just a
  // missing file.
  ASSERT_TRUE(plat::WriteFileAtomic(scratch / "secret.txt", "outside"));
  FilePeer peer(release, PerProcessLoopback(1));
  ASSERT_TRUE(peer.Start());

  EXPECT_EQ(Get(peer, "/NewDown/VersionInfo.Ini").body, "[x]\r\n");
  EXPECT_EQ(Get(peer, "/NewDown/UnZiped/a%20b.dll").body, std::string(5000, 'a'));
  EXPECT_EQ(Get(peer, "/NewDown/UnZiped/Config/c.ini").body, "c");
  EXPECT_EQ(Entries(Get(peer, "/NewDown/Ziped/Config/c.ini.zip").body, scratch.path()),
            std::vector<std::string>{"c.ini"});
  // The %2F decodes to a slash before the path is resolved, so the name check sees
  // "../secret.txt".
  for (const char* outside : {"/NewDown/UnZiped/..%2Fsecret.txt", "/NewDown/UnZiped/../secret.txt",
                              "/NewDown/UnZiped/Config/../../secret.txt", "/NewDown/nothing"}) {
    EXPECT_EQ(Get(peer, outside).status, 404) << outside;
  }

  // The short body still has status 200, because the headers go out before the transfer breaks off
  // at 2500 of 5000 bytes.
  struct Case {
    FileFault fault;
    long status;
    plat::http::HttpError error;
  } cases[] = {{FileFault::kNotFound, 404, plat::http::HttpError::kOk},
               {FileFault::kServerError, 500, plat::http::HttpError::kOk},
               {FileFault::kShortBody, 200, plat::http::HttpError::kReceive}};
  for (const auto& c : cases) {
    // Replaces the fault set in the round before.
    peer.SetFault("/NewDown/UnZiped/a b.dll", c.fault);
    auto rs = Get(peer, "/NewDown/UnZiped/a%20b.dll");
    EXPECT_EQ(rs.status, c.status) << FileFaultName(c.fault);
    EXPECT_EQ(rs.error, c.error) << FileFaultName(c.fault);
  }
  peer.SetFault("/NewDown/UnZiped/a b.dll", FileFault::kTampered);
  auto tampered = Get(peer, "/NewDown/UnZiped/a%20b.dll").body;
  EXPECT_EQ(tampered.size(), 5000u);
  EXPECT_NE(tampered, std::string(5000, 'a'));
  // Faults belong to the exact path, so the tampering set on the plain file does not touch this
  // zip.
  peer.SetFault("/NewDown/Ziped/a b.dll.zip", FileFault::kZipDotDot);
  EXPECT_EQ(Entries(Get(peer, "/NewDown/Ziped/a%20b.dll.zip").body, scratch.path()),
            (std::vector<std::string>{"a b.dll", "../escaped.txt"}));
  // One plain fetch, three fault cases and the tampered one; the zipped fetch counts under its own
  // path.
  EXPECT_EQ(peer.CountRequests("/NewDown/UnZiped/a b.dll"), 5u);

  FileFault parsed;
  ASSERT_TRUE(ParseFileFault("zip-link", parsed));
  EXPECT_EQ(parsed, FileFault::kZipLink);
  EXPECT_FALSE(ParseFileFault("nonsense", parsed));
}

}  // namespace
}  // namespace sim
