/*
 * Turns KEY=VALUE words into a gateway request and shows the packets it produces. ParseRequest
 * looks the operation up in the request-body table, fills typed slots from the words, checks that
 * no argument is missing, and then builds the views that the sender takes. RequestCommand passes
 * those to SendRequest with a fresh request table, collects the packets and prints them raw or as
 * hex and log lines. Parsing errors travel as text in ParsedRequest::error, and the first one ends
 * the parse. The slots own the texts that the arguments view, so the views are made after the last
 * slot is stored.
 */
#include "hosts/zavpkt_request.h"

#include <cctype>
#include <charconv>
#include <ostream>

#include "hosts/hex_text.h"
#include "hosts/packet_build.h"
#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "protocol/codes.h"
#include "protocol/packet_log.h"
#include "protocol/request_table.h"

namespace zavpkt {

using vonaril::Arg;
using vonaril::FieldDescriptor;
using vonaril::FieldForm;
using vonaril::FieldSource;
using vonaril::RequestBody;

const char kRequestHelp[] =
    "  zavpkt request [--raw] OP [KEY=VALUE]...\n"
    "      Builds request OP (name or number) through the request-body table, as\n"
    "      the component sends it, under sequence number 001 of a new request\n"
    "      table, and prints each packet as hex and as a packet-log line\n"
    "      (credentials masked there). --raw writes only the packets' bytes.\n"
    "      KEY is a field name or its tag name (userId or TAG_USER_ID); item\n"
    "      fields (recipients, ids to delete) repeat once per item. session=,\n"
    "      position=, notify= and requestId= set the session id, position code\n"
    "      and, where the request takes them, the registration. Texts are UTF-8,\n"
    "      numbers decimal, flags Y/N, 1/0 or true/false.\n"
    "  zavpkt request --list\n"
    "      Lists every request with its fields.\n"
    "  example:\n"
    "      zavpkt request OP_VMS_DEL session=SID01 position=2 sendTime=20140428021325 \\\n"
    "          sendTime=20140428021326\n";

namespace {

// The cast matters for bytes of 0x80 and above: where char is signed they are negative, and
// tolower is undefined for such values.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Fields from other sources cannot be set by a key. Their text need not be a name either: for a
// kFixed field, it is the value that DescribeFields lists as always sent.
bool KeyNames(const FieldDescriptor& f, std::string_view key) {
  return f.source == FieldSource::kArg &&
         (SameNoCase(key, f.text) || SameNoCase(key, vonaril::TagName(f.tag)));
}

// The whole text must be a number: for 12x, from_chars stops at x, so r.ptr differs from end. A
// leading plus sign and values outside int fail too. n may already hold 12 after such a failure,
// so use it only on true.
bool ParseInt(std::string_view v, int& n) {
  if (v.empty()) return false;
  const char* end = v.data() + v.size();
  const auto r = std::from_chars(v.data(), end, n);
  return r.ec == std::errc() && r.ptr == end;
}

// The assignments double as results: b = true returns true, and the stored false is negated to
// report success as well. b stays as it was when no spelling matches.
bool ParseFlag(std::string_view v, bool& b) {
  for (std::string_view yes : {"Y", "1", "true"})
    if (SameNoCase(v, yes)) return b = true;
  for (std::string_view no : {"N", "0", "false"})
    if (SameNoCase(v, no)) return !(b = false);
  return false;
}

// Stores value into slot in the field's form; false with a message when it
// does not read as that form.
bool ParseSlot(const FieldDescriptor& f, std::string_view value, SlotValue& slot,
               std::string& error) {
  slot.set = true;
  switch (f.form) {
    case FieldForm::kText:
      slot.text = plat::Utf8ToAnsi(value);
      return true;
    case FieldForm::kInt:
      if (ParseInt(value, slot.n)) return true;
      error = std::string(f.text) + ": not a decimal number: " + std::string(value);
      return false;
    case FieldForm::kYN:
      if (ParseFlag(value, slot.b)) return true;
      error = std::string(f.text) + ": not a flag (Y/N, 1/0, true/false): " + std::string(value);
      return false;
  }
  return false;
}

// Index of the argument slot that key names among the kArg fields, or -1.
int FindSlot(std::span<const FieldDescriptor> fields, std::string_view key) {
  // i counts kArg fields alone, so it indexes slots and not fields. In OP_TTS_PRE_LISTENING,
  // ttsMsg goes out as the third tag, after session and position, but is slot 0.
  int i = 0;
  for (const FieldDescriptor& f : fields) {
    if (f.source != FieldSource::kArg) continue;
    if (KeyNames(f, key)) return i;
    ++i;
  }
  return -1;
}

// Turns an index from FindSlot back into its field. The && keeps slot from counting down on fields
// that are not kArg, so both functions number alike.
const FieldDescriptor& SlotField(std::span<const FieldDescriptor> fields, int slot) {
  for (const FieldDescriptor& f : fields) {
    if (f.source == FieldSource::kArg && slot-- == 0) return f;
  }
  return fields.front();  // not reached: slot comes from FindSlot
}

// For text, the Arg refers to the characters inside v, so v must outlive it and stay where it is.
Arg ViewSlot(const FieldDescriptor& f, const SlotValue& v) {
  switch (f.form) {
    case FieldForm::kInt:
      return Arg(v.n);
    case FieldForm::kYN:
      return Arg(v.b);
    case FieldForm::kText:
      break;
  }
  return Arg(std::string_view(v.text));
}

// The names of the slots that are not set, for an error message.
std::string MissingSlots(std::span<const FieldDescriptor> fields,
                         std::span<const SlotValue> slots) {
  std::string names;
  int i = 0;
  for (const FieldDescriptor& f : fields) {
    if (f.source != FieldSource::kArg) continue;
    if (!slots[static_cast<std::size_t>(i)].set)
      names += (names.empty() ? "" : ", ") + std::string(f.text);
    ++i;
  }
  return names;
}

const char* FormName(FieldForm form) {
  switch (form) {
    case FieldForm::kText:
      return "text";
    case FieldForm::kInt:
      return "number";
    case FieldForm::kYN:
      return "flag";
  }
  return "";
}

void DescribeFields(std::ostream& out, std::span<const FieldDescriptor> fields,
                    const char* indent) {
  for (const FieldDescriptor& f : fields) {
    switch (f.source) {
      case FieldSource::kSessionId:
        out << indent << "TAG_SESSION_ID (session)\n";
        break;
      case FieldSource::kPosition:
        out << indent << "TAG_POSITION_CODE (position)\n";
        break;
      case FieldSource::kFixed:
        out << indent << vonaril::TagName(f.tag) << " always \"" << f.text << "\"\n";
        break;
      case FieldSource::kArg:
        out << indent << vonaril::TagName(f.tag) << " " << f.text << " (" << FormName(f.form)
            << (f.reserveTime ? ", 20 characters" : "") << ")\n";
        break;
      case FieldSource::kItemCount:
        out << indent << vonaril::TagName(f.tag) << " items in the packet\n";
        break;
      case FieldSource::kMoreMark:
        out << indent << "TAG_RESULT 1 while more packets follow, 0 on the last\n";
        break;
      case FieldSource::kItems:
        // This prints only the heading. The item's own fields are a separate list, which
        // ListRequests prints next with a deeper indent.
        out << indent << "per item:\n";
        break;
    }
  }
}

const char* LayoutName(vonaril::ItemLayout layout) {
  switch (layout) {
    case vonaril::ItemLayout::kNone:
      return "one packet";
    case vonaril::ItemLayout::kAllInOne:
      return "one packet, all items in it";
    case vonaril::ItemLayout::kOnePerItem:
      return "one packet per item, one sequence number";
    case vonaril::ItemLayout::kChunksOf30:
      return "30 items per packet, one sequence number";
  }
  return "";
}

void ListRequests(std::ostream& out) {
  for (const RequestBody& b : vonaril::RequestBodies()) {
    out << vonaril::OpName(b.op) << " (" << b.op << "): " << LayoutName(b.layout);
    if (!b.registered) out << ", not registered, sequence 000";
    // kGiven marks a registration value taken from the caller, so the key is listed just for
    // requests that need it.
    if (b.notify == vonaril::kGiven) out << ", notify=";
    if (b.requestId == vonaril::kGiven) out << ", requestId=";
    out << "\n";
    DescribeFields(out, b.fields, "    ");
    if (!b.item.empty()) DescribeFields(out, b.item, "        ");
  }
}

}  // namespace

// out must be freshly made: itemSlots, values and items are appended to and not cleared first.
// Check error before using the rest, since the views in args are linked only at the very end.
void ParseRequest(const std::string& op, const std::vector<std::string>& words,
                  ParsedRequest& out) {
  const std::optional<int> code = LookupOp(op);
  out.body = code ? vonaril::FindRequestBody(*code) : nullptr;
  if (out.body == nullptr) {
    out.error = "not a request that the component sends: " + op;
    return;
  }
  const RequestBody& body = *out.body;
  out.slots.assign(static_cast<std::size_t>(vonaril::ArgSlotCount(body)), SlotValue{});
  const std::size_t stride = static_cast<std::size_t>(vonaril::ItemSlotCount(body));
  std::size_t itemStart = 0;  // first slot of the item being filled

  for (const std::string& w : words) {
    // The split is at the first =, so a value may contain more of them: ttsMsg=a=b gives the value
    // a=b.
    const std::size_t eq = w.find('=');
    if (eq == std::string::npos) {
      out.error = "expected KEY=VALUE: " + w;
      return;
    }
    const std::string_view key(w.data(), eq);
    const std::string_view value(w.data() + eq + 1, w.size() - eq - 1);
    if (SameNoCase(key, "session") || SameNoCase(key, "TAG_SESSION_ID")) {
      out.sessionId = plat::Utf8ToAnsi(value);
      continue;
    }
    // The three numeric settings share one parser through this pointer; null means the key is none
    // of them and must be a field. Given twice, a setting takes the later value, unlike a field.
    int* number = nullptr;
    if (SameNoCase(key, "position") || SameNoCase(key, "TAG_POSITION_CODE"))
      number = &out.ctx.positionCode;
    if (SameNoCase(key, "notify")) number = &out.args.notify;
    if (SameNoCase(key, "requestId")) number = &out.args.requestId;
    if (number != nullptr) {
      if (!ParseInt(value, *number)) {
        out.error = std::string(key) + ": not a decimal number: " + std::string(value);
        return;
      }
      continue;
    }
    if (const int s = FindSlot(body.fields, key); s >= 0) {
      SlotValue& slot = out.slots[static_cast<std::size_t>(s)];
      if (slot.set) {
        out.error = "given twice: " + std::string(key);
        return;
      }
      if (!ParseSlot(SlotField(body.fields, s), value, slot, out.error)) return;
      continue;
    }
    if (const int s = FindSlot(body.item, key); s >= 0) {
      // A slot that is already set means the next item begins. With two slots per item,
      // reserveSmsId=7 recvPhone=010 reserveSmsId=8 fills slots 0 and 1, then finds slot 0 set,
      // moves itemStart to 2 and grows the list to 4. An item left incomplete cannot be completed
      // later, and the check after the loop reports it.
      if (out.itemSlots.empty() || out.itemSlots[itemStart + static_cast<std::size_t>(s)].set) {
        itemStart = out.itemSlots.size();
        out.itemSlots.resize(itemStart + stride);
      }
      if (!ParseSlot(SlotField(body.item, s), value,
                     out.itemSlots[itemStart + static_cast<std::size_t>(s)], out.error))
        return;
      continue;
    }
    out.error = "no field " + std::string(key) + " in " + std::string(vonaril::OpName(body.op));
    return;
  }

  // Checked after the last word, so keys may come in any order. session, position, notify and
  // requestId are not covered: left out, they keep their initial values.
  if (const std::string missing = MissingSlots(body.fields, out.slots); !missing.empty()) {
    out.error = "missing: " + missing;
    return;
  }
  // itemSlots has entries only if some key matched a kArg item field, so a request without items
  // skips this loop. Items are numbered from 1 in the message: k = 2 with stride 2 is item 2.
  for (std::size_t k = 0; k < out.itemSlots.size(); k += stride) {
    const std::span<const SlotValue> item(out.itemSlots.data() + k, stride);
    if (const std::string missing = MissingSlots(body.item, item); !missing.empty()) {
      out.error = "item " + std::to_string(k / stride + 1) + " is missing: " + missing;
      return;
    }
  }
  if (body.layout != vonaril::ItemLayout::kNone && out.itemSlots.empty()) {
    out.error = "at least one item is needed";
    return;
  }

  // Every text is in place now; view them.
  out.ctx.sessionId = out.sessionId;
  // Values are appended in field order, whatever the order of the words, with i numbering the kArg
  // fields as FindSlot does.
  int i = 0;
  for (const FieldDescriptor& f : body.fields) {
    if (f.source == FieldSource::kArg)
      out.values.push_back(ViewSlot(f, out.slots[static_cast<std::size_t>(i++)]));
  }
  for (std::size_t k = 0; k < out.itemSlots.size(); k += stride) {
    int j = 0;
    for (const FieldDescriptor& f : body.item) {
      if (f.source == FieldSource::kArg)
        out.items.push_back(ViewSlot(f, out.itemSlots[k + static_cast<std::size_t>(j++)]));
    }
  }
  // Linked after the last push_back, because a growing vector moves its elements and args would be
  // left pointing at the old storage.
  out.args.values = out.values;
  out.args.items = out.items;
}

int RequestCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool raw = false;
  std::vector<std::string> words;
  for (const std::string& a : args) {
    if (a == "--raw") {
      raw = true;
    } else if (a == "--list") {
      ListRequests(out);
      return 0;
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) {
    err << kRequestHelp;
    return 1;
  }
  ParsedRequest req;
  ParseRequest(words[0], std::vector<std::string>(words.begin() + 1, words.end()), req);
  if (!req.error.empty()) {
    err << "zavpkt: " << req.error << "\n";
    return 1;
  }

  std::vector<std::string> packets;
  // A new table per call makes the numbering start afresh, whatever was built before.
  vonaril::CRequestTable table;
  const vonaril::RequestResult r = vonaril::SendRequest(
      *req.body, req.ctx, req.args, table, [&packets](const char* data, int len) {
        packets.emplace_back(data, static_cast<std::size_t>(len));
        return 0;
      });
  // Nothing has gone to out before this test, so a refused request leaves it empty.
  if (r.nErr != 0) {
    err << "zavpkt: the request does not fit into its packets (" << r.nErr << ")\n";
    return 1;
  }
  if (raw) {
    for (const std::string& p : packets)
      out.write(p.data(), static_cast<std::streamsize>(p.size()));
    out.flush();
    // The flush brings a write error into the stream state, which decides the status.
    return out ? 0 : 1;
  }

  out << vonaril::OpName(req.body->op) << ": " << packets.size() << " packet(s)";
  // Find yields nothing for a request sent without registration, so the entry is tested before
  // use.
  if (const auto e = table.Find(r.nSeqNo)) {
    out << " under sequence number " << r.nSeqNo << ", notify " << e->bNotify << ", request id "
        << e->nRequestId << ", pending " << e->nPending;
  } else {
    out << ", not registered";
  }
  out << "\n";
  // Read once, so the packets of one request share the same log time.
  SYSTEMTIME now{};
  GetLocalTime(&now);
  for (std::size_t k = 0; k < packets.size(); ++k) {
    std::string line = vonaril::FormatPacketLogLine(now, vonaril::kPacketSent, packets[k]);
    // A log line may open with a newline; it is removed so that the text follows its label on the
    // same line.
    if (!line.empty() && line.front() == '\n') line.erase(0, 1);
    out << "packet " << k + 1 << " (" << packets[k].size() << " bytes)\n"
        << "  hex: " << ToHex(packets[k]) << "\n"
        << "  log: " << line << "\n";
  }
  return 0;
}

}  // namespace zavpkt
