// What the application implements for the service: its request entry, its
// scheduled jobs and its entry after each of them, and the RequestExchange
// through which the service hands it one request (or one job) and takes its
// answer back.
//
// Before every request and every job the service zero-fills the low area and
// writes a fresh exchange at its start; an ordinary request's bytes follow it.
#pragma once

#include <cstdint>
#include <span>

#include "core/memory.hpp"
#include "core/word_record.hpp"
#include "host/api/memory_map.hpp"

namespace vh {

// The eleven words of the exchange: the service fills the first four and the
// last two of its own (usable end and reserve); the application writes the
// body length, the status (0 means 200), the ContentKind and, when it has
// header lines, their address and length.
enum class ExchangeWord : uint64_t {
  kRequestAddress = 0,
  kRequestLength = 1,
  kSpanStart = 2,
  kSpanLength = 3,
  kBodyLength = 4,
  kStatus = 5,
  kUsableEnd = 6,
  kReserve = 7,
  kContentKind = 8,
  kHeaderLinesAddress = 9,
  kHeaderLinesLength = 10,
  kCount
};

struct LowArea {
  Layout layout{memory_map::kRegions.low_area};
  Region exchange = layout.take(8 * static_cast<uint64_t>(ExchangeWord::kCount));
  // An ordinary request's bytes are copied here for the application.
  Region request_bytes = layout.take_rest();
};
inline constexpr LowArea kLowArea{};
static_assert(kLowArea.exchange.offset == 0 && kLowArea.request_bytes.offset == 88);

struct RequestExchange : WordRecord<ExchangeWord> {
  explicit RequestExchange(const Memory& m) : WordRecord(m, kLowArea.exchange.offset) {}
};

// The TCP port the service listens on, once the host has set up the
// listener (0 before, -1 when that failed): the program's own origin and
// Host name carry it.
inline int64_t listening_port(const Memory& m) { return m.load_i64(memory_map::kListenPortWord); }

// ContentKind values of the exchange: each is sent with "; charset=utf-8",
// and every other value as text/html.
inline constexpr int64_t kContentKindHtml = 0;
inline constexpr int64_t kContentKindJson = 1;
inline constexpr int64_t kContentKindText = 2;

// The application's request entry, called once per request with nothing but
// the working memory: 0 when it wrote an answer into the exchange; any other
// result (a fault's negative code included) is refused with 500.
using RequestEntry = int64_t (*)(const Memory& m);
// Results of the request entry besides 0, each refused with its own reason.
inline constexpr int64_t kEntryMalformedRequest = 1;
inline constexpr int64_t kEntryNoRoute = 2;
inline constexpr int64_t kEntryDidNotFit = 3;
inline constexpr int64_t kEntryLayoutCollides = 4;

// A scheduled job, called with nothing but the working memory after the low
// area has been cleared and a job exchange laid out; its result and any fault
// inside it are ignored.
using ScheduledJob = int64_t (*)(const Memory& m);
// The job of each schedule, by schedule index; a schedule past the end (or a
// null entry) has no job.
using ScheduledJobs = std::span<const ScheduledJob>;

// The application's entry after each request and each job, called with
// nothing but the working memory once the answer has been sent (or refused)
// and the connection closed, and once a job has ended, however it ended:
// what the request or the job wrote in the application's places is cleared
// there, so none of it waits for the next request. A fault inside it is
// ignored; the next request or job begins by clearing the same places.
using AfterEntry = void (*)(const Memory& m);

}  // namespace vh
