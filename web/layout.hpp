// The application's places in its part of the working memory, laid out once
// around the places that the service calls keep there.
#pragma once

#include <cstdint>

#include "service/contract/places.hpp"

namespace vh::web_layout {

struct ApplicationArea {
  Layout layout{memory_map::kRegions.application_area};
  // The request entry's HttpMessage of 48 slots and the parser's complete flag.
  Region request_message = layout.take(1'664);
  Region request_complete = layout.take(8);
  // Kept by the service calls (service/contract/places.hpp).
  Region service_calls = layout.take_at(contract::kServiceCalls.all);
  // The query kit's one QueryRequest area and the application's one result
  // buffer: every statement's QueryResult lands here and overwrites the last.
  Region query_request = layout.take(65'536, 65'536);
  Region query_result = layout.take(262'144, 65'536);
};
inline constexpr ApplicationArea kApplication{};

}  // namespace vh::web_layout
