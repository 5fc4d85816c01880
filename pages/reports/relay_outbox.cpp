// The relay outbox: "outbox.json" in the relay outbox store, rebuilt whole
// from the switched-on reminders while the relay's marker is there.
//
// The file, byte for byte, with no white space and no line end:
//   {"v":1,"rows":[ROW,ROW,...]}
// where each ROW is {"k":"E-R","msg":E,"days":D}: the event number E, the
// record id R and the days D from today until the reminder falls due (its
// event date less its lead, 0 once that day has come), all unsigned decimals.
// The rows come in the statement's order, by event and then by record id.
//
// Statements:
//   R75_reminders_for_the_outbox  event, record id and days of every
//                                 switched-on reminder that falls due within
//                                 a year
#include "pages/reports/relay_outbox.hpp"

#include <string_view>

namespace vh::pages {
namespace {

constexpr std::string_view kMarkerName = "relay.installed";
constexpr std::string_view kOutboxName = "outbox.json";

// The text's room: far more than the statement's 512 rows of at most 51
// bytes each ever need (26,128 bytes in all); a text that would not fit is
// not written at all.
constexpr uint64_t kOutboxTextBytes = 100'000;

constexpr std::string_view kHead = "{\"v\":1,\"rows\":[";
constexpr std::string_view kRowSeparator = ",";
constexpr std::string_view kRowKey = "{\"k\":\"";
constexpr std::string_view kRowKeyHyphen = "-";
constexpr std::string_view kRowMsg = "\",\"msg\":";
constexpr std::string_view kRowDays = ",\"days\":";
constexpr std::string_view kRowEnd = "}";
constexpr std::string_view kEnd = "]}";

enum Column : uint64_t { kEvent = 0, kRecordId = 1, kDays = 2 };

// The whole text of the outbox from the statement's rows.
void append_rows(Page& p, ArenaText& text) {
  for (uint64_t row = 0; row < p.rows(); ++row) {
    if (row > 0) text.append(kRowSeparator);
    const uint64_t event = static_cast<uint64_t>(p.cell_int(row, kEvent));
    text.append(kRowKey).append_unsigned(event).append(kRowKeyHyphen);
    text.append_unsigned(static_cast<uint64_t>(p.cell_int(row, kRecordId)));
    text.append(kRowMsg).append_unsigned(event);
    text.append(kRowDays).append_unsigned(static_cast<uint64_t>(p.cell_int(row, kDays))).append(kRowEnd);
  }
}

}  // namespace

Relay relay_installed(Page& p) {
  switch (p.relay_file_lookup(kMarkerName)) {
    case StoreAnswer::kDone: return Relay::kInstalled;
    case StoreAnswer::kAbsent: return Relay::kNotInstalled;
    default: return Relay::kFolderRefused;
  }
}

OutboxWrite write_outbox_json(Page& p) {
  const Relay relay = relay_installed(p);
  if (relay == Relay::kFolderRefused) return OutboxWrite::kFolderRefused;
  if (relay == Relay::kNotInstalled) return OutboxWrite::kNoRelay;
  if (!p.read(stmt::R75_reminders_for_the_outbox)) return OutboxWrite::kNotRead;
  ArenaText text = p.text(kOutboxTextBytes);
  text.append(kHead);
  append_rows(p, text);
  text.append(kEnd);
  if (!text.fits()) return OutboxWrite::kTooLong;
  switch (p.relay_store_write_file(kOutboxName, text.bytes())) {
    case StoreAnswer::kDone: return OutboxWrite::kWritten;
    case StoreAnswer::kFull:
    case StoreAnswer::kDiskFull: return OutboxWrite::kNoRoom;
    default: return OutboxWrite::kFolderRefused;
  }
}

}  // namespace vh::pages
