// core_probe: drives Vonaril's session engine and voice files against the
// gateway stand-in and prints what a host would see, so that the Linux build
// and the Windows build (under Wine) can be compared line by line
// (tests/wine/cases/core_*.case).
//
//   core_probe session ADDRESS LOGDIR  partner authentication, login, line
//                                      activation, a heartbeat and logout
//                                      against the stand-in on ADDRESS, with
//                                      the packet log written into LOGDIR
//   core_probe voice URL DIR           a voice file downloaded and converted
//                                      into DIR, and the refusals around it

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "features/voice_errors.h"
#include "features/voice_file.h"
#include "features/wav.h"
#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/program_args.h"
#include "protocol/packet_log.h"
#include "session/identity.h"
#include "session/zav_adi_session.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The events the session raises, each kind kept once it came.
class Events : public vonaril::ISessionCallbacks {
 public:
  bool Wait(const std::string& prefix, std::string* line) {
    std::unique_lock<std::mutex> lock(mu_);
    // A hang guard only: the stand-in answers at once.
    return cv_.wait_for(lock, 60s, [&] {
      for (const std::string& l : lines_) {
        if (l.rfind(prefix, 0) == 0) {
          *line = l;
          return true;
        }
      }
      return false;
    });
  }

  void Event_Login(const std::string&, int r, int s, const std::string& partner, const std::string&,
                   std::span<const vonaril::UserPosRow> phones) override {
    Put("Login " + std::to_string(r) + " " + std::to_string(s) + " partner " + partner +
        " phones " + std::to_string(phones.size()));
  }
  void Event_SetUsingPhone(const std::string&, int r, int s, const std::string& phone,
                           const std::string& price, int sms, int intl, int carrier,
                           int cid) override {
    Put("SetUsingPhone " + std::to_string(r) + " " + std::to_string(s) + " " + phone + " " + price +
        " " + std::to_string(sms) + " " + std::to_string(intl) + " " + std::to_string(carrier) +
        " " + std::to_string(cid));
  }
  void Event_Logout(const std::string&, int r) override { Put("Logout " + std::to_string(r)); }
  void Event_LogoutNoti(const std::string&, const std::string& reason) override {
    Put("LogoutNoti " + reason);
  }
  void Event_LoginState(const std::string&, int, int) override {}
  void Event_HeartBeat(const std::string&, int) override { Put("HeartBeat"); }

 private:
  void Put(std::string line) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// The identity list with the machine's own volume id left out.
std::string IdentityShape() {
  return std::regex_replace(vonaril::BuildIdentityList(), std::regex("HDS_[ 0-9A-F]{8}"),
                            "HDS_<volume>");
}

// The packet log as a host's support staff would check it: every line ended
// by CR LF, no credential in it, the operations in the order written.
void PrintPacketLog(const std::string& dir, const std::vector<std::string>& secrets) {
  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("Vonaril_", 0) == 0) logs.push_back(e.path());
  }
  // A new file each second a connection starts in: read in the order written.
  std::sort(logs.begin(), logs.end());
  std::string text;
  for (const fs::path& log : logs) {
    std::string part;
    plat::ReadFile(log.string(), part);
    text += part;
  }
  int lines = 0, bare = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++lines;
    if (i == 0 || text[i - 1] != '\r' || (i >= 2 && text[i - 2] == '\r')) ++bare;
  }
  bool leaked = false;
  for (const std::string& s : secrets) leaked = leaked || text.find(s) != std::string::npos;
  std::printf("packet log: lines %s, ends not CR LF %d, credentials %s\n",
              lines >= 8 ? "8 or more" : std::to_string(lines).c_str(), bare,
              leaked ? "LEAKED" : "masked");
  // The requests in order (the answers and heartbeats interleave by timing).
  std::string ops;
  const std::regex request(R"(\] -> \[\d{3}:(OP_[A-Z_]+),)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), request);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[1] == "OP_HEARTBEAT") continue;
    ops += " " + (*it)[1].str();
  }
  std::printf("requests logged:%s\n", ops.c_str());
}

int Session(const std::string& address, const std::string& logDir) {
  const std::string exe = plat::ExeFolder();
  const std::string settings = plat::JoinPath(exe, vonaril::kSessionSettingsFile);
  const std::pair<const char*, std::string> keys[] = {{"ServiceHost", address},
                                                      {"FallbackGateway", address},
                                                      {"ConnectTimeoutMs", "5000"},
                                                      {"LookupTimeoutMs", "5000"}};
  for (const auto& [k, v] : keys) plat::IniWrite(settings, vonaril::kSessionSettingsSection, k, v);
  const std::string debug = plat::JoinPath(exe, vonaril::kDebugSettingsFileName);
  plat::IniWrite(debug, "COMMON", "PKT_LOG_ENABLE", "WRITE_PKT_LOG");
  plat::IniWrite(debug, "COMMON", "PKT_LOG_DIR", logDir);

  std::printf("identity: %s\n", IdentityShape().c_str());
  // Random numbers in a fixed frame: only the frame can be compared.
  const bool framed =
      std::regex_match(vonaril::MakeCallbackPassword(),
                       std::regex(R"(ZAvS-\d{2}#Sess!\d{2}\$Cbk@\d{2}~Pwd\^\d{2}\*Keys=\d{1,5};)"));
  std::printf("callback password: %s\n", framed ? "in its frame" : "MALFORMED");
  Events events;
  std::string line;
  {
    vonaril::SessionOptions options;
    options.debugSettingsPath = debug;
    vonaril::CZavAdiSession engine(events, options);
    vonaril::LoginParams p;
    p.partnerCode = "LP01";
    p.partnerPassword = "partner-pw7";
    p.nLoginIDType = 1;
    p.loginId = "alice";
    p.loginPassword = "alice-pw1";
    int detail = 0;
    std::printf("Login: %d\n", engine.Login(p, &detail));
    std::printf("event: %s\n", events.Wait("Login", &line) ? line.c_str() : "(none)");
    std::printf("StartUsingPhone: %d\n", engine.StartUsingPhone(11));
    std::printf("event: %s\n", events.Wait("SetUsingPhone", &line) ? line.c_str() : "(none)");
    // The stand-in beats every second; the answer goes out from the receiver.
    std::printf("event: %s\n", events.Wait("HeartBeat", &line) ? line.c_str() : "(none)");
    std::printf("Logout: %d\n", engine.Logout());
    std::printf("event: %s\n", events.Wait("Logout ", &line) ? line.c_str() : "(none)");
  }
  PrintPacketLog(logDir, {"alice-pw1", "partner-pw7"});
  return 0;
}

std::string Digest(const std::string& path) {
  std::string data;
  if (!plat::ReadFile(path, data)) return "(unreadable)";
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : data) h = (h ^ c) * 16777619u;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%zu bytes, fnv %08X", data.size(), static_cast<unsigned>(h));
  return buf;
}

int LeftInTemp() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(plat::TempFolder(), ec)) {
    if (e.path().filename().string().rfind("voice-", 0) == 0) ++n;
  }
  return n;
}

int Voice(const std::string& url, const std::string& dir) {
  vonaril::DownloadOptions o;
  const int before = LeftInTemp();
  const struct {
    const char* name;
    int codec;
    std::string url;
  } saves[] = {{"adpcm", vonaril::kAdpcm, url},
               {"mulaw", vonaril::kMulaw, url},
               {"missing", vonaril::kAdpcm, url + "-missing"}};
  for (const auto& s : saves) {
    const std::string wav = plat::JoinPath(dir, std::string(s.name) + ".wav");
    const vonaril::SaveVoiceResult r = vonaril::DownloadAndConvert(s.url, s.codec, wav, o);
    std::printf("save %s: %d %d, %s\n", s.name, r.result, r.detail,
                fs::exists(wav) ? Digest(wav).c_str() : "no file");
  }
  std::printf("temporary files left: %d\n", LeftInTemp() - before);

  int detail = 0;
  const std::string raw = plat::JoinPath(dir, "raw.vox");
  const int got = vonaril::FileDownload(url, raw, detail, o);
  std::printf("download: %d %d, %s\n", got, detail, Digest(raw).c_str());
  const int again = vonaril::FileDownload(url, raw, detail, o);
  std::printf("download over it: %d %d, %s\n", again, detail, Digest(raw).c_str());
  const struct {
    const char* name;
    std::string source;
    int bytes;
  } converts[] = {{"8-bit a-law", raw, 1}, {"a folder", dir, 2}, {"missing", raw + "-x", 2}};
  for (const auto& c : converts) {
    const std::string wav = plat::JoinPath(dir, "converted.wav");
    const int rc = vonaril::ConvertToWav(vonaril::kAlaw, 8000, c.bytes, c.source, wav, detail);
    std::printf("convert %s: %d %d, %s\n", c.name, rc, detail, Digest(wav).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = plat::ProgramArguments(argc, argv);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string what = args.size() > 1 ? args[1] : "";
  if (what == "session" && args.size() == 4) return Session(args[2], args[3]);
  if (what == "voice" && args.size() == 4) return Voice(args[2], args[3]);
  std::fprintf(stderr, "usage: core_probe session ADDRESS LOGDIR | voice URL DIR\n");
  return 2;
}
