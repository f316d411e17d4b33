// The list events of the phone manager: which GetData_* accessor reads the
// rows of each, and its column names in the order the shell prints them.
//
// A list event passes nDataCnt rows and a data key (nDataKey) that is valid
// only while the event is being handled; the shell reads every cell through
// the accessor (nDataKey, row, column) from inside its event handler.
// Constant data; any thread.
#pragma once

#include <span>
#include <string_view>

namespace zavsh {

struct ListEvent {
  const char* event;
  const char* accessor;
  std::span<const char* const> columns;
};

std::span<const ListEvent> ListEvents();

// The entry of an event by name (ASCII case-insensitive); nullptr when the
// event is not a known list event.
const ListEvent* FindListEvent(std::string_view eventName);

}  // namespace zavsh
