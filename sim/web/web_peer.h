// The operator's web host as the tests and the demo see it.
//
// An HTTP listener on a given address (port 43212 by default) that answers
// the gateway-address lookup, /pcphone/gwIPInfo.jsp, with a scripted status
// and body: by default 200 and "GW_IP=<the peer's own address>\n", so that a
// gateway peer on the same address is found. An optional HTTPS listener
// (port 8443 by default) serves routes of its own with the given certificate.
//
// Ownership and threads: the peer owns both listeners and through them their
// threads; Stop() or the destructor ends and waits for them. Http() and
// Https() are for adding routes before Start(), from the owning thread; the
// lookup answer may be changed from any thread at any time. Routes added to
// Http() are tried after the lookup route.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sim/web/web_listener.h"

namespace sim {

inline constexpr int kWebPeerHttpPort = 43212;
inline constexpr int kWebPeerHttpsPort = 8443;
inline constexpr const char* kLookupPath = "/pcphone/gwIPInfo.jsp";

class WebPeer {
 public:
  explicit WebPeer(std::string address, int http_port = kWebPeerHttpPort);
  ~WebPeer();
  WebPeer(const WebPeer&) = delete;
  WebPeer& operator=(const WebPeer&) = delete;

  // Adds the HTTPS listener; before Start().
  void EnableHttps(const TlsFiles& tls, int https_port = kWebPeerHttpsPort);

  WebListener& Http() { return http_; }
  WebListener* Https() { return https_.get(); }

  // Starts every listener; false (with none left running) when one fails.
  bool Start();
  void Stop();

  void SetLookupAnswer(int status, std::string body);
  // Back to 200 and "GW_IP=<address>\n".
  void ResetLookupAnswer();

  const std::string& address() const { return http_.address(); }

 private:
  WebAnswer LookupAnswer() const;

  WebListener http_;
  std::unique_ptr<WebListener> https_;
  mutable std::mutex mu_;
  int lookup_status_ = 200;
  std::string lookup_body_;
};

}  // namespace sim
