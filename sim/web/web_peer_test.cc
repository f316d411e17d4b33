/*
 * Drives WebPeer and WebListener over real sockets with the platform's HTTP client, covering the
 * lookup, the request record, port conflicts and certificate checks. The peers use fixed ports, so
 * each test takes its own salt for PerProcessLoopback and with it an address of its own. The HTTPS
 * tests write their certificates to a temporary folder that is removed afterwards.
 */
#include "sim/web/web_peer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/http/http_client.h"
#include "sim/web/loopback.h"
#include "sim/web/test_certificate.h"

namespace sim {
namespace {

using plat::http::HttpError;
using plat::http::Method;
using plat::http::Request;
using plat::http::Response;
using plat::http::Transfer;

// With ca_file empty the client relies on the system's certificate store.
Response Get(const std::string& url, const std::string& ca_file = "") {
  Request rq;
  rq.url = url;
  rq.ca_file = ca_file;
  rq.total_timeout_ms = 10000;
  return Transfer(rq);
}

TEST(WebPeer, AnswersTheLookupAndRecordsWhatItReceived) {
  const std::string address = PerProcessLoopback(0);
  WebPeer peer(address);
  // Added before Start, since later routes are ignored.
  peer.Http().Route("POST", "/pcphoneweb/index.jsp", [](const WebRequest& r) {
    return WebAnswer{200, "text/html", "page for " + r.Param("id"), {}};
  });
  ASSERT_TRUE(peer.Start());
  const std::string base = "http://" + address + ":43212";

  Request rq;
  rq.url = base + "/pcphone/gwIPInfo.jsp";
  rq.user_agent = "DIZAVORURID";
  rq.bypass_cache = true;
  Response rs = Transfer(rq);
  ASSERT_TRUE(rs.ok()) << rs.message;
  EXPECT_EQ(rs.status, 200);
  EXPECT_EQ(rs.body, "GW_IP=" + address + "\n");

  // A 404 with a body and a CR LF ending must reach the client unchanged, and the query must not
  // keep the route from matching.
  peer.SetLookupAnswer(404, "GW_IP=10.0.0.1\r\n");
  rs = Get(base + "/pcphone/gwIPInfo.jsp?x=1");
  EXPECT_EQ(rs.status, 404);
  EXPECT_EQ(rs.body, "GW_IP=10.0.0.1\r\n");
  peer.ResetLookupAnswer();
  EXPECT_EQ(Get(base + "/pcphone/gwIPInfo.jsp").body, "GW_IP=" + address + "\n");

  rq = Request{};
  rq.method = Method::kPost;
  rq.url = base + "/pcphoneweb/index.jsp";
  // The space travels as %20 in the raw body, while Param returns it decoded.
  rq.form = {{"id", "user 1"}};
  rs = Transfer(rq);
  EXPECT_EQ(rs.body, "page for user 1");
  EXPECT_EQ(Get(base + "/nowhere").status, 404);

  std::vector<WebRequest> seen = peer.Http().Requests();
  // Three lookups, the form post and the unrouted request, in the order sent. The client waits for
  // each answer, and recording comes before answering, so all five are there.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/pcphone/gwIPInfo.jsp");
  // Asked for in lower case to show that header names ignore case.
  EXPECT_EQ(seen[0].Header("user-agent"), "DIZAVORURID");
  EXPECT_EQ(seen[0].Header("Pragma"), "no-cache");
  // The client does not bind to the peer's address, so its own side of the connection is the usual
  // 127.0.0.1.
  EXPECT_EQ(seen[0].remote_address, "127.0.0.1");
  // The target keeps the query; path does not.
  EXPECT_EQ(seen[1].target, "/pcphone/gwIPInfo.jsp?x=1");
  EXPECT_EQ(seen[1].Param("x"), "1");
  EXPECT_FALSE(seen[1].HasHeader("Pragma"));
  EXPECT_EQ(seen[3].method, "POST");
  EXPECT_EQ(seen[3].body, "id=user%201");
  EXPECT_EQ(seen[4].path, "/nowhere");  // unrouted requests are recorded too

  peer.Http().ClearRequests();
  EXPECT_TRUE(peer.Http().Requests().empty());
}

TEST(WebPeer, SecondPeerOnTheSameAddressFailsToStart) {
  const std::string address = PerProcessLoopback(1);
  WebPeer first(address);
  ASSERT_TRUE(first.Start());
  WebPeer second(address);
  // Depends on the listener setting only SO_REUSEADDR; with SO_REUSEPORT both peers could share
  // the port.
  EXPECT_FALSE(second.Start());
  first.Stop();
  // The port is free again once the first has stopped.
  WebPeer third(address);
  EXPECT_TRUE(third.Start());
}

// Owns a fresh folder for one test. If it could not be made, path() is empty and the destructor
// removes nothing.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = testing::TempDir() + "webpeer-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so tmpl holds the real name afterwards.
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(WebPeer, HttpsVerifiesOnlyWithTheGeneratedAuthority) {
  // Declared before the peer, so the folder is removed only after the peer has been destroyed.
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string address = PerProcessLoopback(2);
  auto cert = MakeTestCertificate(dir.path(), address);
  ASSERT_TRUE(cert);
  // The mask drops everything but the permission bits; what is left must be exactly 0600.
  EXPECT_EQ(std::filesystem::status(cert->key_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  WebPeer peer(address);
  peer.EnableHttps({cert->cert_file, cert->key_file});
  ASSERT_NE(peer.Https(), nullptr);
  // Https() is null until EnableHttps has run, and the route must be in place before Start.
  peer.Https()->Route("POST", "/pcphone/clientLogin.jsp", [](const WebRequest& r) {
    return WebAnswer{
        200, "text/xml", "<result>200</result><token>t-" + r.Param("id") + "</token>", {}};
  });
  ASSERT_TRUE(peer.Start());
  const std::string url = "https://" + address + ":8443/pcphone/clientLogin.jsp";

  Request rq;
  rq.method = Method::kPost;
  rq.url = url;
  rq.form = {{"type", "0"}, {"id", "abc"}};
  rq.ca_file = cert->ca_file;
  Response rs = Transfer(rq);
  ASSERT_TRUE(rs.ok()) << rs.message;
  EXPECT_EQ(rs.body, "<result>200</result><token>t-abc</token>");
  // Counted before the refused attempt below, so only the successful post is in the record.
  ASSERT_EQ(peer.Https()->Requests().size(), 1u);
  EXPECT_TRUE(peer.Https()->Requests()[0].tls);

  // Without the authority the system's store does not know the peer.
  rq.ca_file.clear();
  rs = Transfer(rq);
  // The handshake fails, so no HTTP status ever arrives and it stays 0.
  EXPECT_EQ(rs.error, HttpError::kSend) << rs.message;
  EXPECT_EQ(rs.status, 0);

  // Plain HTTP still answers on its own port.
  EXPECT_EQ(Get("http://" + address + ":43212/pcphone/gwIPInfo.jsp").status, 200);
}

TEST(WebPeer, HttpsRefusesACertificateForAnotherAddress) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string address = PerProcessLoopback(3);
  // The certificate names the salt 4 address while the listener uses salt 3. The client is given
  // the right authority, so the name is the only thing left to refuse.
  auto cert = MakeTestCertificate(dir.path(), PerProcessLoopback(4));
  ASSERT_TRUE(cert);
  // Port 0 takes a free port, so the URL must be built after Start.
  WebListener listener(address, 0, {cert->cert_file, cert->key_file});
  ASSERT_TRUE(listener.Start());
  Response rs = Get(listener.BaseUrl() + "/", cert->ca_file);
  EXPECT_EQ(rs.error, HttpError::kSend) << rs.message;
  // The client gave up during the handshake, before it sent a request.
  EXPECT_TRUE(listener.Requests().empty());
}

// Construction goes through even with missing files; Start is where the failure shows.
TEST(WebListener, RefusesUnusableTlsFiles) {
  WebListener listener(PerProcessLoopback(5), 0, {"/nonexistent/cert.pem", "/nonexistent/key"});
  EXPECT_FALSE(listener.Start());
}

}  // namespace
}  // namespace sim
