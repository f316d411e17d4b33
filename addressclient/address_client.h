// AddressClient: what the library's exports stand on — the engine setting,
// the result area with the last reply, and the calls that read and fill it.
//
// One object serves the whole process (exports.cc); tests make their own.
// Options (log folder, times) are fetched from the source at every call.
//
// Threads: any thread may call any method. CleanAddr calls run one at a time
// (a second one waits for the first to end), and a reply is read into a
// buffer of the call's own and published to the area whole when the call
// ends, so a getter sees either the previous reply or the new one, never a
// mix. The single area stays the contract: a host that queries from two
// threads reads whichever reply came last.
//
// Output buffers are the host's and must be as large as the exports' table
// says; a null one is left alone.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "addressclient/reply_layout.h"
#include "addressclient/settings.h"

namespace adrona {

// Longest engine address SetEngineProp keeps (its buffer holds 64 bytes).
inline constexpr std::size_t kMaxEngineAddress = 63;

class AddressClient {
 public:
  using OptionsSource = std::function<ClientOptions()>;

  explicit AddressClient(OptionsSource options);
  AddressClient(const AddressClient&) = delete;
  AddressClient& operator=(const AddressClient&) = delete;

  // 1 when stored; 0 (and no engine) for a missing or too long address or a
  // port outside 1 to 65534.
  int SetEngineProp(const char* address, unsigned port);
  void GetEngineProp(char* out);

  // The reply's total count, or 0 on any failure. A missing text, no engine,
  // or a block number outside 0 to 999 returns 0 at once and keeps the
  // previous reply; a failed exchange leaves the area blank.
  int CleanAddr(const char* field1, const char* field2, const char* field3, const char* flag,
                int blockNo);

  // Record nIndex of the reply (up to its first NUL, at most 1080 bytes) and
  // a NUL, or the empty text for an index outside the reply.
  void GetAddrList(int index, char* out);

  // A header field as it stands, and a NUL (out holds width + 1 bytes).
  void CopyField(Field field, char* out);

 private:
  OptionsSource options_;
  std::mutex query_mu_;  // one CleanAddr at a time; taken before mu_
  std::mutex mu_;        // engine_, port_, area_
  std::string engine_;
  unsigned port_ = 0;
  std::unique_ptr<char[]> area_;
};

}  // namespace adrona
