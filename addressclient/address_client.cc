/*
 * Stores where the engine listens and the bytes of its last reply, and turns host calls into
 * queries and into copies out of that reply. CleanAddr copies the stored address and port, has
 * CleanAddress fill a buffer of its own, then swaps that buffer into area_, from which GetAddrList
 * and CopyField read. mu_ covers the short copies and swaps but not the exchange, which runs under
 * query_mu_ alone.
 */
#include "addressclient/address_client.h"

#include <cstring>

#include "addressclient/engine_exchange.h"
#include "addressclient/request_record.h"

namespace adrona {

namespace {

constexpr unsigned kMaxPort = 65534;

}  // namespace

AddressClient::AddressClient(OptionsSource options)
    : options_(std::move(options)), area_(new char[kResultAreaSize]()) {}

int AddressClient::SetEngineProp(const char* address, unsigned port) {
  const AddressLog log(options_().log_folder);
  std::lock_guard<std::mutex> lock(mu_);
  // Cleared ahead of the checks, so a refusal below also drops the previous engine.
  engine_.clear();
  port_ = 0;
  if (address == nullptr || port < 1 || port > kMaxPort) return 0;
  // The scan stops after 64 bytes: a 63-character address gives 63 and fits, a longer one gives 64
  // and is refused.
  const std::size_t length = strnlen(address, kMaxEngineAddress + 1);
  if (length > kMaxEngineAddress) {
    log.Write("*** SetEngineProp : address longer than " + std::to_string(kMaxEngineAddress));
    return 0;
  }
  engine_.assign(address, length);
  port_ = port;
  log.Write("=== SetEngineProp : " + engine_ + ":" + std::to_string(port_));
  return 1;
}

void AddressClient::GetEngineProp(char* out) {
  const AddressLog log(options_().log_folder);
  std::lock_guard<std::mutex> lock(mu_);
  log.Write("=== GetEngineProp : " + engine_);
  if (out != nullptr) std::memcpy(out, engine_.c_str(), engine_.size() + 1);
}

int AddressClient::CleanAddr(const char* field1, const char* field2, const char* field3,
                             const char* flag, int blockNo) {
  if (!field1 || !field2 || !field3 || !flag) return 0;
  std::lock_guard<std::mutex> query(query_mu_);
  std::string engine;
  unsigned port;
  {
    // The lock ends before the exchange, so getters need not wait for a slow engine; a
    // SetEngineProp made meanwhile counts from the next query.
    std::lock_guard<std::mutex> lock(mu_);
    engine = engine_;
    port = port_;
  }
  if (engine.empty() || port == 0) return 0;
  const ClientOptions options = options_();
  const AddressLog log(options.log_folder);
  if (!BlockNoFits(blockNo)) {
    log.Write("*** CleanAddr : block number out of range(" + std::to_string(blockNo) + ")");
    return 0;
  }
  std::string line = "=== CleanAddr : [";
  line.append(field1).append("][").append(field2).append("][").append(field3);
  line.append("][").append(flag).append("]");
  log.Write(line);

  const std::string record = BuildRequestRecord(field1, field2, field3, flag, blockNo);
  std::unique_ptr<char[]> reply(new char[kResultAreaSize]());
  const bool ok = CleanAddress(engine, port, record, reply.get(), options.timing, log);
  int total = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Swapped in after a failed exchange too, which is how the blank area replaces the old reply.
    area_.swap(reply);
    total = FieldNumber(FieldOf(std::string_view(area_.get(), kResultAreaSize), kTotalCnt));
  }
  if (!ok) {
    log.Write("*** CleanAddress : failure");
    return 0;
  }
  return total;
}

void AddressClient::GetAddrList(int index, char* out) {
  const AddressLog log(options_().log_folder);
  std::lock_guard<std::mutex> lock(mu_);
  const std::string_view area(area_.get(), kResultAreaSize);
  const int count = FieldNumber(FieldOf(area, kBlockCnt));
  // The count is the engine's and may exceed what the area holds: with 12 declared, index 10
  // passes the count but not kMaxRecords.
  if (index < 0 || index >= count || index >= static_cast<int>(kMaxRecords)) {
    log.Write("=== GetAddrList(" + std::to_string(index) + ") : Invalid index");
    if (out != nullptr) out[0] = '\0';
    return;
  }
  log.Write("=== GetAddrList(" + std::to_string(index + 1) + "/" + std::to_string(count) + ")");
  // With a 377-byte header and 1080-byte records, index 2 starts at 377 + 2160 = 2537.
  std::string_view text = area.substr(kHeaderSize + kAddrRecordSize * index, kAddrRecordSize);
  text = text.substr(0, text.find('\0'));
  log.Write(text);
  if (out != nullptr) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
  }
}

void AddressClient::CopyField(Field field, char* out) {
  if (out == nullptr) return;
  std::lock_guard<std::mutex> lock(mu_);
  std::memcpy(out, area_.get() + field.pos, field.width);
  out[field.width] = '\0';
}

}  // namespace adrona
