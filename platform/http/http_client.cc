// SystemTransfer on libcurl (the easy interface, synchronous on the calling
// thread); the checks before it and the failure names are in
// http_client_common.cc.
#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/http/http_client_common.h"
#include "platform/http/url.h"

namespace plat::http {
namespace {

// The result of the one set-up call stays in ok, so a failure is remembered: it is not retried,
// and later transfers fail with kInit as well.
bool GlobalInit() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State shared with the write callback for one transfer.
struct Receiver {
  const Request* request = nullptr;
  Response* response = nullptr;
  CURL* handle = nullptr;
  // libcurl reports a short write as CURLE_WRITE_ERROR whatever the cause. These three flags keep
  // the cause, and Classify reads them afterwards.
  bool capped = false;
  bool sink_refused = false;
  bool too_large = false;

  // Takes one piece from libcurl: cuts it to max_body_bytes, drops it when the sink wants success
  // bodies only, then hands it to the sink or appends it to the body. Returning size continues the
  // transfer; a smaller number ends it.
  size_t Take(const char* data, size_t size) {
    size_t take = size;
    if (request->max_body_bytes != 0) {
      // body_bytes grows by at most room, so the subtraction cannot wrap. With a cap of 1024 and a
      // first piece of 16000 bytes, 1024 are taken and capped is set. A body that ends exactly at
      // the cap leaves capped false.
      size_t room = request->max_body_bytes - response->body_bytes;
      if (take > room) {
        take = room;
        capped = true;
      }
    }
    if (take > 0 && request->sink && request->sink_success_only) {
      // The status is asked of the handle while the transfer runs, because response->status is
      // filled in after curl_easy_perform. Returning the full size lets libcurl read on, and
      // body_bytes does not count the dropped bytes.
      long status = 0;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200 || status > 299) return size;  // dropped, not delivered
    }
    if (take > 0) {
      if (request->sink) {
        if (!request->sink(std::string_view(data, take))) {
          sink_refused = true;
          return 0;
        }
      } else {
        // Checked before the append, so the body holds at most kMaxCollectedBody bytes; exactly
        // that many still pass. A sink has no such limit.
        if (response->body.size() + take > kMaxCollectedBody) {
          too_large = true;
          return 0;
        }
        response->body.append(data, take);
      }
      response->body_bytes += take;
    }
    if (capped) response->truncated = true;
    return take;  // less than size ends the transfer
  }
};

// Progress reports and the stall watch of one transfer.
struct Watch {
  const Request* request = nullptr;
  // -1 differs from every real count, so the first callback restarts the stall clock.
  curl_off_t last_received = -1;
  std::chrono::steady_clock::time_point last_change;
  bool stalled = false;
};

// Called by libcurl during the transfer. A non-zero return makes curl_easy_perform fail, and
// Classify then picks the class by how far the transfer had come, for a cancelled one as for a
// stalled one.
int OnProgress(void* user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
  Watch* w = static_cast<Watch*>(user);
  if (w->request->progress) {
    w->request->progress(static_cast<std::uint64_t>(expected < 0 ? 0 : expected),
                         static_cast<std::uint64_t>(received < 0 ? 0 : received));
  }
  if (w->request->cancelled && w->request->cancelled()) return 1;  // ends the transfer
  const auto now = std::chrono::steady_clock::now();
  if (received != w->last_received) {
    w->last_received = received;
    w->last_change = now;
  } else if (w->request->stall_timeout_ms > 0 &&
             now - w->last_change >= std::chrono::milliseconds(w->request->stall_timeout_ms)) {
    w->stalled = true;
    return 1;  // ends the transfer
  }
  return 0;
}

size_t OnWrite(char* data, size_t one, size_t count, void* user) {
  return static_cast<Receiver*>(user)->Take(data, one * count);
}

HttpError Classify(CURLcode rc, const Receiver& rx, long status, long request_size) {
  if (rc == CURLE_OK) return HttpError::kOk;
  if (rc == CURLE_WRITE_ERROR) {
    // The two refusals go before capped, because a piece cut to max_body_bytes can still be
    // refused by the sink. Both flags are then set, and the result has to be kWrite, not success.
    if (rx.sink_refused) return HttpError::kWrite;
    if (rx.too_large) return HttpError::kTooLarge;
    if (rx.capped) return HttpError::kOk;
  }
  if (rc == CURLE_FAILED_INIT || rc == CURLE_OUT_OF_MEMORY) return HttpError::kInit;
  // A status line arrived, so the failure concerns the rest of the answer.
  if (status != 0) return HttpError::kReceive;
  // After the request went out these codes describe the answer (an HTTP/0.9
  // reply, say), not the address.
  if (request_size == 0 && (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL)) {
    return HttpError::kBadUrl;
  }
  if (rc == CURLE_GOT_NOTHING || rc == CURLE_WEIRD_SERVER_REPLY) return HttpError::kNoStatus;
  // A time-out or broken connection after the request went out means the peer
  // never answered; before that, the request was never delivered.
  return request_size > 0 ? HttpError::kNoStatus : HttpError::kSend;
}

}  // namespace

Response SystemTransfer(const Request& request, const UrlParts& /*parts*/) {
  Response response;
  auto fail = [&](HttpError e, int detail, const char* message) {
    response.error = e;
    response.detail = detail;
    response.message = message;
    return response;
  };

  if (!GlobalInit()) return fail(HttpError::kInit, CURLE_FAILED_INIT, "libcurl set-up failed");
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail(HttpError::kInit, CURLE_FAILED_INIT, "no libcurl handle");
  CURL* h = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    // Appending to a list that is not empty returns the same head, so the pointer is released
    // first; reset alone would free the list it is about to hold. When the append fails, the old
    // list keeps its owner.
    headers.release();
    headers.reset(next);
    return true;
  };
  bool headers_ok = true;
  if (!request.accept.empty()) headers_ok &= add_header("Accept: " + request.accept);
  if (request.bypass_cache) {
    headers_ok &= add_header("Cache-Control: no-cache");
    headers_ok &= add_header("Pragma: no-cache");
  }
  if (request.keep_alive) headers_ok &= add_header("Connection: Keep-Alive");
  for (const auto& line : request.headers) headers_ok &= add_header(line);
  if (!headers_ok) return fail(HttpError::kInit, CURLE_OUT_OF_MEMORY, "no memory for headers");

  std::string post_body;
  if (request.method == Method::kPost) {
    // Form fields win over body. libcurl keeps only a pointer to these bytes, so post_body has to
    // live until the transfer is over.
    post_body = request.form.empty() ? request.body : EncodeForm(request.form);
    if (!add_header("Content-Type: " + request.content_type)) {
      return fail(HttpError::kInit, CURLE_OUT_OF_MEMORY, "no memory for headers");
    }
  }

  Receiver rx{&request, &response, h};
  char error_text[CURL_ERROR_SIZE] = {};

  CURLcode set = CURLE_OK;
  // Keeps the first failure and skips the options after it, so one check at the end covers them
  // all. The value goes on to a variadic function, hence the L suffixes: its type must be the one
  // the option expects.
  auto opt = [&](CURLoption o, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(h, o, value);
  };
  opt(CURLOPT_URL, request.url.c_str());
  opt(CURLOPT_PROTOCOLS_STR, "http,https");
  opt(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  opt(CURLOPT_NOSIGNAL, 1L);
  opt(CURLOPT_ERRORBUFFER, error_text);
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) opt(CURLOPT_CAINFO, request.ca_file.c_str());
  if (!request.user_agent.empty()) opt(CURLOPT_USERAGENT, request.user_agent.c_str());
  if (headers) opt(CURLOPT_HTTPHEADER, headers.get());
  if (request.connect_timeout_ms > 0) opt(CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
  if (request.total_timeout_ms > 0) opt(CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
  if (request.follow_redirects) {
    opt(CURLOPT_FOLLOWLOCATION, 1L);
    opt(CURLOPT_MAXREDIRS, 5L);
  }
  Watch watch{&request, -1, std::chrono::steady_clock::now(), false};
  // libcurl leaves the progress callback off unless CURLOPT_NOPROGRESS is cleared, so a request
  // that needs none of the three goes without it.
  if (request.progress || request.stall_timeout_ms > 0 || request.cancelled) {
    opt(CURLOPT_XFERINFOFUNCTION, &OnProgress);
    opt(CURLOPT_XFERINFODATA, static_cast<void*>(&watch));
    opt(CURLOPT_NOPROGRESS, 0L);
  }
  opt(CURLOPT_WRITEFUNCTION, &OnWrite);
  opt(CURLOPT_WRITEDATA, static_cast<void*>(&rx));
  if (request.method == Method::kPost) {
    opt(CURLOPT_POST, 1L);
    opt(CURLOPT_POSTFIELDS, post_body.data());
    // The explicit size lets a body with zero bytes in it go out whole.
    opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body.size()));
  } else {
    opt(CURLOPT_HTTPGET, 1L);
  }
  if (set != CURLE_OK) return fail(HttpError::kInit, set, curl_easy_strerror(set));

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  long request_size = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_size);
  response.status = status;
  response.error = Classify(rc, rx, status, request_size);
  if (response.error != HttpError::kOk) {
    response.detail = rc;
    // The stall text comes first because libcurl itself only knows that a callback ended the
    // transfer. error_text starts out zeroed, so an empty one means libcurl wrote no details.
    response.message = watch.stalled           ? "no data for the stall time-out"
                       : error_text[0] != '\0' ? error_text
                                               : curl_easy_strerror(rc);
  }
  return response;
}

}  // namespace plat::http
