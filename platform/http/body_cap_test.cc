// A body collected in memory stops at kMaxCollectedBody: a peer that sends
// more has its transfer aborted as too large, whatever it announced.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/http/http_client.h"

namespace plat::http {
namespace {

TEST(CollectedBodyCap, ACollectedBodyPastItsCapIsAborted) {
  const std::size_t kPiece = 64 * 1024;
  // The total is 67108864 + 4 * 65536 = 67371008 bytes, so the announced body passes the cap by
  // four pieces and the client has to break off before the end.
  const std::size_t kTotal = kMaxCollectedBody + 4 * kPiece;
  const std::string piece(kPiece, 'x');
  httplib::Server server;
  server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kTotal, "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               const std::size_t n = std::min(kPiece, kTotal - offset);
                               return sink.write(piece.data(), n);
                             });
  });
  // Binding ahead of the thread makes the port known before the address is built.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  Request rq;
  rq.url = "http://127.0.0.1:" + std::to_string(port) + "/big";
  rq.total_timeout_ms = 120000;  // hang guard only
  const Response rs = Transfer(rq);
  EXPECT_EQ(rs.error, HttpError::kTooLarge) << HttpErrorName(rs.error) << ": " << rs.message;
  EXPECT_EQ(rs.status, 200);
  // The piece that would pass the cap is refused whole and counted nowhere, so both sizes stay at
  // or below it.
  EXPECT_LE(rs.body_bytes, kMaxCollectedBody);
  EXPECT_LE(rs.body.size(), kMaxCollectedBody);

  // listen_after_bind returns once the server is stopped, so the join has to come second.
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace plat::http
