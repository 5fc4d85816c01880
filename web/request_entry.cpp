// The request entry until the framework's router is in place: a head it cannot
// parse is answered 400 with an empty text body, every other request 404.
#include <string_view>

#include "core/http_message.hpp"
#include "service/contract/exchange.hpp"
#include "web/layout.hpp"
#include "web/request_entry.hpp"

namespace vh {
namespace {

using web_layout::kApplication;

constexpr uint64_t kHeaderSlots = 48;
constexpr int64_t kStatusBadRequest = 400;
constexpr int64_t kStatusNotFound = 404;
constexpr std::string_view kNotFoundBody =
    "<!doctype html><title>Not found</title><p>Not found</p>\n";
static_assert(http_message_size(kHeaderSlots) <= kApplication.request_message.size);

}  // namespace

int64_t route_request(const Memory& m) {
  RequestExchange x(m);
  const uint64_t request = static_cast<uint64_t>(x.get(ExchangeWord::kRequestAddress));
  const uint64_t length = static_cast<uint64_t>(x.get(ExchangeWord::kRequestLength));
  const uint64_t span = static_cast<uint64_t>(x.get(ExchangeWord::kSpanStart));
  const uint64_t span_length = static_cast<uint64_t>(x.get(ExchangeWord::kSpanLength));
  const uint64_t msg = kApplication.request_message.offset;
  const uint64_t complete = kApplication.request_complete.offset;

  http_message_init(m, msg, kHeaderSlots);
  http_parse_request_head(m, request, length, msg, complete);
  if (m.load_u8(complete) != 1) {
    x.set(ExchangeWord::kStatus, kStatusBadRequest);
    x.set(ExchangeWord::kContentKind, kContentKindText);
    x.set(ExchangeWord::kBodyLength, 0);
    return 0;
  }
  if (kNotFoundBody.size() > span_length) return kEntryDidNotFit;
  m.copy_in(span, kNotFoundBody.data(), kNotFoundBody.size());
  x.set(ExchangeWord::kStatus, kStatusNotFound);
  x.set(ExchangeWord::kContentKind, kContentKindHtml);
  x.set(ExchangeWord::kBodyLength, static_cast<int64_t>(kNotFoundBody.size()));
  return 0;
}

}  // namespace vh
