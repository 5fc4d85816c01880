#include "web/request_entry.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "service/contract/exchange.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

constexpr uint64_t kRequestAt = 88;
constexpr uint64_t kSpan = 1'048'576;

struct Answer {
  int64_t result, status, kind;
  std::string body;
};

Answer route(const std::string& request, int64_t span_length = 1 << 20) {
  test::TestMemory t;
  RequestExchange x(t.mem());
  std::memcpy(t.raw(kRequestAt), request.data(), request.size());
  x.set(ExchangeWord::kRequestAddress, kRequestAt);
  x.set(ExchangeWord::kRequestLength, static_cast<int64_t>(request.size()));
  x.set(ExchangeWord::kSpanStart, kSpan);
  x.set(ExchangeWord::kSpanLength, span_length);
  int64_t r = route_request(t.mem());
  return {r, x.get(ExchangeWord::kStatus), x.get(ExchangeWord::kContentKind),
          std::string(reinterpret_cast<const char*>(t.raw(kSpan)),
                      static_cast<size_t>(x.get(ExchangeWord::kBodyLength)))};
}

TEST(RequestEntry, AnUnparsableHeadIsAnswered400WithAnEmptyTextBody) {
  for (const char* bad : {"GET /\r\n\r\n", "GET / HTTP/1.1\nHost: a\r\n\r\n", "GET / HTTP/1.1\r\n"}) {
    Answer a = route(bad);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.kind, kContentKindText);
    EXPECT_EQ(a.body, "");
  }
}

TEST(RequestEntry, EveryOtherRequestIsNotFound) {
  Answer a = route("POST /entities/new HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.kind, kContentKindHtml);
  EXPECT_NE(a.body.find("Not found"), std::string::npos);
  EXPECT_EQ(route("GET / HTTP/1.1\r\n\r\n", 8).result, kEntryDidNotFit);
}

}  // namespace
}  // namespace vh
