// One HTTP or HTTPS listener of a peer, with scripted routes and a record of
// every request it received.
//
// Ownership: the listener owns its server and the one thread that accepts
// (the server's own worker pool answers requests). Stop(), or the destructor,
// stops accepting and waits for both; a stopped listener may not be restarted.
//
// Threads: Route() only before Start(), from the owning thread. Handlers run
// on the server's worker threads, several at once; what they share must be
// locked by whoever writes them. Requests() and ClearRequests() may be called
// from any thread. A request is recorded before its handler runs, so when a
// client has its answer the request is already in the record.
//
// Routes are tried in the order they were added; a pattern is a regular
// expression that must match the whole path (without the query). A request
// that matches no route is recorded and answered with 404.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace sim {

struct WebRequest {
  std::string method;
  std::string path;                                          // decoded, without the query
  std::string target;                                        // as sent on the request line
  std::vector<std::pair<std::string, std::string>> headers;  // sorted by name
  std::vector<std::pair<std::string, std::string>> params;   // query and form fields
  std::string body;
  std::string remote_address;
  bool tls = false;

  // The first header of that name (case-insensitive), or "".
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  std::string Param(const std::string& name) const;
};

struct WebAnswer {
  int status = 200;
  std::string content_type = "text/html";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Faults of the body, for clients that must survive them. With cut_body,
  // the answer announces the whole body's length but only its first
  // cut_after bytes go out; then the connection is closed, or with stall
  // held open without another byte until the client gives up or the
  // listener stops.
  bool cut_body = false;
  std::size_t cut_after = 0;
  bool stall = false;
};

using WebHandler = std::function<WebAnswer(const WebRequest&)>;

// The PEM files an HTTPS listener presents.
struct TlsFiles {
  std::string cert_file;
  std::string key_file;
};

class WebListener {
 public:
  // Port 0 takes an ephemeral port (see port() after Start()).
  WebListener(std::string address, int port);
  WebListener(std::string address, int port, TlsFiles tls);
  ~WebListener();
  WebListener(const WebListener&) = delete;
  WebListener& operator=(const WebListener&) = delete;

  void Route(std::string method, std::string path_pattern, WebHandler handler);
  // Called on a worker thread with every request as it is recorded; before
  // Start().
  void SetObserver(std::function<void(const WebRequest&)> observer);

  // Binds and starts serving. False when the address cannot be bound or the
  // TLS files cannot be used.
  bool Start();
  void Stop();

  const std::string& address() const { return address_; }
  int port() const { return port_; }
  bool tls() const { return tls_; }
  // "http://address:port" or "https://..."
  std::string BaseUrl() const;

  std::vector<WebRequest> Requests() const;
  void ClearRequests();

 private:
  struct RouteEntry {
    std::string method;
    std::string pattern;
    WebHandler handler;
  };

  void Record(const WebRequest& request);
  void ToHttplib(const WebAnswer& answer, httplib::Response& res);
  // A stalled answer's wait: until the client left or Stop() began.
  void HoldStalled(const std::function<bool()>& clientGone);

  std::string address_;
  int port_;
  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  std::vector<RouteEntry> routes_;
  std::function<void(const WebRequest&)> observer_;
  std::thread thread_;
  bool started_ = false;
  mutable std::mutex mu_;
  std::vector<WebRequest> requests_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;  // under mu_
};

}  // namespace sim
