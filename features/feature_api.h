// The contract between the phone-manager object and its telephony features
// (call configuration, calls, voice box, SMS, voice messages).
//
// A feature is one small unit (CFeature) that owns its own state, its staging
// lists, its request chains and its response handlers. The object's session
// adapter owns one CFeatureSet, which owns every feature and routes to them:
//
//   host thread       Call (a method that passed the object's frame: state
//                     check and call throttle), StagedCount, ClearStaging,
//                     SavePrelisten of the preview entry (a worker's thread)
//   dispatcher thread Handle (every completed message, after the session's
//                     own handlers: continue a chain, set or clear
//                     entry->bNotify) and Raise (the message's event is due)
//
// Features raise their events through IFeatureEvents: an event names the
// dispatch ID of its `_Event_*` callback entry and carries the entry's
// arguments after the callback password, numbers and ANSI texts, in order;
// for a list entry the rows follow as values in the field order of the
// entry's automation record. The implementation (the object's adapter) adds
// the password, converts and calls the entry, which carries the event to the
// host's thread and returns once the host's sinks have returned; the rows are
// readable through the GetData_* accessors during that time only.
//
// State that both the host's thread and the dispatcher touch belongs to the
// feature and is guarded by the feature's own lock (or is an atomic).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/result_codes.h"
#include "session/session_callbacks.h"

namespace vonaril {

class CZavAdiSession;

// Dispatch ID of a member (the platform's DISPID).
using MemberId = long;

// pErr / pErrDetail of a method.
struct MethodResult {
  int err = kOk;
  int detail = 0;
  // A text result of a property member read through the feature (nullopt: a
  // null BSTR).
  std::optional<std::string> text = std::nullopt;
};

// One argument of a feature method after the frame's conversion: a number, or
// a text (ANSI; nullopt for an absent BSTR).
struct FeatureArg {
  bool isText = false;
  int number = 0;
  std::optional<std::string> text;
};

// The arguments of one call, held inside it: a member takes at most
// kCapacity, so the frame fills them without an allocation per call. Pushing
// beyond the capacity throws std::length_error.
class FeatureArgs {
 public:
  static constexpr std::size_t kCapacity = 12;

  FeatureArgs() = default;
  FeatureArgs(const FeatureArgs& other) {
    for (const FeatureArg& a : other) push_back(a);
  }
  FeatureArgs& operator=(const FeatureArgs& other) {
    if (this != &other) {
      clear();
      for (const FeatureArg& a : other) push_back(a);
    }
    return *this;
  }
  ~FeatureArgs() { clear(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void reserve(std::size_t) {}
  FeatureArg& operator[](std::size_t i) { return data()[i]; }
  const FeatureArg& operator[](std::size_t i) const { return data()[i]; }
  const FeatureArg& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("FeatureArgs::at");
    return data()[i];
  }
  FeatureArg* begin() { return data(); }
  FeatureArg* end() { return data() + size_; }
  const FeatureArg* begin() const { return data(); }
  const FeatureArg* end() const { return data() + size_; }

  // A new last argument, default-constructed.
  FeatureArg& emplace_back() {
    if (size_ == kCapacity) throw std::length_error("FeatureArgs: too many arguments");
    FeatureArg* a = new (data() + size_) FeatureArg();
    ++size_;
    return *a;
  }
  void push_back(FeatureArg a) { emplace_back() = std::move(a); }
  void clear() {
    while (size_ > 0) data()[--size_].~FeatureArg();
  }

 private:
  FeatureArg* data() { return std::launder(reinterpret_cast<FeatureArg*>(storage_)); }
  const FeatureArg* data() const {
    return std::launder(reinterpret_cast<const FeatureArg*>(storage_));
  }

  alignas(FeatureArg) unsigned char storage_[kCapacity * sizeof(FeatureArg)];
  std::size_t size_ = 0;
};

// A feature method that passed the frame (state check and call throttle).
struct FeatureCall {
  MemberId dispid = 0;
  const char* name = "";
  FeatureArgs args;  // in the method's argument order

  // Argument i as a number: 0 when there is none or it is a text.
  int Number(std::size_t i) const {
    return i < args.size() && !args[i].isText ? args[i].number : 0;
  }
  // Argument i as a text: nullopt when there is none, it is a number, or it is
  // a null BSTR.
  const std::optional<std::string>& Text(std::size_t i) const {
    static const std::optional<std::string> kNone;
    return i < args.size() && args[i].isText ? args[i].text : kNone;
  }
};

// The outcome of the voice preview download that the preview callback entry
// asks the engine for.
struct PrelistenResult {
  int result = -1;
  int detail = kErrUnsupportedOperation;
  std::string savedPath;  // ANSI; empty on failure
};

// The staging lists of the *_ClearAll / *_Add / *_AddCnt trios.
enum StagingList : int {
  kListCallConfBlocking,
  kListCallConfBlockingDelete,
  kListMultiCallCallee,
  kListVBoxDelete,
  kListSmsSendCallee,
  kListSmsSendBoxDelete,
  kListSmsReserveBoxDelete,
  kListSmsRecvBoxDelete,
  kListVoiceMsgSendCallee,
  kListVoiceMsgDelete,
  kStagingListCount
};

// One value of an event: a 32-bit number or an ANSI text.
struct EventValue {
  EventValue(int n) : number(n) {}  // NOLINT(google-explicit-constructor)
  EventValue(std::string t) : isText(true), text(std::move(t)) {}  // NOLINT
  EventValue(const char* t) : isText(true), text(t ? t : "") {}    // NOLINT
  bool isText = false;
  int number = 0;
  std::string text;
};
using EventRow = std::vector<EventValue>;

struct FeatureEvent {
  MemberId entry = 0;  // dispatch ID of the _Event_* callback entry
  // The entry's arguments after the password, the record array left out (a
  // list entry's nDataCnt is among them: normally rows.size()).
  std::vector<EventValue> args;
  std::vector<EventRow> rows;  // list entries only: one row per record, fields in order
};

class IFeatureEvents {
 public:
  virtual ~IFeatureEvents() = default;
  // Any worker thread; returns when the host has taken the event (or it was
  // dropped: no host, object going away). A malformed event (unknown entry,
  // wrong kinds or counts) is dropped and reported on stderr: a programming
  // fault, never the peer's.
  virtual void Raise(const FeatureEvent& event) = 0;
};

// Opens a page for the user in a new browser window of the given size; false
// when no browser could be started.
using PageOpener = std::function<bool(const std::string& url, int width, int height)>;

// What a feature is given. Everything outlives the feature set.
struct FeatureServices {
  CZavAdiSession& engine;
  IFeatureEvents& events;
  PageOpener openPage;
  std::string serviceHost;  // the Vonaril.ini service host
  // For a feature's own threads that raise events: the engine's apartment
  // set-up and pumping join.
  SessionHooks threads = {};
};

class CFeature {
 public:
  virtual ~CFeature() = default;
  // Host thread. False when the member is not this feature's; whether a
  // feature takes a call depends on its member alone (the set remembers it).
  virtual bool Call(const FeatureCall& call, MethodResult& out) = 0;
  // Host thread. False when the list is not this feature's.
  virtual bool StagedCount(StagingList list, int& count) const {
    (void)list;
    (void)count;
    return false;
  }
  virtual bool ClearStaging(StagingList list) {
    (void)list;
    return false;
  }
  // The preview entry's download (on the worker that raised it). False when
  // this feature does not provide it.
  virtual bool SavePrelisten(const std::string& url, PrelistenResult& out) {
    (void)url;
    (void)out;
    return false;
  }
  // Dispatcher thread, for every completed message (a request taken from the
  // table, or a server notice with seqNo 0).
  virtual void Handle(DispatchedMessage& m) { (void)m; }
  virtual void Raise(const DispatchedMessage& m) { (void)m; }
  // Host thread, once, before the engine is destroyed: ends the feature's own
  // threads. The feature sends nothing afterwards.
  virtual void Stop() {}
};

using FeatureFactory = std::function<std::unique_ptr<CFeature>(FeatureServices&)>;

// The features this build links, in routing order.
std::vector<FeatureFactory> DefaultFeatures();

// Owns the features and routes to them (see the top of this file). Built on
// the host's thread before the engine's first Login; destroyed after the
// engine's threads have ended.
class CFeatureSet {
 public:
  CFeatureSet(FeatureServices services, const std::vector<FeatureFactory>& factories);
  ~CFeatureSet();
  CFeatureSet(const CFeatureSet&) = delete;
  CFeatureSet& operator=(const CFeatureSet&) = delete;

  // -600301 for a member no feature owns.
  MethodResult Call(const FeatureCall& call);
  int StagedCount(StagingList list) const;
  void ClearStaging(StagingList list);
  PrelistenResult SavePrelisten(const std::string& url);
  void Handle(DispatchedMessage& m);
  void Raise(const DispatchedMessage& m);
  void Stop();

  // The engine's hooks for these features.
  FeatureHooks Hooks();

 private:
  // Members by dispatch ID below this are routed through route_.
  static constexpr std::size_t kRoutedMembers = 1024;

  FeatureServices services_;
  std::vector<std::unique_ptr<CFeature>> features_;
  // For each member: 0 until a feature took it, then that feature's index + 1,
  // so that later calls go straight to it. Atomic, as an object outside a
  // single-threaded apartment may be called on several threads at once.
  std::unique_ptr<std::atomic<std::uint8_t>[]> route_;
};

}  // namespace vonaril
