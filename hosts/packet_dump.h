// Readable text from a raw gateway byte stream, for the packet tool.
//
// StreamDumper owns a CPacketParser and writes one block per message to the
// stream it was given (which must outlive it): operation, sequence number,
// body length, the number of packets joined, and every tag with code, name,
// length and value. Dropped messages (operations without a parser), broken
// streams and a stream that ends inside a message are reported too. One
// thread; no lock.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "protocol/packet_parser.h"

namespace zavpkt {

// A tag value for a terminal: CP949 text as UTF-8; control bytes, a backslash
// and bytes that are not text of the code page as \xNN (backslash as \\).
std::string FormatValue(std::string_view ansi);

// Tags whose values are credentials or session keys: the same ones the packet
// log hides. Their values are shown as "??????????" unless asked for.
bool IsSecretTag(int tag);

// Writes the tags of a body, one per line, each line starting with indent. A
// tag that runs past the end is reported with the bytes left.
void WriteTags(std::ostream& out, std::string_view body, std::string_view indent,
               bool showSecrets = false);

// Turns a parsed record into text (lines without the indent); empty when it has
// nothing to say. The tool's main wires the protocol's describer in here.
using RecordDescriber = std::function<std::string(int op, const void* record)>;

// The describer the packet tool uses: the parsed record field by field, with
// the fields of IsSecretTag tags hidden unless showSecrets.
RecordDescriber RecordFields(bool showSecrets);

class StreamDumper {
 public:
  // showSecrets: print the values of IsSecretTag tags as they are.
  explicit StreamDumper(std::ostream& out, RecordDescriber describe = nullptr,
                        bool showSecrets = false);

  // Decodes the next bytes of the stream. Returns false once the stream is
  // broken; later bytes are not decoded (the session would drop the
  // connection there).
  bool Feed(std::string_view bytes);

  // Reports bytes left in the parser at the end of the stream.
  void Finish();

  int Messages() const { return messages_; }
  int Dropped() const { return dropped_; }
  bool Broken() const { return broken_; }

 private:
  void WriteMessage();

  std::ostream& out_;
  RecordDescriber describe_;
  bool showSecrets_;
  vonaril::CPacketParser parser_;
  std::size_t offset_ = 0;  // stream bytes taken so far
  int messages_ = 0;
  int dropped_ = 0;
  bool broken_ = false;
};

}  // namespace zavpkt
