/*
 * Runs a cpp-httplib server behind scripted routes. Start registers the routes, binds, and serves
 * on a thread of its own; for each request a worker copies it into a WebRequest, records it, tells
 * the observer, runs the handler and translates the answer back. The lock mu_ guards the record
 * and the stopping flag, while routes and observer need none because they are fixed once Start has
 * been called. Stop first wakes workers that hold stalled answers, since joining the server thread
 * waits for them.
 */
#include "sim/web/web_listener.h"

#include <httplib.h>
#include <strings.h>
#include <sys/socket.h>

#include <chrono>

namespace sim {
namespace {

// Everything is copied, because the record outlives httplib's request. Repeated header or field
// names stay as separate pairs.
WebRequest FromHttplib(const httplib::Request& req, bool tls) {
  WebRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  r.headers.assign(req.headers.begin(), req.headers.end());
  r.params.assign(req.params.begin(), req.params.end());
  r.body = req.body;
  r.remote_address = req.remote_addr;
  r.tls = tls;
  return r;
}

}  // namespace

void WebListener::ToHttplib(const WebAnswer& answer, httplib::Response& res) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  if (!answer.cut_body) {
    res.set_content(answer.body, answer.content_type);
    return;
  }
  // The whole length is announced; the provider gives up after the cut.
  auto body = std::make_shared<std::string>(answer.body);
  // A cut_after beyond the end sends the whole body, and then neither the cut nor the stall
  // happens.
  const std::size_t cut = std::min(answer.cut_after, body->size());
  const bool stall = answer.stall;
  res.set_content_provider(
      body->size(), answer.content_type,
      [this, body, cut, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // httplib calls again with the offset reached so far. With 10 bytes and a cut at 4, the
        // first call writes 4 and the second, at offset 4, falls through to the stall or the
        // close.
        if (offset < cut) return sink.write(body->data() + offset, cut - offset);
        if (stall) HoldStalled([&sink] { return !sink.is_writable(); });
        return false;  // closes the connection short of the announced length
      });
}

void WebListener::HoldStalled(const std::function<bool()>& clientGone) {
  std::unique_lock<std::mutex> lock(mu_);
  // Bounded, so that a client that never reads cannot hold a worker forever.
  for (int i = 0; i < 600 && !stopping_; ++i) {
    if (stopping_cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; }))
      break;
    // The lock is released while the socket is checked, so that other workers can record requests
    // and Stop can set its flag.
    lock.unlock();
    const bool gone = clientGone();
    lock.lock();
    if (gone) break;
  }
}

namespace {

// SO_REUSEADDR only: a second listener on the same address and port must fail
// to bind rather than share the port (httplib's default is SO_REUSEPORT).
void ListenerSocketOptions(int sock) {
  // On Linux this also lets the port be bound again while old connections are still in TIME_WAIT.
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

// An absent header and an empty one both give ""; HasHeader tells them apart.
std::string WebRequest::Header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  }
  return {};
}

bool WebRequest::HasHeader(const std::string& name) const {
  for (const auto& h : headers) {
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

// Unlike header names, field names are compared exactly. The first of repeated fields wins.
std::string WebRequest::Param(const std::string& name) const {
  for (const auto& [n, v] : params) {
    if (n == name) return v;
  }
  return {};
}

WebListener::WebListener(std::string address, int port)
    : address_(std::move(address)),
      port_(port),
      tls_(false),
      server_(std::make_unique<httplib::Server>()) {}

// The files are loaded during construction. A failure is not reported here but makes Start return
// false through is_valid.
WebListener::WebListener(std::string address, int port, TlsFiles tls)
    : address_(std::move(address)),
      port_(port),
      tls_(true),
      server_(std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str())) {}

WebListener::~WebListener() { Stop(); }

void WebListener::Route(std::string method, std::string path_pattern, WebHandler handler) {
  if (started_) return;  // the server's route table is fixed once it serves
  routes_.push_back({std::move(method), std::move(path_pattern), std::move(handler)});
}

void WebListener::SetObserver(std::function<void(const WebRequest&)> observer) {
  if (!started_) observer_ = std::move(observer);
}

void WebListener::Record(const WebRequest& request) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(request);
  }
  // Called outside the lock, so an observer may itself call Requests(). Several workers can be in
  // it at once.
  if (observer_) observer_(request);
}

bool WebListener::Start() {
  if (started_) return false;
  // Set before anything can fail, so a failed start cannot be tried again on the same listener.
  started_ = true;
  if (!server_->is_valid()) return false;

  using Register =
      httplib::Server& (httplib::Server::*)(const std::string&, httplib::Server::Handler);
  // The Register type picks the overload that takes a plain handler. HEAD has no entry because
  // httplib serves it from the GET routes.
  static const std::pair<const char*, Register> kMethods[] = {
      {"GET", &httplib::Server::Get},     {"POST", &httplib::Server::Post},
      {"PUT", &httplib::Server::Put},     {"DELETE", &httplib::Server::Delete},
      {"PATCH", &httplib::Server::Patch}, {"OPTIONS", &httplib::Server::Options},
  };
  auto find = [](const std::string& method) -> Register {
    for (const auto& [name, reg] : kMethods) {
      if (method == name) return reg;
    }
    return nullptr;
  };

  for (const RouteEntry& route : routes_) {
    Register reg = find(route.method);
    // Method names must match the table exactly: "get" makes the start fail.
    if (reg == nullptr) return false;
    WebHandler handler = route.handler;
    (server_.get()->*reg)(route.pattern,
                          [this, handler](const httplib::Request& req, httplib::Response& res) {
                            WebRequest r = FromHttplib(req, tls_);
                            Record(r);
                            ToHttplib(handler(r), res);
                          });
  }
  // httplib takes the first pattern that matches, so these catch-alls must be added after the
  // scripted routes, or they would swallow every request.
  for (const auto& [name, reg] : kMethods) {
    (server_.get()->*reg)(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Record(FromHttplib(req, tls_));
      res.status = 404;
      res.set_content("not found", "text/plain");
    });
  }

  // Has to precede the bind, as the options are applied when the socket is created.
  server_->set_socket_options(&ListenerSocketOptions);
  // An idle kept-alive connection occupies a worker, and Stop waits for workers; one second keeps
  // that wait short.
  server_->set_keep_alive_timeout(1);
  if (port_ == 0) {
    // The port actually taken replaces 0, so port() and BaseUrl() are right after Start.
    port_ = server_->bind_to_any_port(address_);
    if (port_ <= 0) return false;
  } else if (!server_->bind_to_port(address_, port_)) {
    return false;
  }

  // Set when listening returns, so that the wait below also ends if the server quits before it was
  // seen running.
  auto done = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([server = server_.get(), done] {
    server->listen_after_bind();
    *done = true;
  });
  // stop() only takes effect once the server runs, so wait for that here.
  while (!server_->is_running() && !*done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return server_->is_running();
}

void WebListener::Stop() {
  // Covers a listener that never got as far as its thread and a second Stop, such as the
  // destructor's.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Changed under the lock, so a stalled worker cannot miss it between testing the flag and
    // going to sleep.
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  thread_.join();
}

std::string WebListener::BaseUrl() const {
  return std::string(tls_ ? "https://" : "http://") + address_ + ":" + std::to_string(port_);
}

std::vector<WebRequest> WebListener::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void WebListener::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

}  // namespace sim
