// A broadcast SMS with a 100-byte text (two segments) to N recipients, staged
// as a host stages them (one SMS_Send_CalleePhone_Add call per number on the
// phone-manager object, logged in and with its phone selected at the gateway
// stand-in), then made into its batch with every delivery packet built,
// registered and handed over; against copying the bytes those packets hold
// from a buffer that is not in the cache into one that is not either.
//   sms_build           100,000 recipients: (staging + build) / copy
//   sms_build_host      the host's own share of that work alone: per number
//                       its string made and freed and one call through an
//                       interface pointer to a member that only sets its
//                       results; / the same copy (the floor under sms_build)
//   sms_build_<N> ms    the same work for N = 1k, 10k, 100k, 1M recipients,
//                       one run each (growth; the object's list takes
//                       100,000 at most, so staging beyond that is timed in
//                       pieces of 100,000 and the build uses all N)
//
// The staged list lives in the object's SMS feature; the build side makes its
// batch from a list staged the same way outside the clock (the two lists are
// byte for byte the same tags).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/zav_adi_object.h"
#include "bench/harness.h"
#include "bench/logged_in_host.h"
#include "features/sms_batch.h"
#include "features/sms_text.h"
#include "platform/base/scratch_dir.h"
#include "platform/com/com.h"
#include "session/zav_adi_session.h"

namespace vonaril {
namespace {

using namespace std::chrono_literals;
using plat::com::ComPtr;
using zavbench::Check;

constexpr DISPID kEvLogin = 0x65, kEvSetUsingPhone = 0x66;
constexpr int kRecipients = 100000;

std::vector<std::u16string> Numbers(int n) {
  std::vector<std::u16string> out;
  out.reserve(static_cast<std::size_t>(n));
  char s[16];
  for (int i = 0; i < n; ++i) {
    std::snprintf(s, sizeof s, "010%08d", i);
    out.emplace_back(s, s + std::strlen(s));
  }
  return out;
}

// Remembers the results of the login and the phone selection.
class ResultSink final : public plat::com::ComObject<ResultSink, IDispatch> {
 public:
  ResultSink() : ComObject(nullptr) {}
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    if ((id == kEvLogin || id == kEvSetUsingPhone) && params && params->cArgs > 0) {
      const LONG result = params->rgvarg[params->cArgs - 1].lVal;  // nResult
      (id == kEvLogin ? login : phone).set_value(result);
    }
    return S_OK;
  }
  std::promise<LONG> login, phone;
};

// The object on its host thread, logged in with its phone selected.
class Host {
 public:
  Host() : sink_(ComPtr<ResultSink>::Adopt(new ResultSink)) {
    std::future<LONG> login = sink_->login.get_future(), phone = sink_->phone.get_future();
    host_ = std::make_unique<zavbench::LoggedInHost>(sink_.get());
    Check(login.wait_for(10s) == std::future_status::ready && login.get() == 0, "login failed");
    OnHost([&] {
      auto phoneNo = plat::com::BStr::FromUtf8(zavbench::kPhone);
      LONG err = 0, detail = 0;
      Object()->SetUsingPhone(phoneNo.get(), &detail, &err);
      Check(err == 0, "SetUsingPhone refused");
    });
    Check(phone.wait_for(10s) == std::future_status::ready && phone.get() == 0,
          "phone not selected");
  }

  template <class F>
  void OnHost(F&& f) {
    host_->OnHost(std::forward<F>(f));
  }
  IZavAdi* Object() { return host_->Object(); }

 private:
  ComPtr<ResultSink> sink_;  // outlives the host, which advises it
  std::unique_ptr<zavbench::LoggedInHost> host_;
};

// Stages the numbers on the object, as many calls as numbers; false when one
// was refused.
bool StageOnObject(IZavAdi* obj, const std::vector<std::u16string>& numbers, std::size_t from,
                   std::size_t count) {
  obj->SMS_Send_CalleePhone_ClearAll();
  plat::com::BStr empty = plat::com::BStr::FromUtf8("");
  bool ok = true;
  for (std::size_t i = from; i < from + count; ++i) {
    plat::com::BStr number(numbers[i]);  // the host's string, made per call
    LONG err = 0, detail = 0;
    obj->SMS_Send_CalleePhone_Add(number.get(), empty.get(), &detail, &err);
    ok = ok && err == 0;
  }
  LONG staged = 0;
  obj->get_nSMS_Send_CalleePhone_AddCnt(&staged);
  return ok && staged == static_cast<LONG>(count);
}

struct Builder {
  SmsHeader header;
  CRequestTable table;
  std::size_t wireBytes = 0;
  CRequestSender sender{table, [this](const char*, int len) {
                          wireBytes += static_cast<std::size_t>(len);
                          return 0;
                        }};
  RequestContext ctx{"GW000001ABCDEF0123456789ABCDEF01", 11};
  std::vector<std::string> segments = SplitShortMessages(std::string(100, 'x'));

  Builder() {
    header.position = 11;
    header.sendPhone = header.replyPhone = "07011110001";
    header.publicIp = "203.0.113.7";
    header.localIp = "10.0.0.5";
    header.identities = "02-00-00-00-00-01;HDS_    1234;";
    header.smsType = "GNR";
  }
  // Makes the batch and hands over every packet; the packets built.
  std::size_t Build(const RecipientList& staged) {
    wireBytes = 0;
    std::unique_ptr<SmsBatch> batch = MakeBroadcastBatch(header, segments, staged);
    for (const SmsItem& item : batch->items) {
      const RequestResult r = SendSmsItem(sender, ctx, 103000103, *batch, item, false);
      zavbench::Keep(r.nSeqNo);
    }
    table.Clear();
    return batch->items.size();
  }
};

RecipientList StageList(const std::vector<std::u16string>& numbers) {
  RecipientList list;
  for (const std::u16string& n : numbers) list.Add(std::string(n.begin(), n.end()));
  return list;
}

// Evicts the caches between rounds: the copy's source must come from memory.
void Evict() {
  static std::vector<char> big(64u << 20, 1);
  for (std::size_t i = 0; i < big.size(); i += 64) big[i] = static_cast<char>(big[i] + 1);
  zavbench::KeepMemory();
}

// The baseline: the packets' bytes copied from memory to memory, neither side
// in the cache. Both buffers are mapped once, so that every round copies the
// same way: a destination of fresh pages costs a fault and a cleared page per
// 4 KiB, which the allocator grants or spares from round to round as its
// thresholds move, and which the packets, built in a buffer that is reused,
// never pay. A round takes the least of three copies: one copy lasts well
// under a millisecond, and a copy that was preempted on a loaded machine would
// make the ratio look better than it is.
class ColdCopy {
 public:
  explicit ColdCopy(std::size_t bytes) : src_(bytes, 'p'), dst_(bytes, 0) {}
  double operator()() {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
      Evict();
      const auto start = zavbench::Clock::now();
      std::memcpy(dst_.data(), src_.data(), src_.size());
      zavbench::KeepMemory();
      const double s = std::chrono::duration<double>(zavbench::Clock::now() - start).count();
      Check(dst_[src_.size() / 2] == 'p', "copy lost its bytes");
      dst_[src_.size() / 2] = 0;
      best = i == 0 ? s : std::min(best, s);
    }
    return best;
  }

 private:
  std::vector<char> src_, dst_;
};

// What a host does per number whatever the object does: makes the number's
// string, calls the member through the interface's table and frees the
// string. The member here only sets its results.
class NoOpStaging {
 public:
  virtual ~NoOpStaging() = default;
  virtual HRESULT STDMETHODCALLTYPE Add(BSTR number, BSTR text, LONG* detail, LONG* err);
};

__attribute__((noinline)) HRESULT NoOpStaging::Add(BSTR number, BSTR text, LONG* detail,
                                                   LONG* err) {
  zavbench::Keep(number);
  zavbench::Keep(text);
  *detail = *err = 0;
  return S_OK;
}

double HostShare(const std::vector<std::u16string>& numbers) {
  static NoOpStaging member;
  NoOpStaging* obj = &member;
  asm volatile("" : "+r"(obj));  // a call through the table, as the host's is
  plat::com::BStr empty = plat::com::BStr::FromUtf8("");
  const auto start = zavbench::Clock::now();
  LONG fails = 0;
  for (const std::u16string& n : numbers) {
    plat::com::BStr number(n);
    LONG err = 1, detail = 0;
    obj->Add(number.get(), empty.get(), &detail, &err);
    fails += err != 0;
  }
  const double s = std::chrono::duration<double>(zavbench::Clock::now() - start).count();
  Check(fails == 0, "host share: a call failed");
  return s;
}

double StageAndBuild(Host& host, const std::vector<std::u16string>& numbers,
                     const RecipientList& list, struct Builder& b, std::size_t packets,
                     std::size_t wire);

void SmsBuild(Host& host) {
  const std::vector<std::u16string> numbers = Numbers(kRecipients);
  const RecipientList list = StageList(numbers);
  Builder b;
  const std::size_t packets = b.Build(list);
  const std::size_t wire = b.wireBytes;
  Check(packets == 2 * kRecipients / kSmsRecipientsPerItem, "wrong packet count");
  ColdCopy copy(wire);
  zavbench::CompareSeconds("sms_build", "2", copy,
                           [&] { return StageAndBuild(host, numbers, list, b, packets, wire); });
  zavbench::CompareSeconds("sms_build_host", "-", copy, [&] { return HostShare(numbers); });
}

// Staging on the object (in pieces of at most the list's 100,000) and the
// build of one batch of all numbers; the seconds both took.
double StageAndBuild(Host& host, const std::vector<std::u16string>& numbers,
                     const RecipientList& list, Builder& b, std::size_t packets, std::size_t wire) {
  const auto start = zavbench::Clock::now();
  for (std::size_t from = 0; from < numbers.size(); from += kRecipients) {
    const std::size_t n = std::min<std::size_t>(kRecipients, numbers.size() - from);
    bool staged = false;
    host.OnHost([&] { staged = StageOnObject(host.Object(), numbers, from, n); });
    Check(staged, "staging refused a number");
  }
  Check(b.Build(list) == packets && b.wireBytes == wire, "build lost packets");
  return std::chrono::duration<double>(zavbench::Clock::now() - start).count();
}

void SmsGrowth(Host& host) {
  for (int n : {1000, 10000, 100000, 1000000}) {
    const std::vector<std::u16string> numbers = Numbers(n);
    const RecipientList list = StageList(numbers);
    Builder b;
    const std::size_t packets = b.Build(list);
    const std::size_t wire = b.wireBytes;
    const double s = StageAndBuild(host, numbers, list, b, packets, wire);
    zavbench::PrintFigure("sms_build_" + std::to_string(n), s * 1e3, "ms");
  }
}

}  // namespace
}  // namespace vonaril

int main() {
  plat::ScratchDir scratch;  // before any thread: it sets the environment
  vonaril::Host host;
  vonaril::SmsBuild(host);
  vonaril::SmsGrowth(host);
}
