// Request bodies of every gateway request, as one table walked by one engine.
//
// Each RequestBody names an operation, how it is registered in the request
// table (bNotify and request id, fixed or given by the caller, or not at all),
// how its items are spread over packets, and its body as a list of field
// descriptors in wire order. SendRequest walks an entry: it checks the
// arguments, builds every packet (CPacketWriter: Reset, the tags, SetHeader)
// so that a packet that does not fit fails the request before anything is
// registered, then registers the request, writes the registered number into
// each header, calls AddPending once per packet and then hands the packets to
// the send function in order. All packets are counted before the first is
// handed over, so that an answer can never be released before its packet was
// counted; a packet the send function refuses stays counted (its entry then
// waits for an answer that never comes, as the session expects).
//
// Values are ANSI bytes already (the caller converts from wide strings).
// Integers are written as "%d" prints them, flags as "Y"/"N". Reserve times
// are right-padded with '0' to exactly 20 characters (an empty time becomes
// 20 zeros); a longer time is cut to its first 20 characters.
//
// Ownership and threads: the table is constant data. SendRequest keeps no
// state; it borrows the argument texts, the request table and the send
// function for the length of the call. It may run on any thread that may call
// the request table (the host's thread and the dispatch thread); the send
// function is called on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/packet_limits.h"
#include "protocol/request_table.h"

namespace vonaril {

// The send operation of the session: takes the packet bytes (valid only
// during the call) and returns 0 when the packet was handed over, anything
// else when it was refused.
using SendFn = std::function<int(const char* data, int len)>;

// What almost every request begins with: TAG_SESSION_ID and TAG_POSITION_CODE.
struct RequestContext {
  std::string_view sessionId;
  int positionCode = 0;
};

// Recipients per packet of the voice-message sends.
inline constexpr int kRecipientsPerPacket = 30;

// Width of every reserve time on the wire.
inline constexpr int kReserveTimeLen = 20;

// One argument value. Only text, int and bool convert; any other type (a long,
// a double, a char* that is not const) is refused at compile time so that a
// caller cannot slip a pointer into a flag.
class Arg {
 public:
  enum class Kind : std::uint8_t { kText, kInt, kBool };

  Arg(std::string_view text) : kind_(Kind::kText), text_(text) {}
  Arg(const char* text) : kind_(Kind::kText), text_(text ? text : "") {}
  Arg(const std::string& text) : kind_(Kind::kText), text_(text) {}
  Arg(int n) : kind_(Kind::kInt), n_(n) {}
  Arg(bool b) : kind_(Kind::kBool), b_(b) {}
  template <class T>
  Arg(T) = delete;

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  int n() const { return n_; }
  bool b() const { return b_; }

 private:
  Kind kind_;
  std::string_view text_;
  int n_ = 0;
  bool b_ = false;
};

// Form of a value on the wire.
enum class FieldForm : std::uint8_t { kText, kInt, kYN };

// Where a field's value comes from.
enum class FieldSource : std::uint8_t {
  kSessionId,  // RequestContext::sessionId
  kPosition,   // RequestContext::positionCode
  kFixed,      // FieldDescriptor::text, always the same bytes
  kArg,        // the next argument slot (of the request, or of the item)
  kItemCount,  // number of items carried by this packet
  kMoreMark,   // 1 while more packets of the request follow, 0 on the last
  kItems,      // the items of this packet go here, each as RequestBody::item
};

struct FieldDescriptor {
  int tag = 0;
  FieldForm form = FieldForm::kText;
  FieldSource source = FieldSource::kFixed;
  // kFixed: the value. kArg: the argument's name (for tools and messages).
  std::string_view text;
  // The value is a reserve time: padded or cut to kReserveTimeLen.
  bool reserveTime = false;
};

// How the items of a request are spread over packets.
enum class ItemLayout : std::uint8_t {
  kNone,        // no items: one packet
  kAllInOne,    // every item in the one packet (members, SMS recipients)
  kOnePerItem,  // one complete packet per item, all under one number
  kChunksOf30,  // kRecipientsPerPacket items per packet, the last takes the rest
};

// Marks a notify flag or request id that the sending feature passes in.
inline constexpr int kGiven = -1;

struct RequestBody {
  int op = 0;
  int notify = 0;          // bNotify of Register, or kGiven
  int requestId = 0;       // request id of Register, or kGiven
  bool registered = true;  // false: no table entry, sequence number 000
  ItemLayout layout = ItemLayout::kNone;
  std::span<const FieldDescriptor> fields;  // the body, in wire order
  std::span<const FieldDescriptor> item;    // the fields of one item, in wire order
};

// Every request body, in the order of the operations' features.
std::span<const RequestBody> RequestBodies();

// The entry of an operation, or null when the system sends no such request.
const RequestBody* FindRequestBody(int op);

// Number of argument slots of the request (kArg fields of the body) and of
// one item (kArg fields of the item).
int ArgSlotCount(const RequestBody& body);
int ItemSlotCount(const RequestBody& body);

// The arguments of one request. values holds the request's slots in the
// order of its kArg fields; items holds the items back to back, each as many
// values as the item has slots, in the order of its kArg fields.
struct RequestArgs {
  int notify = 0;     // used only when the entry's notify is kGiven
  int requestId = 0;  // used only when the entry's requestId is kGiven
  std::span<const Arg> values;
  std::span<const Arg> items;
};

struct RequestResult {
  // 0 when every packet was built and handed to the send function;
  // kErrRequestArgs, or kErrPacketFull when a packet would not fit (then
  // nothing was registered or sent).
  int nErr = 0;
  // The registered number; 0 for unregistered requests and on failure.
  std::uint16_t nSeqNo = 0;
  // Packets handed to the send function.
  int nPackets = 0;
  // The first non-zero result of the send function, or 0.
  int nSendResult = 0;
};

// Number of packets that n items take under the layout.
int PacketCount(ItemLayout layout, int items);

// Builds and sends the request; see the file comment for the order. table is
// not touched for an unregistered request.
RequestResult SendRequest(const RequestBody& body, const RequestContext& ctx,
                          const RequestArgs& args, CRequestTable& table, const SendFn& send);

// The first half of SendRequest: the checks and every packet (sequence
// digits 000) into wire, nothing registered or sent. 0, kErrRequestArgs or
// kErrPacketFull (wire is then unspecified).
int BuildRequestPackets(const RequestBody& body, const RequestContext& ctx, const RequestArgs& args,
                        std::vector<std::string>& wire);

// The end of SendRequest for one packet that the caller built itself, with
// the very bytes that SendRequest would build for the entry and args (a fast
// path for senders of many alike packets, who must prove the bytes equal in
// their tests): writes the registered number into the header's sequence
// digits, registers and counts the request as SendRequest does and hands the
// packet over. An entry of more than one packet, or a packet shorter than its
// header or longer than kHeaderLen + kMaxSendBody, is refused with
// kErrRequestArgs before anything is registered.
RequestResult SendBuiltPacket(const RequestBody& body, const RequestArgs& args,
                              std::span<char> packet, CRequestTable& table, const SendFn& send);

}  // namespace vonaril
