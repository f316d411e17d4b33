/*
 * Puts the gateway-address lookup in front of one HTTP listener and an optional HTTPS one. The
 * scripted status and body are read under mu_ for each request, so a change shows in the next
 * answer.
 */
#include "sim/web/web_peer.h"

namespace sim {

WebPeer::WebPeer(std::string address, int http_port) : http_(std::move(address), http_port) {
  ResetLookupAnswer();
  // Added in the constructor, so it precedes any route a caller adds through Http().
  http_.Route("GET", kLookupPath, [this](const WebRequest&) { return LookupAnswer(); });
}

WebPeer::~WebPeer() { Stop(); }

void WebPeer::EnableHttps(const TlsFiles& tls, int https_port) {
  https_ = std::make_unique<WebListener>(http_.address(), https_port, tls);
}

bool WebPeer::Start() {
  if (!http_.Start()) return false;
  if (https_ && !https_->Start()) {
    http_.Stop();
    return false;
  }
  return true;
}

void WebPeer::Stop() {
  if (https_) https_->Stop();
  http_.Stop();
}

void WebPeer::SetLookupAnswer(int status, std::string body) {
  // One lock for both values, so no answer pairs a new status with an old body.
  std::lock_guard<std::mutex> lock(mu_);
  lookup_status_ = status;
  lookup_body_ = std::move(body);
}

void WebPeer::ResetLookupAnswer() { SetLookupAnswer(200, "GW_IP=" + http_.address() + "\n"); }

WebAnswer WebPeer::LookupAnswer() const {
  std::lock_guard<std::mutex> lock(mu_);
  WebAnswer a;
  a.status = lookup_status_;
  a.body = lookup_body_;
  return a;
}

}  // namespace sim
