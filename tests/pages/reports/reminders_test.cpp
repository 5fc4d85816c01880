// The reminders in process, against a real database file and the real relay
// outbox store: the outbox's bytes (read back as JSON too), the relay's
// marker, the switch action, the queue's actions, the Reminders and Sending
// pages, and the scheduled job run by the scheduler under a scripted clock.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/heap.hpp"
#include "core/json.hpp"
#include "host/stores.hpp"
#include "pages/reports/nightly_job.hpp"
#include "pages/routes.hpp"
#include "service/loop/scheduler.hpp"
#include "support/failing_files.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

// Sentinel returned by outbox() when outbox.json cannot be opened, so tests can assert that no
// outbox was ever written, as opposed to an empty one.
constexpr char kNoFile[] = "(no file)";
// What a rebuild writes when no switched-on reminder qualifies: the fixed head with an empty rows
// array, 17 bytes as checked at the end of the first test.
constexpr char kEmptyOutbox[] = R"({"v":1,"rows":[]})";
// The message of the plain refusal page; tests check that it appears when nothing was saved and is
// absent from the partly-saved page.
constexpr char kRefusedText[] = "The database refused this change, so it was not saved.";

// ---- The outbox read back by the system's JSON reader ------------------------------

struct OutboxRow {
  // The row's key, "<event>-<record>", for example "1-12" for event 1 of requirement 12.
  std::string k;
  // Starts at -1, a value no real row in these tests carries, so a member the parse never reached
  // stays visible in a failed comparison.
  int64_t msg = -1;
  int64_t days = -1;
  // Defaulted equality lets EXPECT_EQ compare whole vectors of rows field by field.
  bool operator==(const OutboxRow&) const = default;
};

// Copies a string node's bytes out of the simulated memory: data() is the text's address there and
// length() its byte count.
std::string node_text(const Memory& m, const JsonValueView& v) {
  return std::string(reinterpret_cast<const char*>(m.bytes(v.data(), v.length())), v.length());
}
// Same copy for a member's key, which has its own address and length on the node.
std::string node_key(const Memory& m, const JsonValueView& v) {
  return std::string(reinterpret_cast<const char*>(m.bytes(v.key(), v.key_length())), v.key_length());
}

// One row object: exactly "k" (text), "msg" and "days" (integers), in that order.
OutboxRow read_row(const Memory& m, const JsonValueView& object) {
  // The fields stay at their defaults if the object has fewer members than expected, because the
  // walk below stops early.
  OutboxRow row;
  EXPECT_EQ(object.kind(), JsonKind::kObject);
  EXPECT_EQ(object.length(), 3u);
  // data() of an object gives its first member's address; members are chained through next(), and
  // 0 ends the chain.
  uint64_t member = object.data();
  // The keys are checked in this fixed order, so a row with the right members in another order
  // fails the test.
  for (const char* key : {"k", "msg", "days"}) {
    // A row with fewer than three members ends the walk here rather than reading a member at
    // address 0.
    if (member == 0) break;
    const JsonValueView v(m, member);
    EXPECT_EQ(node_key(m, v), key);
    if (std::strcmp(key, "k") == 0) {
      EXPECT_EQ(v.kind(), JsonKind::kString);
      row.k = node_text(m, v);
    } else {
      // Both "msg" and "days" must be integers; the key is streamed into the failure message so it
      // shows which one was not.
      EXPECT_TRUE(v.kind() == JsonKind::kNumber && v.is_integer()) << key;
      (std::strcmp(key, "msg") == 0 ? row.msg : row.days) = v.integer();
    }
    // Moves to the next member in the chain; after the third it is expected to be 0, which the
    // length check above already requires.
    member = v.next();
  }
  return row;
}

// The outbox parsed: {"v":1,"rows":[...]} and nothing else; fails the test otherwise.
std::vector<OutboxRow> parse_outbox(const std::string& text) {
  // Layout of the scratch memory: heap header at 0, parser state at 64, status word at 160, a 1
  // MiB heap region from 4,096, and the text right after it at 4,096 + 1,048,576 = 1,052,672.
  constexpr uint64_t kHeap = 0, kParser = 64, kStatus = 160, kRegion = 4'096, kRegionSize = 1 << 20;
  constexpr uint64_t kText = kRegion + kRegionSize;
  // Sized to hold the text at kText with 8 spare bytes past its end.
  TestMemory t(kText + text.size() + 8);
  const Memory& m = t.mem();
  // The parser is handed the heap at kHeap, so the heap has to be set up over its region before
  // parsing.
  heap_init(m, kHeap, kRegion, kRegionSize, kStatus);
  std::memcpy(t.raw(kText), text.data(), text.size());
  // A root of 0 means the text did not parse; the caller then gets an empty vector and the test is
  // already failed.
  const uint64_t root = json_parse_document(m, kHeap, kParser, kText, text.size(), kStatus);
  std::vector<OutboxRow> rows;
  if (root == 0) {
    ADD_FAILURE() << "not JSON: " << text;
    return rows;
  }
  const JsonValueView top(m, root);
  EXPECT_EQ(top.kind(), JsonKind::kObject);
  // Exactly two members: "v" and then "rows". The walk below takes them by position through
  // next(), so their order is checked too.
  EXPECT_EQ(top.length(), 2u);
  const JsonValueView v(m, top.data());
  EXPECT_EQ(node_key(m, v), "v");
  // The format version written by the outbox must be 1.
  EXPECT_EQ(v.integer(), 1);
  const JsonValueView list(m, v.next());
  EXPECT_EQ(node_key(m, list), "rows");
  EXPECT_EQ(list.kind(), JsonKind::kArray);
  // Each array element is an object read by read_row; the loop follows next() from the first
  // element until 0.
  for (uint64_t c = list.data(); c != 0; c = JsonValueView(m, c).next()) rows.push_back(read_row(m, JsonValueView(m, c)));
  return rows;
}

// ---- The scheduler's clock, scripted; every other call goes to the fixture's ---------

int64_t g_clock_ticks = 0;
// The call table holds plain function pointers with no context, so the scripted time they serve
// lives in the global g_clock_ticks. Writes all pass straight through to the fixture's host.
int64_t job_write(uint64_t channel, const uint8_t* bytes, uint64_t length, uint64_t offset) {
  return fixture_calls()->host_write(channel, bytes, length, offset);
}
int64_t job_read(uint64_t channel, uint8_t* buffer, uint64_t capacity, uint64_t offset) {
  // Only reads of the clock channel are scripted; every other channel still reaches the fixture's
  // real host reads.
  if (channel != kChannelClock) return fixture_calls()->host_read(channel, buffer, capacity, offset);
  // The clock answer is one 8-byte tick count; a smaller buffer gets -1 and is not written.
  if (capacity < 8) return -1;
  // Copies the int64 in host byte order and reports the 8 bytes written.
  std::memcpy(buffer, &g_clock_ticks, 8);
  return 8;
}
// Writes go to job_write and reads to job_read; tick() gives this table to the scheduler's memory
// view.
constexpr HostCallTable kJobCalls{&job_write, &job_read};

// Clock ticks (100 ns since 1601) of hh:mm on some day, UTC.
int64_t ticks_at(int64_t hour, int64_t minute) {
  // kDay is a fixed day counted from 1970-01-01; kMinutes1601To1970 is 134,774 days times 1,440;
  // and a minute is 60 s times 10^7 ticks of 100 ns.
  constexpr int64_t kDay = 20'800, kMinutes1601To1970 = 194'074'560, kTicksPerMinute = 600'000'000;
  // Example: ticks_at(11, 0) = (29,952,000 + 660 + 194,074,560) minutes = 224,027,220 minutes,
  // times 600,000,000, which gives 134,416,332,000,000,000 ticks. That is well within int64.
  return (kDay * 1'440 + hour * 60 + minute + kMinutes1601To1970) * kTicksPerMinute;
}

// The one job the scheduler is given in these tests.
constexpr ScheduledJob kJobs[] = {&nightly_job};

// A table case's test name: the letters and digits of its `what`.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  // gtest allows only letters, digits and underscores in parameter names, so every other character
  // is dropped: "set, the first switch added refused" becomes "setthefirstswitchaddedrefused".
  std::string name;
  for (const char* c = param.param.what; *c != '\0'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

// Each test gets its own database and relay folder from WebFixture, with the pages' routes served
// and a signed-in session for user 1 together with its CSRF cookie.
class Reminders : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(pages::kRoutes);
    // post() sends these cookies with the matching CSRF field; the action tests rely on that
    // pairing.
    cookies = session_for(1) + "; " + csrf_cookie();
    // The relay's store folder is made empty and with no marker, so the relay counts as absent
    // until a test calls put_marker().
    std::filesystem::create_directories(outbox_folder());
    // Institution 1 and entity 1 are the ones that account() points every account at.
    run("INSERT INTO institutions (id, name) VALUES (1, 'First Bank');"
        "INSERT INTO entities (id, name) VALUES (1, 'Ann')");
  }

  // Each call opens the database file afresh, so the file holds whatever the program has committed
  // since.
  void run(const std::string& sql) const { SqliteFile(database_path()).run(sql); }
  std::string text(const std::string& sql) const { return SqliteFile(database_path()).text(sql); }

  std::string outbox_folder() const { return folder.path + "/relay/outbox"; }
  void put_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(outbox_folder() + "/" + name, std::ios::binary) << bytes;
  }
  // The file named relay.installed is the marker whose presence counts as the relay being
  // installed; its bytes are filler, and one test shows that its size is not read.
  void put_marker(size_t bytes = 0) const { put_file("relay.installed", std::string(bytes, 'm')); }
  std::string outbox() const {
    std::ifstream in(outbox_folder() + "/outbox.json", std::ios::binary);
    // A missing or unreadable outbox.json gives kNoFile rather than an empty string.
    if (!in) return kNoFile;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // An open account of the household (removed when deleted is set).
  void account(int id, bool deleted = false) const {
    // The label is "Account <id>", which the Reminders page and the queue's messages show;
    // accounts with is_deleted set are left out of the outbox and the page.
    run("INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number, "
        "is_deleted) VALUES (" + std::to_string(id) + ", 1, 1, 'Account " + std::to_string(id) + "', '', '', " +
        (deleted ? "1" : "0") + ")");
  }
  // An open requirement of the account, due on today moved by the modifier
  // ("+20 days"; "" for no due date).
  void requirement(int id, int account_id, const std::string& due, int lead_days = 14) const {
    // "" stores an empty due date rather than a date. Otherwise SQLite's date('now', modifier)
    // dates it relative to the day the test runs, so all expectations are in days from today.
    const std::string due_on = due.empty() ? "''" : "date('now', '" + due + "')";
    // The type is the smallest req_types id, whatever it is; the label is "Req <id>".
    run("INSERT INTO requirements (id, account_id, type_id, label, due_on, lead_days) VALUES (" +
        std::to_string(id) + ", " + std::to_string(account_id) + ", (SELECT min(id) FROM req_types), 'Req " +
        std::to_string(id) + "', " + due_on + ", " + std::to_string(lead_days) + ")");
  }
  void switch_set(int event, int id, const std::string& value = "1") const {
    // A switch is the settings row named "nudge.<event>.<record>"; its value is stored as given.
    run("INSERT INTO settings (name, value) VALUES ('nudge." + std::to_string(event) + "." + std::to_string(id) +
        "', '" + value + "')");
  }
  // Settings rows written as "name=value", comma-separated ("" for none).
  void put_switches(const std::string& rows) const {
    // Example: "nudge.1.12=1,nudge.10.12=1" inserts two rows in that order. An empty string
    // inserts nothing. Values must not contain commas.
    for (std::string rest = rows; !rest.empty();) {
      const size_t comma = rest.find(','), eq = rest.find('=');
      const std::string row = rest.substr(0, comma);
      // The '=' is looked for in the rest of the string, so it must fall inside the first row;
      // every row here has one.
      run("INSERT INTO settings (name, value) VALUES ('" + row.substr(0, eq) + "', '" + row.substr(eq + 1) + "')");
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
  }
  std::string switches() const {
    // Ordered by id, which is insertion order, so the text shows the order in which the action
    // wrote its rows. With no switch rows the tests expect "".
    return text("SELECT group_concat(name || '=' || value, ',') FROM (SELECT name, value FROM settings "
                "WHERE name LIKE 'nudge.%' ORDER BY id)");
  }

  Reply post(const std::string& path, const std::string& fields) {
    // Every post carries the session's valid CSRF token first; extra fields are joined on with
    // '&'.
    return request("POST", path, cookies, "csrf=" + csrf_token() + (fields.empty() ? "" : "&" + fields));
  }
  // The switch action; every post to it, whatever its fields, also rebuilds the outbox.
  Reply nudge(const std::string& fields) { return post("/nudge", fields); }

  // One scheduler tick with the clock at hh:mm; the schedule fires at minute 0.
  void tick(int64_t hour, int64_t minute) {
    // Sets the scripted time before the tick so the scheduler's clock read sees it.
    g_clock_ticks = ticks_at(hour, minute);
    // A second view over the same memory bytes, using kJobCalls, so that only the scheduler's
    // clock reads are scripted and everything else runs against the fixture's host.
    const Memory job_memory(memory.raw(), memory.size(), &kJobCalls);
    // One pass of the scheduler. The job runs only when this tick crosses minute 0 from a
    // previously noted time, so tests tick at hh:59 first and then at (hh+1):00.
    scheduler_tick(job_memory, kChannelConsoleOut, kChannelClock, kJobs);
  }

  std::string cookies;
};

TEST_F(Reminders, TheOutboxHoldsTheSwitchedOnRemindersByteForByte) {
  const struct {
    const char* name;
    // Lead 14 days: due in 20 days gives 20 - 14 = 6 days until the lead begins; inside the lead
    // or on the due day it is 0; past the due date there is no row.
    const char* due;  // requirement 12's due date, lead 14, event 1 on
    const char* bytes;
  } cases[] = {
      {"lead begins in 6 days", "+20 days", R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":6}]})"},
      {"lead has begun", "+10 days", R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":0}]})"},
      {"due today", "+0 days", R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":0}]})"},
      {"overdue", "-1 days", kEmptyOutbox},
      {"lead a year away", "+379 days", R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":365}]})"},
      {"lead further away", "+380 days", kEmptyOutbox},
  };
  // The marker must exist, or the outbox is never written and every case would see the old file.
  put_marker();
  account(3);
  // Switch event 1 of requirement 12 is on, and it stays so across all cases; only the requirement
  // is replaced in each case.
  switch_set(1, 12);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run("DELETE FROM requirements");
    requirement(12, 3, c.due);
    // A direct deposit 99 that does not exist still makes a valid switch post, and that post
    // rebuilds the outbox.
    EXPECT_EQ(nudge("kind=dd&ref=99&account=3").status, 303);  // any switch post rebuilds the outbox
    EXPECT_EQ(outbox(), c.bytes);
    // Beyond matching the bytes, the outbox must parse with the program's own JSON reader in its
    // exact shape.
    parse_outbox(outbox());
  }
  // The byte counts of a one-row outbox and of the empty one, pinned so that a change to the
  // format shows up here.
  EXPECT_EQ(std::string(R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":6}]})").size(), 46u);
  EXPECT_EQ(std::string(kEmptyOutbox).size(), 17u);
}

TEST_F(Reminders, RowsComeByEventThenRecordAndARemovedAccountsRemindersLeave) {
  put_marker();
  account(3);
  // Account 4 is removed, so its requirement 7 and its direct deposit 9 give no rows even though
  // their switches are on.
  account(4, true);
  requirement(12, 3, "+20 days");
  requirement(5, 3, "+30 days");
  requirement(7, 4, "+20 days");  // of a removed account
  // Only requirement 12 gets a window: 40 days from today, which gives event 10 its 40 days.
  run("UPDATE requirements SET starts_on = date('now'), window_days = 40 WHERE id = 12");
  run("INSERT INTO direct_deposits (id, account_id, source, turn_off_by) VALUES "
      "(8, 3, 'Pay', date('now', '+10 days')), (9, 4, 'Pay', date('now', '+10 days'))");
  for (int id : {12, 5, 7}) switch_set(1, id);
  switch_set(10, 12);
  switch_set(2, 8);
  switch_set(2, 9);
  // A switch naming no record gives no row and no failure.
  switch_set(1, 99);  // a switch of no record
  ASSERT_EQ(nudge("kind=none").status, 303);
  // Rows go by event and then by record id as a number: "1-5" precedes "1-12", though as text it
  // would sort after it. Requirement 5 is due in 30 days with lead 14, so days is 16.
  EXPECT_EQ(outbox(), R"({"v":1,"rows":[{"k":"1-5","msg":1,"days":16},{"k":"1-12","msg":1,"days":6},)"
                      R"({"k":"2-8","msg":2,"days":7},{"k":"10-12","msg":10,"days":40}]})");
  const std::vector<OutboxRow> rows = parse_outbox(outbox());
  const std::vector<OutboxRow> expected = {{"1-5", 1, 16}, {"1-12", 1, 6}, {"2-8", 2, 7}, {"10-12", 10, 40}};
  EXPECT_EQ(rows, expected);
}

// The longest outbox the records can make: a result's 512 rows, each of the
// longest event number, record id and day count, 26,128 bytes, written whole.
TEST_F(Reminders, TheLongestOutboxTheRecordsCanMakeIsWrittenWhole) {
  // Marker first, so the rebuild writes; the old bytes then show that the file is replaced whole.
  put_marker();
  put_file("outbox.json", "old bytes");
  account(3);
  // 512 requirements with no due date, each with the 19-digit id 10^18 + i and a 365-day window
  // from today; every one gets event 10 switched on.
  run("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 512) "
      "INSERT INTO requirements (id, account_id, type_id, starts_on, window_days) "
      "SELECT 1000000000000000000 + i, 3, 1, date('now'), 365 FROM k;"
      "INSERT INTO settings (name, value) SELECT 'nudge.10.' || id, '1' FROM requirements");
  std::string expected = R"({"v":1,"rows":[)";
  for (int i = 1; i <= 512; ++i)
    expected += std::string(i > 1 ? "," : "") + R"({"k":"10-)" + std::to_string(1000000000000000000 + i) +
                R"(","msg":10,"days":365})";
  expected += "]}";
  ASSERT_EQ(expected.size(), 26'128u);
  EXPECT_EQ(nudge("kind=none").status, 303);
  EXPECT_EQ(outbox(), expected);
}

// Past what a result holds, the outbox's text keeps within its bound of
// 100,000 bytes: up to it the file is written whole, beyond it the old file
// stays. No database file makes the channel answer so many rows, so the
// answer to the outbox's statement is scripted: rows as long as real ones.
TEST_F(Reminders, AnOutboxUpToItsBoundIsWrittenWholeAndALongerOneLeavesTheOldFile) {
  // Marker first, so that only the length of the text decides whether the file is written.
  put_marker();
  for (const auto& [length, written] : {std::pair{size_t{90'000}, true}, {size_t{100'000}, true},
                                        {size_t{100'001}, false}}) {
    SCOPED_TRACE(length);
    // Rows of 50 bytes and a separator; enough of them with a day count one
    // digit shorter to come to the length.
    const size_t rows = (length - 16 + 50) / 51, shorter = rows * 51 + 16 - length;
    // A result of three columns whose cells run row by row as event, record id, day count,
    // matching the real statement's answer.
    Result answer;
    answer.status = kQueryOk;
    answer.rows = rows;
    answer.columns = 3;
    std::string expected = R"({"v":1,"rows":[)";
    for (size_t i = 0; i < rows; ++i) {
      const std::string id = std::to_string(1000000000000000000 + i), days = i < shorter ? "36" : "365";
      answer.cells.insert(answer.cells.end(), {"10", id, days});
      expected += std::string(i > 0 ? "," : "") + R"({"k":"10-)" + id + R"(","msg":10,"days":)" + days + "}";
    }
    expected += "]}";
    ASSERT_EQ(expected.size(), length);
    // Reset each case, so a rejected text is seen to leave exactly these bytes.
    put_file("outbox.json", "old bytes");
    // The database channel's reads for the outbox's statement get this scripted answer in place of
    // the real one.
    answer_reads_of(stmt::R75_reminders_for_the_outbox.index, answer.bytes());
    EXPECT_EQ(nudge("kind=none").status, 303);
    answer_reads_of(0, "");
    // Checked with EXPECT_TRUE rather than EXPECT_EQ so that a failure prints only the first 100
    // bytes, not a 100,000-byte text.
    EXPECT_TRUE(outbox() == (written ? expected : "old bytes")) << outbox().substr(0, 100);
  }
}

TEST_F(Reminders, TheMarkerIsOnlyLookedForWhateverItsSize) {
  // Requirement 12, due in 20 days with lead 14, has event 1 on, so with the marker present its
  // row is days 6.
  account(3);
  requirement(12, 3, "+20 days");
  switch_set(1, 12);
  // Absent: nothing is written, and an outbox written before stays as it was.
  put_file("outbox.json", "old bytes");
  EXPECT_EQ(nudge("kind=none").status, 303);
  EXPECT_EQ(outbox(), "old bytes");
  // Without the marker the page shows the relay as off, and the saved switch as saved but needing
  // the relay.
  Reply page = get("/reminders", cookies);
  EXPECT_NE(page.body.find("<span class=pill>off</span>"), std::string::npos);
  EXPECT_NE(page.body.find("<span class=pill>saved, needs relay</span> <button type=submit>Stop reminder</button>"),
            std::string::npos);

  // An empty marker and a 1 MiB one must both count as installed.
  for (size_t size : {size_t{0}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    put_marker(size);
    put_file("outbox.json", "old bytes");
    EXPECT_EQ(nudge("kind=none").status, 303);
    EXPECT_EQ(outbox(), R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":6}]})");
    // With the marker present, the relay's card links to its settings and the same switch shows as
    // active.
    page = get("/reminders", cookies);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<a class='button primary' href=\"https://127.0.0.1:5191/\">Discord settings</a></div>"),
              std::string::npos);
    EXPECT_NE(page.body.find("<span class='pill done'>active</span> <button type=submit>Stop reminder</button>"),
              std::string::npos);
  }
}

TEST_F(Reminders, AListThatCannotBeReadLeavesTheOldOutbox) {
  put_marker();
  // The old file must survive a rebuild that cannot read its list.
  put_file("outbox.json", "old bytes");
  // More switched-on reminders than a result holds.
  run("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 513) "
      "INSERT INTO accounts (id, label, account_number, routing_number, safe_to_close_on) "
      "SELECT 100 + i, 'A', '', '', date('now', '+5 days') FROM k;"
      "INSERT INTO settings (name, value) SELECT 'nudge.6.' || id, '1' FROM accounts");
  // The post still redirects: the switch action does not report a failed outbox read to the user.
  EXPECT_EQ(nudge("kind=none").status, 303);
  EXPECT_EQ(outbox(), "old bytes");

  // The first tick only records 10:59; the tick at 11:00 crosses minute 0 and runs the job.
  tick(10, 59);
  tick(11, 0);
  EXPECT_EQ(outbox(), "old bytes");
  // The failed step is named on the console right after the start line.
  EXPECT_NE(console().find("schedule nightly started\nnightly: step failed: outbox\n"), std::string::npos) << console();
  EXPECT_NE(log_text().find("nightly: these steps failed: outbox "), std::string::npos) << log_text();
  // "filled and swept" belongs to the log line of a job with no failed step; here there must not
  // be one.
  EXPECT_EQ(log_text().find("filled and swept"), std::string::npos);
}

TEST_F(Reminders, AStoreTheRelayFilledRefusesTheOutboxAsAFailedStepNotAFault) {
  // The store takes 16 files: the marker and 15 of the relay's own, no outbox yet.
  put_marker();
  // Together with the marker, this takes all 16 files the store allows, so outbox.json cannot be
  // created.
  for (int i = 0; i < 15; ++i) put_file("relay-" + std::to_string(i) + ".log", "sent");
  account(3);
  requirement(12, 3, "+20 days");

  // The switch is saved and the post goes back as it does after any outbox failure.
  const Reply r = nudge("kind=req&ref=12&account=3&e1=1&back=1");
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/reminders");
  EXPECT_EQ(switches(), "nudge.1.12=1,nudge.10.12=0");
  EXPECT_EQ(outbox(), kNoFile);
  // A store with no room is neither logged nor shown as an error.
  EXPECT_EQ(log_text(), "");

  // The job runs its other steps and names the outbox in its log line.
  run("INSERT INTO sessions (token_hash, user_id, expires) VALUES ('old', 1, datetime('now', '-1 second'))");
  tick(10, 59);
  tick(11, 0);
  // The console ends with the run's start line and the outbox step's failure, and with no other
  // step failing.
  EXPECT_TRUE(console().ends_with("\nschedule nightly started\nnightly: step failed: outbox\n")) << console();
  EXPECT_EQ(text("SELECT count(*) FROM sessions WHERE token_hash = 'old'"), "0");
  EXPECT_NE(log_text().find("nightly: these steps failed: outbox "), std::string::npos) << log_text();
  EXPECT_EQ(log_text().find("filled and swept"), std::string::npos);
  EXPECT_EQ(outbox(), kNoFile);

  // Once the relay makes room, the next post writes the outbox.
  std::filesystem::remove(outbox_folder() + "/relay-0.log");
  EXPECT_EQ(nudge("kind=none").status, 303);
  EXPECT_EQ(outbox(), R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":6}]})");
}

TEST_F(Reminders, TheSwitchActionWritesEveryEventOfItsKindAndGoesBack) {
  const struct {
    const char* fields;
    // Each case starts from an empty settings table.
    const char* switches;  // after the post, from none
    const char* location;
  } cases[] = {
      {"kind=req&ref=12&account=3&e1=1", "nudge.1.12=1,nudge.10.12=0", "/account?id=3"},
      {"kind=req&ref=12&account=3&e10=1&back=1", "nudge.1.12=0,nudge.10.12=1", "/reminders"},
      {"kind=req&ref=12&e1=2", "nudge.1.12=2,nudge.10.12=0", "/account?id=0"},
      {"kind=dd&ref=8&account=3&e2=1", "nudge.2.8=1", "/account?id=3"},
      {"kind=offer&ref=4&account=3&e3=1&e5=1", "nudge.3.4=1,nudge.5.4=1", "/offers"},
      {"kind=offer&ref=4&e3=1&back=1", "nudge.3.4=1,nudge.5.4=0", "/reminders"},
      {"kind=account&ref=3&account=3&e8=1",
       "nudge.4.3=0,nudge.6.3=0,nudge.7.3=0,nudge.8.3=1,nudge.9.3=0", "/account?id=3"},
      {"kind=REQ&ref=12&account=3&e1=1", "", "/account?id=3"},
      {"kind=requirement&ref=12&e1=1&back=1", "", "/reminders"},
      {"ref=12&e1=1", "", "/account?id=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    run("DELETE FROM settings");
    const Reply r = nudge(c.fields);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), c.location);
    EXPECT_EQ(switches(), c.switches);
  }
  // A second post updates the rows it made and adds none; without "e1" both go off.
  ASSERT_EQ(nudge("kind=req&ref=12&e1=1&e10=1").status, 303);
  ASSERT_EQ(nudge("kind=req&ref=12").status, 303);
  EXPECT_EQ(switches(), "nudge.1.12=0,nudge.10.12=0");
  EXPECT_EQ(log_text(), "");
}

TEST_F(Reminders, TheActionsRefuseAStaleFormAndARefusedWriteAndLogNothingThen) {
  // Stale forms: nothing written.
  for (const char* path : {"/nudge", "/reminders/fill", "/reminder/dismiss"}) {
    SCOPED_TRACE(path);
    // A well-formed token of 64 'f's that is not the session's; each of the three actions answers
    // 403.
    const Reply r = request("POST", path, cookies, "csrf=" + std::string(64, 'f') + "&kind=req&ref=1&e1=1&id=1");
    EXPECT_EQ(r.status, 403);
  }
  EXPECT_EQ(switches(), "");

  // A switch the database refuses: the refusal page, the switches as they were.
  put_marker();
  // Every insert into settings is aborted, so the action's first write is refused.
  run("CREATE TRIGGER refuse_switch BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Reply r = nudge("kind=req&ref=12&e1=1&back=1");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find(kRefusedText), std::string::npos);
  EXPECT_EQ(switches(), "");
  // The marker is present, so the rebuild still runs, and with no switch stored it writes the
  // empty outbox.
  EXPECT_EQ(outbox(), kEmptyOutbox);  // rebuilt from the switches as they are stored

  // A dismissal the database refuses is neither logged nor answered as done.
  run("INSERT INTO reminders (id, due_on) VALUES (5, '2026-01-01');"
      "CREATE TRIGGER refuse_dismiss BEFORE UPDATE ON reminders BEGIN SELECT RAISE(ABORT, 'refused'); END;"
      "CREATE TRIGGER refuse_queue BEFORE INSERT ON reminders BEGIN SELECT RAISE(ABORT, 'refused'); END");
  r = post("/reminder/dismiss", "id=5");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find(kRefusedText), std::string::npos);
  // So is a fill: a requirement due now, which the first fill queues.
  account(3);
  // Due tomorrow with the default 14-day lead, so a fill queues it, and that insert is refused.
  requirement(12, 3, "+1 days");
  r = post("/reminders/fill", "");
  EXPECT_EQ(r.status, 500);
  // Only reminder 5 remains: the refused fill queued nothing.
  EXPECT_EQ(text("SELECT count(*) FROM reminders"), "1");
  EXPECT_EQ(log_text(), "");
}

// ---- A refused write among the switches and among the fills ---------------------------

constexpr char kPartlySavedHead[] =
    "<title>Partly saved &middot; Varnholt</title>";
// The lead paragraph of the partly-saved page, which replaces kRefusedText when at least one write
// stood.
constexpr char kPartlySavedLead[] =
    "<p class=msg>The database refused part of this change, so only part of it was saved.</p>";

// The partly-saved page's paragraphs after its lead, as the page writes them.
std::string partly_saved(const std::string& saved, const std::string& not_saved, const std::string& link) {
  // The lead, then the saved and not-saved sentences, then the link back, each in its own
  // paragraph, as one string that the page body must contain whole.
  return std::string(kPartlySavedLead) + "<p>" + saved + "</p><p>" + not_saved + "</p><p>" + link + "</p>";
}

// One case: a trigger that aborts chosen writes, a post, and what must stand afterwards.
struct RefusalCase {
  const char* what;
  const char* switches_before;  // settings rows name=value, comma-separated; "" for none
  const char* refusal;          // the trigger's timing and condition
  const char* path;
  const char* fields;
  // 303 when every write stood; 500 when some write was refused.
  int status;
  // The Location of a redirect; the whole partly-saved text; "" for the plain refusal.
  std::string answer;
  const char* stored;  // the switches, or the queue, afterwards
  const char* outbox;  // "" where the outbox is not asked about
};

// Names in the page text are HTML-escaped, so the apostrophe appears as &#39;.
const std::string kDueDate = "the requirement&#39;s reminder of its due date";
const std::string kWindowEnd = "the requirement&#39;s reminder of the end of its day window";
const std::string kToReminders = "<a class=button href=/reminders>Back to Reminders</a>";
// The fill can be repeated because nothing is queued twice.
const std::string kFillAgain = ". Fill the queue again to queue them; nothing is queued twice.";
const std::string kToDashboard = "<a class=button href=/dashboard>Go to the dashboard</a>";
// Sets both of requirement 12's events and returns to the Reminders page.
constexpr char kSet[] = "kind=req&ref=12&account=3&e1=1&e10=1&back=1";
// No e fields, so both of requirement 12's events go off.
constexpr char kStop[] = "kind=req&ref=12&account=3&back=1";
constexpr char kBothOn[] = "nudge.1.12=1,nudge.10.12=1";
// In RefusedWrite's records: event 1 due in 20 days with lead 14 gives 6; event 10 with a 40-day
// window from today gives 40.
constexpr char kBothRows[] = R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":6},{"k":"10-12","msg":10,"days":40}]})";
constexpr char kDueRow[] = R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":6}]})";
// The queue in id order as "kind id" pairs; ifnull makes an empty queue read as "".
constexpr char kQueue[] =
    "SELECT ifnull(group_concat(ref_kind || ' ' || ref_id, ', '), '') FROM "
    "(SELECT ref_kind, ref_id FROM reminders ORDER BY id)";

// The switches are written one at a time in event order; the first refused write stops the rest.
const RefusalCase kRefusalCases[] = {
    // Setting a requirement's reminder: W110 and W111 for event 1, then for event 10.
    {"set, the first switch added refused", "", "BEFORE INSERT ON settings WHEN NEW.name = 'nudge.1.12'", "/nudge",
     kSet, 500, "", "", kEmptyOutbox},
    {"set, the first switch set refused", "", "BEFORE UPDATE ON settings WHEN NEW.name = 'nudge.1.12'", "/nudge",
     kSet, 500,
     partly_saved("Saved: " + kDueDate + " is now on.", "Not saved: " + kWindowEnd + ". It stays as it was.",
                  kToReminders),
     "nudge.1.12=1", kDueRow},
    {"set, the second switch added refused", "", "BEFORE INSERT ON settings WHEN NEW.name = 'nudge.10.12'", "/nudge",
     kSet, 500,
     partly_saved("Saved: " + kDueDate + " is now on.", "Not saved: " + kWindowEnd + ". It stays as it was.",
                  kToReminders),
     "nudge.1.12=1", kDueRow},
    // The row W110 added holds the posted value: every switch stands as posted.
    {"set, the second switch set refused", "", "BEFORE UPDATE ON settings WHEN NEW.name = 'nudge.10.12'", "/nudge",
     kSet, 303, "/reminders", kBothOn, kBothRows},
    // Stopping it, both on: W110 adds nothing, so W111 decides.
    {"stop, the first switch set refused", kBothOn, "BEFORE UPDATE ON settings WHEN NEW.name = 'nudge.1.12'",
     "/nudge", kStop, 500, "", kBothOn, kBothRows},
    {"stop, the second switch set refused", kBothOn, "BEFORE UPDATE ON settings WHEN NEW.name = 'nudge.10.12'",
     "/nudge", kStop, 500,
     partly_saved("Saved: " + kDueDate + " is now off.", "Not saved: " + kWindowEnd + ". It stays as it was.",
                  kToReminders),
     "nudge.1.12=0,nudge.10.12=1", R"({"v":1,"rows":[{"k":"10-12","msg":10,"days":40}]})"},
    // The other kinds, posted by hand, lead back where their post goes.
    {"an account's fourth switch refused", "", "BEFORE INSERT ON settings WHEN NEW.name = 'nudge.8.3'", "/nudge",
     "kind=account&ref=3&account=3&e6=1&e8=1", 500,
     partly_saved("Saved: the account&#39;s reminder of its annual fee is now off; the account&#39;s reminder of "
                  "its safe-to-close date is now on; the account&#39;s reminder of the end of its clawback period "
                  "is now off.",
                  "Not saved: the account&#39;s reminder of its statement closing day; the account&#39;s reminder "
                  "of its minimum balance on its statement closing day. They stay as they were.",
                  "<a class=button href=/account?id=3>Go to the account</a>"),
     "nudge.4.3=0,nudge.6.3=1,nudge.7.3=0", R"({"v":1,"rows":[{"k":"6-3","msg":6,"days":5}]})"},
    {"an offer's second switch refused", "", "BEFORE INSERT ON settings WHEN NEW.name = 'nudge.5.4'", "/nudge",
     "kind=offer&ref=4&e3=1&e5=1", 500,
     partly_saved("Saved: the offer&#39;s reminder of the date its bonus is expected by is now on.",
                  "Not saved: the offer&#39;s reminder of the date to open it by. It stays as it was.",
                  "<a class=button href=/offers>Go to the offers</a>"),
     "nudge.3.4=1", R"({"v":1,"rows":[{"k":"3-4","msg":3,"days":9}]})"},
    {"a direct deposit's one switch refused", "", "BEFORE INSERT ON settings", "/nudge",
     "kind=dd&ref=8&account=3&e2=1", 500, "", "", kEmptyOutbox},

    // The fills: each refused in turn, two of them, and all four.
    {"fill, the requirements refused", "", "BEFORE INSERT ON reminders WHEN NEW.ref_kind = 'requirement'",
     "/reminders/fill", "", 500,
     partly_saved("Queued as they fall due: the direct deposits to turn off; the bonuses that should have posted; "
                  "the card fees about to land.",
                  "Not queued: the requirements near their due date" + kFillAgain, kToDashboard),
     "direct_deposit 8, offer 4, account 3", ""},
    {"fill, the direct deposits refused", "", "BEFORE INSERT ON reminders WHEN NEW.ref_kind = 'direct_deposit'",
     "/reminders/fill", "", 500,
     partly_saved("Queued as they fall due: the requirements near their due date; the bonuses that should have "
                  "posted; the card fees about to land.",
                  "Not queued: the direct deposits to turn off" + kFillAgain, kToDashboard),
     "requirement 12, offer 4, account 3", ""},
    {"fill, the bonuses refused", "", "BEFORE INSERT ON reminders WHEN NEW.ref_kind = 'offer'", "/reminders/fill",
     "", 500,
     partly_saved("Queued as they fall due: the requirements near their due date; the direct deposits to turn off; "
                  "the card fees about to land.",
                  "Not queued: the bonuses that should have posted" + kFillAgain, kToDashboard),
     "requirement 12, direct_deposit 8, account 3", ""},
    {"fill, the card fees refused", "", "BEFORE INSERT ON reminders WHEN NEW.ref_kind = 'account'",
     "/reminders/fill", "", 500,
     partly_saved("Queued as they fall due: the requirements near their due date; the direct deposits to turn off; "
                  "the bonuses that should have posted.",
                  "Not queued: the card fees about to land" + kFillAgain, kToDashboard),
     "requirement 12, direct_deposit 8, offer 4", ""},
    {"fill, two refused", "", "BEFORE INSERT ON reminders WHEN NEW.ref_kind IN ('requirement', 'offer')",
     "/reminders/fill", "", 500,
     partly_saved("Queued as they fall due: the direct deposits to turn off; the card fees about to land.",
                  "Not queued: the requirements near their due date; the bonuses that should have posted" +
                      kFillAgain,
                  kToDashboard),
     "direct_deposit 8, account 3", ""},
    {"fill, all refused", "", "BEFORE INSERT ON reminders", "/reminders/fill", "", 500, "", "", ""},
};

// gtest prints a failing case by its description rather than its raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.what; }

// The relay installed; requirement 12 of account 3 due in 20 days with a
// 40-day window from today, direct deposit 8 to turn off in 10 days, offer 4
// expected today (its switch's reminder in 9 days, for the outbox), and
// account 3 a credit card whose fee lands in 45 days, safe to close in 5.
class RefusedWrite : public Reminders, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  // Requirement 12 is added and then redated, so in this fixture it is due in 20 days with a
  // 40-day window. The credit card's opening date falls 45 days short of a year ago, so its fee
  // lands in 45 days.
  void SetUp() override {
    Reminders::SetUp();
    put_marker();
    account(3);
    requirement(12, 3, "+1 days");
    run("UPDATE requirements SET due_on = date('now', '+20 days'), starts_on = date('now'), window_days = 40;"
        "UPDATE accounts SET kind = 'credit card', annual_fee_cents = 9500, safe_to_close_on = date('now', "
        "'+5 days'), opened_on = date('now', '+45 days', '-1 year');"
        "INSERT INTO direct_deposits (id, account_id, source, turn_off_by) VALUES (8, 3, 'Pay', "
        "date('now', '+10 days'));"
        "INSERT INTO offers (id, name, expected_by) VALUES (4, 'Bonus', date('now', '+9 days'))");
  }
  // The queue's fills need every record to fall due now.
  void everything_due() {
    // The requirement is due tomorrow, within its 14-day lead, and the offer is expected today, so
    // a fill queues both; the direct deposit and the card fee are already due.
    run("UPDATE requirements SET due_on = date('now', '+1 days'); UPDATE offers SET expected_by = date('now')");
  }
};

TEST_P(RefusedWrite, WhatStandsIsSaidAndTheOutboxFollowsTheStoredSwitches) {
  const RefusalCase& c = GetParam();
  // Fill cases check the queue; switch cases check the settings.
  const bool fill = std::string(c.path) == "/reminders/fill";
  if (fill) everything_due();
  put_switches(c.switches_before);
  // The trigger is created after the switches stored before, so only the post's own writes are
  // refused.
  run(std::string("CREATE TRIGGER refuse ") + c.refusal + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const Reply r = post(c.path, c.fields);
  // Dropped right after the post, so that only the post's writes were refused.
  run("DROP TRIGGER refuse");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(fill ? text(kQueue) : switches(), c.stored);
  // Fill cases give no outbox, and it is not checked.
  if (*c.outbox != '\0') {
    EXPECT_EQ(outbox(), c.outbox);
  }
  EXPECT_EQ(log_text(), "");
  // The answer holds a Location for a redirect, is empty for the plain refusal, and otherwise is
  // the partly-saved text.
  if (c.status == 303) {
    EXPECT_EQ(r.location(), c.answer);
  } else if (c.answer.empty()) {
    EXPECT_NE(r.body.find(std::string("<p class=msg>") + kRefusedText + "</p>"), std::string::npos) << r.body;
    // The plain refusal must not also carry the partly-saved page.
    EXPECT_EQ(r.body.find("Partly saved"), std::string::npos);
  } else {
    EXPECT_NE(r.body.find(kPartlySavedHead), std::string::npos);
    EXPECT_EQ(r.body.find(kRefusedText), std::string::npos);
    EXPECT_NE(r.body.find(c.answer), std::string::npos) << r.body;
  }
}

// Each case is named from its description through case_name.
INSTANTIATE_TEST_SUITE_P(EachWrite, RefusedWrite, ::testing::ValuesIn(kRefusalCases),
                         case_name<RefusalCase>);

TEST_F(Reminders, DismissingLogsTheIdOfAnyNumberAndTheFillQueuesOnce) {
  run("INSERT INTO reminders (id, due_on, kind, ref_kind, ref_id) VALUES (5, '2026-01-01', 'due', 'requirement', 1)");
  // A missing, zero, non-numeric or empty id: the action redirects to the dashboard, logs nothing
  // and dismisses nothing.
  for (const char* fields : {"", "id=0", "id=abc", "id="}) {
    SCOPED_TRACE(fields);
    const Reply r = post("/reminder/dismiss", fields);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), "/dashboard");
  }
  EXPECT_EQ(log_text(), "");
  EXPECT_EQ(text("SELECT dismissed_at FROM reminders"), "");
  // Id 5 is dismissed and logged; id 77 matches no reminder and is still logged with its id.
  EXPECT_EQ(post("/reminder/dismiss", "id=5").location(), "/dashboard");
  EXPECT_EQ(post("/reminder/dismiss", "id=77").location(), "/dashboard");
  EXPECT_EQ(text("SELECT dismissed_at <> '' FROM reminders WHERE id = 5"), "1");
  EXPECT_NE(log_text().find("reminder dismissed, id 5 "), std::string::npos);
  EXPECT_NE(log_text().find("reminder dismissed, id 77 "), std::string::npos);

  account(3);
  // With the 14-day lead, due in 14 days is due now and is queued; due in 15 days is not yet.
  requirement(12, 3, "+14 days");
  requirement(13, 3, "+15 days");
  // Two fills: the second finds requirement 12 already queued and adds nothing.
  for (int i = 0; i < 2; ++i) {
    const Reply r = post("/reminders/fill", "");
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.location(), "/dashboard");
  }
  EXPECT_EQ(text("SELECT group_concat(ref_kind || ' ' || ref_id) FROM reminders WHERE id <> 5"), "requirement 12");
}

TEST_F(Reminders, TheJobAtMinuteZeroFillsSweepsWritesTheOutboxAndLogsOnceASecondRunChangesNothing) {
  put_marker();
  account(3);
  // Due in 14 days with lead 14 is queued now; the outbox gives it 0 days.
  requirement(12, 3, "+14 days");  // queued
  requirement(13, 3, "+15 days");  // not yet
  switch_set(1, 12);
  // Offer 4 is expected today and is queued; offer 6 is due only tomorrow; offer 7 is denied. The
  // card's fee lands in 45 days and is queued.
  run("INSERT INTO direct_deposits (id, account_id, source, turn_off_by) VALUES (8, 3, 'Pay', date('now', '+14 days'));"
      "INSERT INTO offers (id, name, expected_by) VALUES (4, 'Bonus', date('now')), (6, 'Later', date('now', '+1 day'));"
      "INSERT INTO offers (id, name, expected_by, status) VALUES (7, 'Denied', date('now'), 'denied');"
      "UPDATE accounts SET kind = 'credit card', annual_fee_cents = 9500, "
      "  opened_on = date('now', '+45 days', '-1 year') WHERE id = 3;"
      "INSERT INTO reminders (id, due_on, ref_kind, ref_id, dismissed_at) VALUES "
      "  (1, '2020-01-01', 'offer', 90, datetime('now', '-91 days')),"
      "  (2, '2020-01-01', 'offer', 91, datetime('now', '-89 days'));"
      "INSERT INTO sessions (token_hash, user_id, expires) VALUES ('old', 1, datetime('now', '-1 second'));"
      "INSERT INTO login_attempts (account, at) VALUES ('ann', datetime('now', '-1 day', '-1 second')),"
      "  ('ann', datetime('now', '-1 hour'))");

  // Nothing runs and nothing is printed until minute 0 is crossed.
  tick(10, 59);  // the first tick only notes the time
  EXPECT_EQ(console(), "");
  tick(11, 0);
  EXPECT_EQ(console(), "schedule nightly started\n");
  // Reminder 1 is gone, reminder 2 keeps an empty kind, and ids 3 to 6 are the new entries in the
  // order the job fills them.
  const std::string queue =
      "2|offer 91,3|requirement 12|due|Requirement due: Req 12,4|direct_deposit 8|turn off|Turn off direct deposit: "
      "Pay,5|offer 4|unpaid|Bonus not posted yet: Bonus,6|account 3|annual fee|Annual fee lands on Account 3";
  const char* queue_sql =
      "SELECT group_concat(id || '|' || ref_kind || ' ' || ref_id || "
      "  CASE WHEN kind = '' THEN '' ELSE '|' || kind || '|' || message END, ',') FROM reminders";
  EXPECT_EQ(text(queue_sql), queue);
  EXPECT_EQ(text("SELECT count(*) FROM sessions WHERE token_hash = 'old'"), "0");
  // The only session left is the fixture's own.
  EXPECT_EQ(text("SELECT count(*) FROM sessions"), "1");
  EXPECT_EQ(text("SELECT count(*) FROM login_attempts"), "1");
  const std::string written = R"({"v":1,"rows":[{"k":"1-12","msg":1,"days":0}]})";
  EXPECT_EQ(outbox(), written);
  const std::string log_line = "nightly: outbox filled and swept ";
  EXPECT_NE(log_text().find(log_line), std::string::npos) << log_text();

  // The next hour: the same queue, the same outbox, one more log line.
  const std::string created = text("SELECT group_concat(created_at) FROM reminders");
  // 11:30 then 12:00 crosses minute 0 again, so the job runs a second time.
  tick(11, 30);
  tick(12, 0);
  EXPECT_EQ(console(), "schedule nightly started\nschedule nightly started\n");
  EXPECT_EQ(text(queue_sql), queue);
  // Unchanged created_at values show that nothing was deleted and queued anew.
  EXPECT_EQ(text("SELECT group_concat(created_at) FROM reminders"), created);
  EXPECT_EQ(outbox(), written);
  const std::string log = log_text();
  // The log line is looked for again after its first occurrence, so it must appear twice.
  EXPECT_NE(log.find(log_line, log.find(log_line) + 1), std::string::npos) << log;
}

TEST_F(Reminders, TheJobGoesOnPastFailedStepsAndNamesThemOnTheConsoleAndInItsLogLine) {
  // Without the reminders table, every queue step and the sweep fail; the session sweep does not
  // use the table.
  run("INSERT INTO sessions (token_hash, user_id, expires) VALUES ('old', 1, datetime('now', '-1 second'));"
      "DROP TABLE reminders");
  tick(10, 59);
  tick(11, 0);
  // The steps run in this order, and each failure is printed while the job goes on.
  EXPECT_EQ(console(),
            "schedule nightly started\n"
            "nightly: step failed: requirements queue\n"
            "nightly: step failed: direct deposits queue\n"
            "nightly: step failed: bonuses queue\n"
            "nightly: step failed: reminders sweep\n"
            "nightly: step failed: annual fees queue\n");
  EXPECT_EQ(text("SELECT count(*) FROM sessions WHERE token_hash = 'old'"), "0");
  EXPECT_NE(log_text().find("nightly: these steps failed: requirements queue, direct deposits queue, bonuses "
                            "queue, reminders sweep, annual fees queue "),
            std::string::npos)
      << log_text();
  EXPECT_EQ(log_text().find("filled and swept"), std::string::npos);
  // There is no marker, so the outbox step neither writes nor fails.
  EXPECT_EQ(outbox(), kNoFile);  // no relay: nothing to write, and no failure
}

// ---- A relay folder renamed away and replaced while the program runs ---------------------

const std::string kRelayFolderToCheck =
    "<p>It is the folder named relay/outbox beside Varnholt, which Varnholt must be able to read and change. Once "
    "it can, restart Varnholt and try once more.</p>";
// The lead of the partly-saved page when it was the relay folder, not the database, that refused.
const std::string kRelayFolderLead =
    "<p class=msg>The relay folder could not be changed, so only part of this change was saved.</p>";
constexpr char kOutboxConsoleLine[] =
    "nightly: step failed: outbox: the outbox could not be written in the folder named relay/outbox beside "
    "Varnholt; once Varnholt can read and change that folder, restart Varnholt\n";

// The relay installed and its outbox written once, which opens the folder;
// then the folder is moved aside, as a backup would be, and a new one, with
// the marker, made in its place.
class RelayFolderReplaced : public Reminders {
 protected:
  // The first post writes the empty outbox into the original folder; the rename then leaves the
  // store holding that folder while a new folder with a marker takes its path.
  void SetUp() override {
    Reminders::SetUp();
    put_marker();
    account(3);
    requirement(12, 3, "+20 days");
    run("UPDATE requirements SET starts_on = date('now'), window_days = 40;"
        "INSERT INTO offers (id, name, expected_by) VALUES (4, 'Bonus', date('now', '+9 days'))");
    ASSERT_EQ(nudge("kind=none").status, 303);
    ASSERT_EQ(outbox(), kEmptyOutbox);
    std::filesystem::rename(outbox_folder(), away());
    std::filesystem::create_directory(outbox_folder());
    put_marker();
  }
  // Where the folder first opened now lives, holding the outbox written in SetUp.
  std::string away() const { return folder.path + "/relay/outbox-old"; }
  std::string away_outbox() const {
    std::ifstream in(away() + "/outbox.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// The partly-saved page's paragraphs from its lead to its button, for a switch
// whose outbox the folder refused.
std::string folder_partly_saved(const std::string& saved, const std::string& not_saved, const std::string& link) {
  // Like partly_saved, but with the paragraph naming the folder and the restart between the
  // not-saved sentence and the link.
  return kRelayFolderLead + "<p>" + saved + "</p><p>" + not_saved + "</p>" + kRelayFolderToCheck + "<p>" + link +
         "</p>";
}

// The relay's status cannot be read, so the page says so with a 500 instead of showing the card
// and the list.
TEST_F(RelayFolderReplaced, TheRemindersPageNamesTheFolderAndTheRestartInPlaceOfTheList) {
  const Reply r = get("/reminders", cookies);
  EXPECT_EQ(r.status, 500);
  // No refusal header, so this is the program's own page.
  EXPECT_EQ(r.header("X-Host-Refusal"), "");
  EXPECT_NE(r.body.find("<title>Reminders &middot; Varnholt</title>"), std::string::npos);
  EXPECT_NE(r.body.find("<h2>Reminders</h2><p class=lead>The relay folder could not be read, so Varnholt cannot "
                        "tell whether the relay is installed, and the reminders are not shown.</p>" +
                        kRelayFolderToCheck),
            std::string::npos)
      << r.body;
  // Neither the relay's card nor a list that would say what the relay does.
  EXPECT_EQ(r.body.find("Discord"), std::string::npos);
  EXPECT_EQ(r.body.find("Req 12"), std::string::npos);
  // The rest of the program is served as ever.
  EXPECT_EQ(get("/sender", cookies).status, 200);
}

// One switch post made against the replaced folder; every case answers 500.
struct FolderSwitchCase {
  const char* what;
  const char* switches_before;  // inserted first; "" for none
  const char* refusal;          // a trigger's timing and condition; "" for none
  const char* fields;
  std::string answer;    // the page's text from its lead on
  const char* switches;  // afterwards
};
void PrintTo(const FolderSwitchCase& c, std::ostream* out) { *out << c.what; }

// The switches are saved and only the outbox is listed as not saved.
const FolderSwitchCase kFolderSwitchCases[] = {
    {"set", "", "", kSet,
     folder_partly_saved("Saved: " + kDueDate + " is now on; " + kWindowEnd + " is now on.",
                                       "Not saved: the outbox the relay sends reminders from. It stays as it was.",
                                       kToReminders),
     kBothOn},
    {"stop", kBothOn, "", kStop,
     folder_partly_saved("Saved: " + kDueDate + " is now off; " + kWindowEnd + " is now off.",
                                       "Not saved: the outbox the relay sends reminders from. It stays as it was.",
                                       kToReminders),
     "nudge.1.12=0,nudge.10.12=0"},
    {"set, the second switch refused too", "", "BEFORE INSERT ON settings WHEN NEW.name = 'nudge.10.12'", kSet,
     folder_partly_saved("Saved: " + kDueDate + " is now on.",
                                       "Not saved: " + kWindowEnd +
                                           "; the outbox the relay sends reminders from. They stay as they were.",
                                       kToReminders),
     "nudge.1.12=1"},
    {"an offer's switches, from the Offers page", "", "", "kind=offer&ref=4&e3=1",
     folder_partly_saved(
         "Saved: the offer&#39;s reminder of the date its bonus is expected by is now on; the offer&#39;s reminder "
         "of the date to open it by is now off.",
         "Not saved: the outbox the relay sends reminders from. It stays as it was.",
         "<a class=button href=/offers>Go to the offers</a>"),
     "nudge.3.4=1,nudge.5.4=0"},
    {"the first switch refused: nothing saved", "", "BEFORE INSERT ON settings", kSet,
     "<p class=msg>" + std::string(kRefusedText) + "</p>", ""},
    {"no kind of switch", "", "", "kind=none&back=1",
     "<p class=lead>The relay folder could not be changed, so the outbox the relay sends reminders from was not "
     "written.</p>" + kRelayFolderToCheck + "<p>" + kToReminders + "</p>",
     ""},
};

// Every case starts from RelayFolderReplaced's state: the folder moved aside and a new one in its
// place.
class FolderSwitch : public RelayFolderReplaced, public ::testing::WithParamInterface<FolderSwitchCase> {};

TEST_P(FolderSwitch, SaysWhatWasSavedAndThatTheOutboxWasNot) {
  const FolderSwitchCase& c = GetParam();
  put_switches(c.switches_before);
  // The trigger is made only when the case names one.
  if (*c.refusal != '\0') run(std::string("CREATE TRIGGER refuse ") + c.refusal + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const Reply r = nudge(c.fields);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.header("X-Host-Refusal"), "");
  EXPECT_NE(r.body.find(c.answer), std::string::npos) << r.body;
  EXPECT_EQ(switches(), c.switches);
  // Neither folder is written: the one moved aside keeps the outbox it had.
  EXPECT_EQ(outbox(), kNoFile);
  // The folder moved aside is not written to either; it keeps the empty outbox from SetUp.
  EXPECT_EQ(away_outbox(), kEmptyOutbox);
  EXPECT_EQ(log_text(), "");
}

INSTANTIATE_TEST_SUITE_P(EachPost, FolderSwitch, ::testing::ValuesIn(kFolderSwitchCases),
                         case_name<FolderSwitchCase>);

TEST_F(RelayFolderReplaced, TheJobSaysOnTheConsoleThatTheOutboxCouldNotBeWrittenAndRunsItsOtherSteps) {
  // Event 1 of requirement 12 is on, so the job has a row to write.
  switch_set(1, 12);
  run("INSERT INTO sessions (token_hash, user_id, expires) VALUES ('old', 1, datetime('now', '-1 second'))");
  tick(10, 59);
  tick(11, 0);
  // The outbox failure on the console explains the folder and the restart.
  EXPECT_TRUE(console().ends_with(std::string("\nschedule nightly started\n") + kOutboxConsoleLine)) << console();
  EXPECT_EQ(text("SELECT count(*) FROM sessions WHERE token_hash = 'old'"), "0");
  EXPECT_NE(log_text().find("nightly: these steps failed: outbox "), std::string::npos) << log_text();
  EXPECT_EQ(outbox(), kNoFile);
  EXPECT_EQ(away_outbox(), kEmptyOutbox);

  // A restart opens the folder that is there: the page, the switch and the job work in it.
  host::stores_setup(folder.path.c_str());
  EXPECT_EQ(get("/reminders", cookies).status, 200);
  EXPECT_EQ(nudge(kSet).location(), "/reminders");
  // Both rows: requirement 12 is due in 20 days with its 40-day window.
  EXPECT_EQ(outbox(), kBothRows);
  tick(11, 59);
  tick(12, 0);
  EXPECT_TRUE(console().ends_with("\nschedule nightly started\n")) << console();
  // find equals rfind only if the failure line appears once, so the run at 12:00 did not print it
  // again.
  EXPECT_EQ(console().find(kOutboxConsoleLine), console().rfind(kOutboxConsoleLine));
}

// The folder found, the outbox's write refused by the disk: a disk that fails
// is told as a folder that cannot be used, while one with no room goes back
// as a folder the relay filled does, since the next write once there is room
// puts the outbox right.
TEST_F(Reminders, AnOutboxWriteTheDiskFailsNamesTheFolderAndOneWithNoRoomGoesBack) {
  put_marker();
  account(3);
  requirement(12, 3, "+20 days");
  // The old bytes must survive both failed writes.
  put_file("outbox.json", "old bytes");
  const struct {
    const char* what;
    int error;
    int status;
    std::string answer;  // the Location, or the page's text from its lead on
  } cases[] = {
      {"a write the disk fails", EIO, 500,
       folder_partly_saved("Saved: " + kDueDate + " is now on; " + kWindowEnd + " is now on.",
                           "Not saved: the outbox the relay sends reminders from. It stays as it was.",
                           kToReminders)},
      {"no room on the disk", ENOSPC, 303, "/reminders"},
  };
  // Each case clears the switches, so both settings rows are inserted anew.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM settings");
    // The outbox's file write fails with the given errno until fail_no_file_call() is called.
    fail_file_call(FileCall::kWrite, 1, c.error);
    const Reply r = nudge(kSet);
    // Called right after the post, so that only the post's own write fails.
    fail_no_file_call();
    EXPECT_EQ(r.status, c.status);
    // EIO reads as a folder that cannot be used and gets the partly-saved page; ENOSPC goes back
    // as if nothing had failed.
    if (c.status == 303) {
      EXPECT_EQ(r.location(), c.answer);
    } else {
      EXPECT_NE(r.body.find(c.answer), std::string::npos) << r.body;
    }
    // The switches are saved in both cases, and only the outbox was not written.
    EXPECT_EQ(switches(), kBothOn);
    EXPECT_EQ(outbox(), "old bytes");
  }
  // The next post writes it.
  EXPECT_EQ(nudge(kSet).location(), "/reminders");
  // Only event 1 gives a row here: this requirement has no window, so event 10 gives none.
  EXPECT_EQ(outbox(), kDueRow);
}

TEST_F(Reminders, TheRemindersPageListsEveryRequirementOfALiveAccountUndatedLast) {
  // With no accounts, the page shows the relay card as off and the empty-list text.
  Reply r = get("/reminders", cookies);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<title>Reminders &middot; Varnholt</title>"), std::string::npos);
  EXPECT_NE(r.body.find("<h2>Reminders</h2><p class=lead>Every requirement, one row each. Set a reminder and the "
                        "separate relay sends it to your own Discord channel; this program sends nothing. See "
                        "<a href=/sender>Sending</a>.</p><div class=card aria-disabled=true title='The Varnholt "
                        "relay is not installed. Reminders need it to reach your Discord channel.'><h2 class=sub>"
                        "Discord</h2><p class=none>Sending reminders to Discord needs the Varnholt relay.</p>"
                        "<span class=pill>off</span></div><p class=none>No requirements yet. Add one on an account "
                        "page and it shows here.</p>"),
            std::string::npos);

  account(3);
  account(4, true);
  // Requirement 12 has no due date; requirement 13 is due in three days; requirement 14 belongs to
  // the removed account 4 and is not listed.
  requirement(12, 3, "");
  requirement(13, 3, "+3 days");
  requirement(14, 4, "+1 days");
  // The label carries a quote and angle brackets, which must appear escaped.
  run("UPDATE requirements SET status = 'done', label = 'It''s <done>' WHERE id = 13");
  switch_set(10, 12);
  r = get("/reminders", cookies);
  // Every row's action is a switch post of kind req with the page's CSRF token and back=1.
  const std::string form = "</td><td class=acts><form class=inline method=post action=/nudge>"
                           "<input type=hidden name=csrf value=" + csrf_token() + ">"
                           "<input type=hidden name=kind value=req><input type=hidden name=ref value=";
  // The due date shown is SQLite's date, three days from the test's day.
  const std::string due = text("SELECT date('now', '+3 days')");
  // Dated rows come first and the undated row last. A row with no switch on posts e1 and e10 to
  // set both; one with a switch on posts no e fields, which turns both off.
  const std::string rows =
      "<table><thead><tr><th>Due</th><th>Account</th><th>Bank</th><th>Who</th><th>Requirement</th>"
      "<th>Reminder</th></tr></thead><tbody>"
      "<tr><td class=day>" + due + "</td><td class=name><a href=/account?id=3>Account 3</a></td><td>First Bank"
      "</td><td>Ann</td><td>It&#39;s &lt;done&gt;" + form + "13><input type=hidden name=account value=3>"
      "<input type=hidden name=back value=1><input type=hidden name=e1 value=1><input type=hidden name=e10 value=1>"
      "<span class=pill>inactive</span> <button type=submit class=primary>Set reminder</button></form></td></tr>"
      "<tr><td class=day></td><td class=name><a href=/account?id=3>Account 3</a></td><td>First Bank</td><td>Ann"
      "</td><td>Req 12" + form + "12><input type=hidden name=account value=3><input type=hidden name=back value=1>"
      "<span class=pill>saved, needs relay</span> <button type=submit>Stop reminder</button></form></td></tr>"
      "</tbody></table>";
  EXPECT_NE(r.body.find(rows), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("Req 14"), std::string::npos);
}

// The Sending page is the same for every session, so only its title and fixed passages are
// checked.
TEST_F(Reminders, TheSendingPageIsOneFixedText) {
  const Reply r = get("/sender", cookies);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<title>Sending &middot; Varnholt</title>"), std::string::npos);
  EXPECT_NE(r.body.find("<h2>Sending</h2><div class=card><p class=lead>The app you have is the whole app &mdash; "
                        "free, with no locked features and no limit on people, accounts or cards.</p>"),
            std::string::npos);
  EXPECT_NE(r.body.find("It is the only part of Varnholt that ever talks to the internet.</p></div>"),
            std::string::npos);
}

}  // namespace
}  // namespace vh::test
