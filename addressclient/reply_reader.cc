/*
 * Sorts the bytes of one reply into header, result area and scratch buffer by counting what has
 * arrived. The caller asks Space() and SpaceSize() where and how much to receive, then reports
 * through Received or Ended, whose state decides the next step. The last header byte triggers the
 * checks of length and block count, so no data is asked for until both have passed. Failures go
 * through Fail, which logs the reason and sets the final state.
 */
#include "addressclient/reply_reader.h"

#include <algorithm>
#include <string>

namespace adrona {

namespace {

// "   └─" in code page 949, as the log has always shown it.
constexpr char kBranch[] = "=== SendRecv :   \xA6\xA6\xA6\xA1";

std::string Num(std::size_t v) { return std::to_string(v); }

// text + "(a/b)", as the log shows a count against its target.
std::string Counted(std::string_view text, std::size_t a, std::size_t b) {
  std::string line(text);
  line.append("(").append(Num(a)).append("/").append(Num(b)).append(")");
  return line;
}

std::string Branch(std::string_view what, long long value) {
  std::string line(kBranch);
  line.append(what).append(" (").append(std::to_string(value)).append(")");
  return line;
}

}  // namespace

ReplyReader::ReplyReader(char* area, LogFn log) : area_(area), log_(std::move(log)) {}

char* ReplyReader::Space() {
  if (InHeader()) return area_ + header_got_;
  if (data_got_ < kDataRoom) return area_ + kHeaderSize + data_got_;
  return drain_.data();
}

std::size_t ReplyReader::SpaceSize() const {
  // After completion or failure there is nothing left to ask for, and Received then counts no
  // further bytes.
  if (state_ != State::kReading && state_ != State::kPause) return 0;
  if (InHeader()) return kHeaderSize - header_got_;
  const std::size_t missing = declared_ - data_got_;
  // Stopping at the end of the area keeps a single receive from spanning the area and the scratch
  // buffer.
  if (data_got_ < kDataRoom) return std::min(missing, kDataRoom - data_got_);
  return std::min(missing, drain_.size());
}

void ReplyReader::LogDataSize() {
  log_(Counted("=== SendRecv : * dat_size", data_got_, declared_));
}

ReplyReader::State ReplyReader::Fail(std::string_view line) {
  log_(line);
  return state_ = State::kFailed;
}

ReplyReader::State ReplyReader::Received(std::size_t n) {
  // The clamp keeps the counters within the phase even if the caller reports more than it was
  // offered.
  n = std::min(n, SpaceSize());
  if (InHeader()) {
    header_got_ += n;
    if (InHeader()) return state_ = State::kReading;
    log_(Counted("=== SendRecv : * hdr_size", kHeaderSize, header_got_));
    const std::optional<std::size_t> length = DeclaredLength(std::string_view(area_, kHeaderSize));
    if (!length) {
      std::string line = "*** SendRecv : bad data length(";
      line.append(FieldOf(std::string_view(area_, kHeaderSize), kDataLength)).append(")");
      return Fail(line);
    }
    declared_ = *length;
    const int records = FieldNumber(FieldOf(std::string_view(area_, kHeaderSize), kBlockCnt));
    // Three records need 3240 bytes, so a declared length of 3239 fails here. A zero or negative
    // count claims no records and passes.
    if (records > 0 && static_cast<std::size_t>(records) * kAddrRecordSize > declared_)
      return Fail(Counted("*** SendRecv : records over the data length",
                          static_cast<std::size_t>(records) * kAddrRecordSize, declared_));
    LogDataSize();
    if (declared_ > kDataRoom)
      log_(Counted("*** SendRecv : data over the result area", declared_, kDataRoom) +
           ", the rest is dropped");
    // A reply without data must complete here, since no later receive would report it.
    return state_ = declared_ == 0 ? State::kComplete : State::kReading;
  }
  log_(Branch("recv", static_cast<long long>(n)));
  data_got_ += n;
  LogDataSize();
  return state_ = data_got_ == declared_ ? State::kComplete : State::kReading;
}

ReplyReader::State ReplyReader::Ended(int result, End how) {
  if (InHeader()) {
    std::string line = "*** recv1 : failure(nTotByte=" + Num(header_got_) + ";";
    line.append(area_, header_got_).append(")");
    return Fail(line);
  }
  log_(Branch("recv", result));
  // Logged before the increment, so the first failure shows as 0.
  log_(Branch("failed", failed_reads_));
  ++failed_reads_;
  switch (how) {
    case End::kClosed:
      return Fail(Counted("*** SendRecv : closed by the engine", data_got_, declared_));
    case End::kTimedOut:
      return Fail(Counted("*** SendRecv : time-out", data_got_, declared_));
    case End::kBroken:
      return Fail(Counted("*** SendRecv : connection failed", data_got_, declared_));
    case End::kTransient:
      break;
  }
  LogDataSize();
  // The count is not reset by a good read, so the limit covers the whole reply: 20 failures pause
  // and the 21st ends it.
  if (failed_reads_ >= kMaxFailedReads)
    return Fail(Counted("*** SendRecv : too many failed reads", data_got_, declared_));
  return state_ = State::kPause;
}

}  // namespace adrona
