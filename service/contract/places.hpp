// The application's part of the working memory, and the places in it that
// the service calls keep for themselves. The application lays out the rest of
// its area around them (web/layout.hpp) and uses these for nothing else.
#pragma once

#include <cstdint>

#include "host/api/layout.hpp"
#include "host/api/memory_map.hpp"

namespace vh::contract {

struct ServiceCallPlaces {
  Layout layout{memory_map::kRegions.application_area};
  // The crypto client's CryptoRequest being built, and the CryptoReply it
  // received last (its payload starts 16 bytes in).
  Region crypto_request = layout.take_at(33'705'984, 2'048);
  Region crypto_reply = layout.take(512);
  // The request state's scratch ByteBuffer record, the status byte of its
  // appends and its 400-byte area. log_event re-binds the buffer to the area
  // (clearing it) and builds its line there; new_random_token reports through
  // the status byte. The framework's request state uses these same places for
  // its scratch texts, so nothing it keeps there survives a log_event.
  Region scratch_buffer = layout.take(24);
  Region scratch_status = layout.take(8);
  Region scratch_area = layout.take(400);
  // All of the above, for the application's layout to step over.
  Region all = Region{crypto_request.offset, layout.next() - crypto_request.offset};
};
inline constexpr ServiceCallPlaces kServiceCalls{};
static_assert(kServiceCalls.crypto_reply.offset == 33'708'032);

}  // namespace vh::contract
