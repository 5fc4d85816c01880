// RequestState: the framework's record of the current request, one record at
// a fixed place that serves one request at a time and is never cleared as a
// whole. request_begin sets the words it owns at the start of every request
// (the overflow flag, the user id and the new-csrf flag before the head is
// parsed); every other word is written by its owner before that owner reads
// it in the same request.
#pragma once

#include <cstdint>

#include "core/word_record.hpp"
#include "web/layout.hpp"

namespace vh::web {

enum class StateWord : uint64_t {
  // From the exchange.
  kRequestAddress,
  kRequestLength,
  kSpanStart,
  kSpanLength,
  // RequestMethod.
  kMethod,
  // The target up to its first "?", the bytes after it, and the body.
  kPathAddress,
  kPathLength,
  kQueryAddress,
  kQueryLength,
  kBodyAddress,
  kBodyLength,
  // 1 once an append to the page body or the header lines failed; sticky.
  kOverflow,
  // The value the last cookie lookup found (length 0 when none).
  kCookieValueAddress,
  kCookieValueLength,
  // Where the next parameter of the QueryRequest goes, and 1 when the
  // request being built no longer fits its area.
  kQueryCursor,
  kQueryOverflow,
  // The most bytes of the query request area and of the result buffer that
  // any statement of this request wrote: what the next request clears.
  kQueryRequestUsed,
  kQueryResultUsed,
  // The most bytes of the uploads transfer area that an upload or a download
  // of this request used: what the next request clears.
  kUploadTransferUsed,
  // Length of the result cell located last.
  kCellLength,
  // The signed-in user, 0 for nobody; 1 when this request made the CsrfToken.
  kUserId,
  kNewCsrf,
  // Flags of the pages: the account page's balance, and whether the
  // requirements loaded last carry the offer columns.
  kBalanceFound,
  kOfferColumns,
  // The multipart reader's spans: boundary, the part's value, its file name.
  kMultipartBoundaryAddress,
  kMultipartBoundaryLength,
  kMultipartValueAddress,
  kMultipartValueLength,
  kMultipartFileNameAddress,
  kMultipartFileNameLength,
  // One word for the dashboard.
  kDashboardScratch,
  // The lengths of the two long stash slots.
  kLongStashLength0,
  kLongStashLength1,
  // The page body and the header lines: ByteBuffer records of three words.
  kPageBody,
  kPageBodyCapacity,
  kPageBodyLength,
  kHeaderLines,
  kHeaderLinesCapacity,
  kHeaderLinesLength,
  // Five one-byte success flags, one per kind of operation (OkByte).
  kOkBytes,
  // The next free byte of the request's scratch arena.
  kArenaNext,
  // The cell located last, by its index in the result and its address, so
  // that reading a row's cells in order does not walk from the first cell
  // every time, and the first cell of its row, so that reading them out of
  // order does not either; reset by every statement.
  kCellCursorIndex,
  kCellCursorAddress,
  kCellRowIndex,
  kCellRowAddress,
  kCount
};

// The one-byte flags of kOkBytes: what each kind of operation hands to the
// core routines as its ok or status byte. A value means nothing once the
// operation that set it has returned.
enum class OkByte : uint64_t {
  kHeadParse = 0,
  kPageBody = 1,
  kHeaderLines = 2,
  kLookup = 3,
  kCookieText = 4,
};

// RequestMethod: the method code of a request. Only the exact upper-case
// tokens count. HEAD is routed as GET (the service sends its head without
// the body); every other method is 0 and matches no route.
enum class RequestMethod : int64_t {
  kOther = 0,
  kGet = 1,
  kPost = 2,
  kHead = 3,
};

class RequestState : public WordRecord<StateWord> {
 public:
  explicit RequestState(const Memory& m)
      : WordRecord(m, web_layout::kApplication.request_state.offset) {}
  uint64_t ok_byte(OkByte b) const { return address(StateWord::kOkBytes) + static_cast<uint64_t>(b); }
  uint64_t page_body() const { return address(StateWord::kPageBody); }
  uint64_t header_lines() const { return address(StateWord::kHeaderLines); }
  RequestMethod method() const { return static_cast<RequestMethod>(get(StateWord::kMethod)); }
};
static_assert(RequestState::kSize <= web_layout::kApplication.request_state.size);

}  // namespace vh::web
