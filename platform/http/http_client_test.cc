#include "platform/http/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace plat::http {
namespace {

// An httplib server on 127.0.0.1 with an ephemeral port; routes are added
// before Start().
class LocalServer {
 public:
  // The thread uses server_, so it has to end before the members go. Without a successful Start
  // there is no thread and nothing to stop.
  ~LocalServer() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  httplib::Server& routes() { return server_; }
  // Returns void because ASSERT_GT needs that. The port is bound before the thread starts, and the
  // wait makes sure the server is running when the test sends its first request.
  void Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A one-connection TCP peer that reads the request head, answers with the
// given bytes (none: closes at once) and, when told to, then waits for the
// client to hang up. It speaks no HTTP itself, so tests can give broken
// answers.
class RawPeer {
 public:
  RawPeer(std::string reply, bool wait_for_hangup) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is still 0 here, so the system picks a free port and getsockname reads it back into
    // a. On failure no thread is started, which Finish allows for.
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listen_fd_, 1) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "raw peer cannot listen";
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, reply = std::move(reply), wait_for_hangup] {
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      char buf[4096];
      // The head may arrive in several pieces, so reading goes on until the blank line that ends
      // it, or until the client hangs up.
      while (head_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head_.append(buf, static_cast<size_t>(n));
      }
      // MSG_NOSIGNAL keeps a client that has already gone from killing the test process with
      // SIGPIPE.
      if (!reply.empty()) (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (wait_for_hangup) {
        // Holds the connection open and discards input until the client closes, so the client has
        // to end the transfer by its own time-out or by the announced length.
        while (recv(fd, buf, sizeof buf, 0) > 0) {
        }
      }
      close(fd);
    });
  }
  ~RawPeer() { Finish(); }
  int port() const { return port_; }
  // Ends the peer and returns the request head it read.
  std::string Finish() {
    if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);  // wakes a pending accept
    // The thread fills head_ without a lock, so the join has to come before head_ is read, and
    // before the descriptor that accept uses is closed.
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    // Marks the socket as closed, so the destructor can call Finish again after a test already
    // has.
    listen_fd_ = -1;
    return head_;
  }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string head_;
};

// A port on 127.0.0.1 that nobody listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Hands a copy of the last request from the server's thread to the test. last is empty until a
// handler has called Keep, and each new request replaces it.
struct Seen {
  std::mutex mu;
  std::optional<httplib::Request> last;
  void Keep(const httplib::Request& r) {
    std::lock_guard<std::mutex> lock(mu);
    last = r;
  }
};

TEST(Transfer, GetSendsTheRequestedHeaders) {
  LocalServer server;
  Seen seen;
  server.routes().Get("/info", [&](const httplib::Request& req, httplib::Response& res) {
    seen.Keep(req);
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  server.Start();

  Request rq;
  rq.url = server.Url("/info");
  rq.user_agent = "TESTAGENT";
  rq.accept = "*/*";
  rq.bypass_cache = true;
  rq.keep_alive = true;
  rq.headers = {"Range: bytes=0-"};
  Response rs = Transfer(rq);
  ASSERT_TRUE(rs.ok()) << rs.message;
  EXPECT_EQ(rs.status, 404);  // a status is an answer, not a transfer failure
  EXPECT_EQ(rs.body, "not here");

  ASSERT_TRUE(seen.last);
  const httplib::Request& got = *seen.last;
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.get_header_value("User-Agent"), "TESTAGENT");
  EXPECT_EQ(got.get_header_value("Accept"), "*/*");
  EXPECT_EQ(got.get_header_value("Cache-Control"), "no-cache");
  EXPECT_EQ(got.get_header_value("Pragma"), "no-cache");
  EXPECT_EQ(got.get_header_value("Connection"), "Keep-Alive");
  EXPECT_EQ(got.get_header_value("Range"), "bytes=0-");

  // Without the flags none of the optional lines is sent.
  rq = Request{};
  rq.url = server.Url("/info");
  ASSERT_TRUE(Transfer(rq).ok());
  EXPECT_FALSE(seen.last->has_header("User-Agent"));
  EXPECT_FALSE(seen.last->has_header("Pragma"));
  EXPECT_FALSE(seen.last->has_header("Cache-Control"));
}

TEST(Transfer, PostSendsFormFieldsOrARawBody) {
  LocalServer server;
  Seen seen;
  server.routes().Post("/login", [&](const httplib::Request& req, httplib::Response& res) {
    seen.Keep(req);
    res.set_content("<result>200</result>", "text/plain");
  });
  server.Start();

  Request rq;
  rq.method = Method::kPost;
  rq.url = server.Url("/login");
  // The & inside the value has to arrive as %26, or the server would read it as the start of
  // another field.
  rq.form = {{"type", "0"}, {"id", "a&b"}};
  Response rs = Transfer(rq);
  ASSERT_TRUE(rs.ok()) << rs.message;
  EXPECT_EQ(rs.body, "<result>200</result>");
  ASSERT_TRUE(seen.last);
  EXPECT_EQ(seen.last->body, "type=0&id=a%26b");
  EXPECT_EQ(seen.last->get_header_value("Content-Type"), "application/x-www-form-urlencoded");

  // The form has to be emptied because it takes precedence over body. The escapes in the raw body
  // must arrive untouched, neither decoded to AB nor encoded a second time.
  rq.form.clear();
  rq.body = "type=0&id=x&pw=%41%42";
  ASSERT_TRUE(Transfer(rq).ok());
  EXPECT_EQ(seen.last->body, "type=0&id=x&pw=%41%42");
}

TEST(Transfer, SinkOfSuccessOnlyTakesNoOtherBody) {
  // A 404 with a body: the sink sees none of it.
  RawPeer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", true);
  std::string got;
  Request rq;
  rq.sink = [&](std::string_view piece) {
    got.append(piece);
    return true;
  };
  rq.sink_success_only = true;
  rq.url = "http://127.0.0.1:" + std::to_string(missing.port()) + "/x";
  Response rs = Transfer(rq);
  // Dropping the body must not look like a refused write, so the transfer still succeeds with its
  // 404.
  EXPECT_TRUE(rs.ok()) << rs.message;
  EXPECT_EQ(404, rs.status);
  EXPECT_EQ("", got);
  EXPECT_EQ(0u, rs.body_bytes);
}

TEST(Transfer, BodyCapEndsTheTransferWithoutFailing) {
  LocalServer server;
  const std::string big(300000, 'x');
  server.routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "text/plain");
  });
  server.Start();

  // The cases surround the body's 300000 bytes. A cap of exactly that size cuts nothing, so
  // truncated stays false; 1024 and 1 cut it short, and 0 means no cap.
  struct Case {
    size_t cap;
    size_t expect_bytes;
    bool truncated;
  } cases[] = {{1024, 1024, true},
               {1, 1, true},
               {big.size(), big.size(), false},
               {big.size() + 1, big.size(), false},
               {0, big.size(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    Request rq;
    rq.url = server.Url("/big");
    rq.max_body_bytes = c.cap;
    Response rs = Transfer(rq);
    ASSERT_TRUE(rs.ok()) << rs.message;
    EXPECT_EQ(rs.status, 200);
    EXPECT_EQ(rs.body.size(), c.expect_bytes);
    EXPECT_EQ(rs.body_bytes, c.expect_bytes);
    EXPECT_EQ(rs.truncated, c.truncated);
  }
}

TEST(Transfer, SinkReceivesTheBodyAndCanRefuseIt) {
  LocalServer server;
  std::string payload;
  // Since 7 and 256 share no factor, the bytes run through all 256 values, zero and line breaks
  // included, which shows that the body is not treated as text.
  for (int i = 0; i < 50000; ++i) payload += static_cast<char>(i * 7);
  server.routes().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/octet-stream");
  });
  server.Start();

  std::string streamed;
  Request rq;
  rq.url = server.Url("/file");
  rq.sink = [&](std::string_view piece) {
    streamed.append(piece);
    return true;
  };
  Response rs = Transfer(rq);
  ASSERT_TRUE(rs.ok()) << rs.message;
  EXPECT_TRUE(rs.body.empty());
  EXPECT_EQ(streamed, payload);

  // Refuses the very first piece. The status line came before it, so status is still 200.
  rq.sink = [](std::string_view) { return false; };
  rs = Transfer(rq);
  EXPECT_EQ(rs.error, HttpError::kWrite);
  EXPECT_EQ(rs.status, 200);
}

TEST(Transfer, ProgressReportsTheAnnouncedAndReceivedBytes) {
  LocalServer server;
  const std::string payload(200000, 'p');
  server.routes().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/octet-stream");
  });
  server.Start();

  std::uint64_t last_expected = 0, last_received = 0, calls = 0;
  bool went_back = false;
  Request rq;
  rq.url = server.Url("/file");
  rq.progress = [&](std::uint64_t expected, std::uint64_t received) {
    // Remembers a single step backwards even when later counts rise again.
    went_back |= received < last_received;
    last_expected = expected;
    last_received = received;
    ++calls;
  };
  Response rs = Transfer(rq);
  ASSERT_TRUE(rs.ok()) << rs.message;
  EXPECT_GT(calls, 0u);
  EXPECT_FALSE(went_back);
  // Only the last report is compared, because the announced size can still be 0 in earlier ones.
  EXPECT_EQ(last_expected, payload.size());
  EXPECT_EQ(last_received, payload.size());
}

TEST(Transfer, StallTimeoutEndsATransferThatStopsSendingBytes) {
  // Announces 1000 bytes, sends 10, then keeps the connection open.
  RawPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789", true);
  Request rq;
  rq.url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/";
  rq.stall_timeout_ms = 1000;
  // With the total time-out off, the stall watch is what ends this transfer. The status and the
  // ten bytes that did arrive are kept.
  rq.total_timeout_ms = 0;
  Response rs = Transfer(rq);
  EXPECT_EQ(rs.error, HttpError::kReceive);
  EXPECT_EQ(rs.status, 200);
  EXPECT_EQ(rs.body, "0123456789");
}

TEST(Transfer, FailuresHaveDistinctClasses) {
  // The first three peers get the request but send no valid status line, hence kNoStatus and
  // status 0. The last one sends its status and 10 of 100 announced bytes, hence kReceive with
  // 200.
  struct Case {
    const char* name;
    std::string reply;  // empty: close without answering
    bool wait_for_hangup;
    HttpError expect;
    long status;
  } cases[] = {
      {"closed without answer", "", false, HttpError::kNoStatus, 0},
      {"silent until the time-out", "", true, HttpError::kNoStatus, 0},
      {"garbage status line", "SSH-2.0-nothing here\r\n\r\n", false, HttpError::kNoStatus, 0},
      {"body broken off", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", false,
       HttpError::kReceive, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(c.reply, c.wait_for_hangup);
    Request rq;
    rq.url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/x";
    rq.total_timeout_ms = 300;
    Response rs = Transfer(rq);
    EXPECT_EQ(rs.error, c.expect) << HttpErrorName(rs.error) << ": " << rs.message;
    EXPECT_EQ(rs.status, c.status);
    // Shows that the request did reach the peer, which is what separates these classes from kSend.
    EXPECT_NE(peer.Finish().find("GET /x HTTP/1.1"), std::string::npos);
  }

  Request rq;
  // The connection is refused, so no byte of a request goes out and the class is kSend.
  rq.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
  EXPECT_EQ(Transfer(rq).error, HttpError::kSend);

  for (const char* url : {"127.0.0.1/x", "ftp://127.0.0.1/x", "http://", "file:///etc/passwd"}) {
    rq.url = url;
    EXPECT_EQ(Transfer(rq).error, HttpError::kBadUrl) << url;
  }

  // The address itself is valid; kBadRequest shows that the line break was found before a
  // connection was tried.
  rq.url = "http://127.0.0.1:1/x";
  rq.headers = {"X-A: b\r\nX-Injected: c"};
  EXPECT_EQ(Transfer(rq).error, HttpError::kBadRequest);
  // Cleared so that the agent alone causes the next refusal.
  rq.headers.clear();
  rq.user_agent = "agent\n";
  EXPECT_EQ(Transfer(rq).error, HttpError::kBadRequest);
}

// Restores one environment variable when the test ends.
class EnvVar {
 public:
  // The old value is copied, because setenv may invalidate what getenv returned. Only the pointer
  // to the name is kept, so the name has to outlive the object; a null value unsets the variable
  // for the test.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    // A variable that was not set before is removed again rather than left empty.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Transfer, HonoursTheProxyFromTheEnvironment) {
  RawPeer proxy("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nGW_IP=1.2.3", false);
  EnvVar http_proxy("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
  // Both spellings are cleared, as either could exempt the host from the proxy.
  EnvVar no_proxy("no_proxy", nullptr);
  EnvVar no_proxy_upper("NO_PROXY", nullptr);

  Request rq;
  rq.url = "http://192.0.2.7:43212/pcphone/gwIPInfo.jsp";  // reachable only through the proxy
  Response rs = Transfer(rq);
  ASSERT_TRUE(rs.ok()) << rs.message;
  EXPECT_EQ(rs.body, "GW_IP=1.2.3");
  // A client talking to a proxy puts the whole address in the request line. rfind with position 0
  // matches at the very start of the head only.
  EXPECT_EQ(proxy.Finish().rfind("GET http://192.0.2.7:43212/pcphone/gwIPInfo.jsp HTTP/1.1", 0),
            0u);
}

TEST(Transfer, ConcurrentCallsShareNothing) {
  LocalServer server;
  server.routes().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.matches[1].str(), "text/plain");
  });
  server.Start();

  std::vector<std::thread> threads;
  // Each thread writes its own element, so the counters need no lock.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it; what is captured by reference
    // lives until the threads are joined.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Gives each of the 40 requests its own number, such as 304 for t = 3 and i = 4, so an
        // answer that reached the wrong call would show.
        const std::string n = std::to_string(t * 100 + i);
        Request rq;
        rq.url = server.Url("/n/" + n);
        Response rs = Transfer(rq);
        if (!rs.ok() || rs.body != n) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace plat::http
