// The preview's save is the preview entry's alone: asked for while no
// preview answer is being raised (a late or replayed callback, another
// thread), it is refused without a download and without a file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "features/feature_api.h"
#include "features/voice_errors.h"
#include "features/voice_message.h"
#include "session/fixtures/null_session_callbacks.h"
#include "session/zav_adi_session.h"
#include "sim/web/loopback.h"

namespace vonaril {
namespace {

using NoSessionEvents = fixtures::NullSessionCallbacks;

class CountingEvents : public IFeatureEvents {
 public:
  void Raise(const FeatureEvent&) override { ++raised; }
  int raised = 0;
};

TEST(VoiceMessageSaveTest, ASaveOutsideThePreviewBeingRaisedIsRefused) {
  // A file server that would see any download.
  const std::string address = sim::PerProcessLoopback(15);
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const std::string url =
      "http://" + address + ":" + std::to_string(ntohs(sa.sin_port)) + "/voice/preview.g.711a";

  NoSessionEvents sessionEvents;
  SessionOptions o;
  o.readSettingsFile = false;
  o.debugSettingsPath = "/nonexistent/Vonaril_Debug.ini";
  CZavAdiSession engine(sessionEvents, std::move(o));
  CountingEvents events;
  FeatureServices services{engine, events, [](const std::string&, int, int) { return false; },
                           address};
  auto feature = MakeVoiceMessage(services);

  auto save = [&] {
    PrelistenResult r;
    EXPECT_TRUE(feature->SavePrelisten(url, r));
    return r;
  };
  PrelistenResult here = save();
  PrelistenResult other;
  std::thread([&] { other = save(); }).join();
  for (const PrelistenResult& r : {here, other}) {
    EXPECT_EQ(r.result, kDownloadFailed);
    EXPECT_EQ(r.detail, kDownloadWriteFailed);
    EXPECT_EQ(r.savedPath, "");
  }
  pollfd p{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "a download was attempted";
  EXPECT_EQ(events.raised, 0);
  feature->Stop();
  ::close(listener);
}

}  // namespace
}  // namespace vonaril
