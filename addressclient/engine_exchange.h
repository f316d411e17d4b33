// One query to the address engine: connect (one retry), send the request
// whole, read the reply into a result area, disconnect — with the log lines
// of every step.
//
// Times: `timeout` bounds the connect (each attempt), the send, and the whole
// reply counted from the end of the send; a reply that has not fully arrived
// by then fails the query. A closed or broken connection fails it at once.
// Before each header read and before retrying a failed data read the
// exchange pauses `read_pause`.
//
// Runs on the caller's thread and blocks it; it owns its socket for the
// length of the call. The area (kResultAreaSize bytes) belongs to the caller;
// the exchange fills it with spaces, then with what the engine sent, and
// blanks it again when the query fails.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "addressclient/address_log.h"

namespace adrona {

struct ExchangeTiming {
  std::chrono::milliseconds timeout{10000};
  std::chrono::milliseconds connect_retry_pause{400};
  std::chrono::milliseconds read_pause{100};
  // Runs after the first connect attempt failed, before the pause (tests
  // start a late engine here).
  std::function<void()> after_first_connect_failure;
};

// The engine address must be a dotted IPv4 address (no name lookup); port 1
// to 65535. True when the reply was read whole.
bool CleanAddress(const std::string& address, unsigned port, std::string_view record, char* area,
                  const ExchangeTiming& timing, const AddressLog& log);

}  // namespace adrona
