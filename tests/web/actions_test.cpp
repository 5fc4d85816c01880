// A list page and a form action of the test pages in process, against a real
// database file: the CSRF and origin checks, the refusal of a too-long
// field, the notice of a list that cannot be read, results as large as the
// host gives, and the sweep that fails each host call of a request in turn.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "web/test_pages.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

constexpr char kOrigin[] = "https://127.0.0.1:5185";

class Actions : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(kTestRoutes);
    session = session_for(1);
    cookies = session + "; " + csrf_cookie();
  }
  Reply add(const std::string& body, const std::string& with_cookies, const std::string& extra = "") {
    return request("POST", "/entities/new", with_cookies, body, extra);
  }
  std::string people() { return SqliteFile(database_path()).text("SELECT count(*) FROM entities"); }
  // n people, each with notes of notes_bytes bytes.
  void insert_people(int n, size_t notes_bytes) {
    SqliteFile(database_path())
        .run("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) +
             ") INSERT INTO entities (name, kind, notes) SELECT 'p' || i, 'person', substr(replace(hex(zeroblob(" +
             std::to_string(notes_bytes) + ")), '00', 'n'), 1, " + std::to_string(notes_bytes) + ") FROM k");
  }

  std::string session;
  std::string cookies;
  const std::string form = "csrf=" + csrf_token() + "&name=Ada&kind=person&notes=";
};

TEST_F(Actions, AFormWithTheTokenFromItsOwnOriginIsSavedAndLogged) {
  const Reply r = add(form, cookies, std::string("Origin: ") + kOrigin + "\r\n");
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/entities");
  EXPECT_EQ(SqliteFile(database_path()).text("SELECT id, name, kind, notes FROM entities"), "1|Ada|person|");
  EXPECT_NE(log_text().find(" | entities added, id 1 "), std::string::npos) << log_text();
  // The field's token may spell a letter as an escape: it is decoded first.
  EXPECT_EQ(add("csrf=%63" + csrf_token().substr(1) + "&name=Bo", cookies).status, 303);
  EXPECT_NE(get("/entities", cookies).body.find("<td class=name>Bo</td>"), std::string::npos);
}

TEST_F(Actions, AStaleMissingOrForeignFormIsRefused403AndWritesNothing) {
  const std::string other_token = std::string(63, 'c') + "d";
  // The form's token with the character at i changed.
  const auto one_changed = [](size_t i) {
    std::string token = csrf_token();
    token[i] = token[i] == 'c' ? 'd' : '6';
    return token;
  };
  const struct {
    const char* what;
    std::string body, cookies, extra;
  } cases[] = {
      {"a stale field", "csrf=" + other_token + "&name=Ada", cookies, ""},
      // Every character counts: one that differs anywhere is a stale form.
      {"the first character differs", "csrf=" + one_changed(0) + "&name=Ada", cookies, ""},
      {"a middle character differs", "csrf=" + one_changed(32) + "&name=Ada", cookies, ""},
      {"the last character differs", "csrf=" + one_changed(63) + "&name=Ada", cookies, ""},
      {"no field", "name=Ada", cookies, ""},
      {"a field of 63", "csrf=" + csrf_token().substr(1) + "&name=Ada", cookies, ""},
      {"a field of 65", "csrf=" + csrf_token() + "c&name=Ada", cookies, ""},
      {"no csrf cookie", form, session, ""},
      {"another local port", form, cookies, "Origin: https://127.0.0.1:5191\r\n"},
      {"plain http", form, cookies, "Origin: http://127.0.0.1:5185\r\n"},
      {"another site", form, cookies, "Origin: https://bank.example\r\n"},
      {"an opaque origin", form, cookies, "Origin: null\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = add(c.body, c.cookies, c.extra);
    EXPECT_EQ(r.status, 403);
    EXPECT_NE(r.body.find("<title>That form has expired &middot; Varnholt</title>"), std::string::npos);
    EXPECT_NE(r.body.find("<main class=one><p class=lead>This form had expired, so nothing was changed."),
              std::string::npos);
    EXPECT_EQ(r.body.find("action=/logout"), std::string::npos);
  }
  EXPECT_EQ(people(), "0");
  // Refused for want of a cookie, the answer carries a new one.
  EXPECT_EQ(add(form, session).headers("Set-Cookie").size(), 1u);
  // The program's other name is its own origin too.
  EXPECT_EQ(add(form, cookies, "Origin: https://localhost:5185\r\n").status, 303);
}

TEST_F(Actions, ATextLongerThanItsFieldIsRefusedNamingTheField) {
  const std::string notes_4096(4'096, 'n');
  EXPECT_EQ(add(form + notes_4096, cookies).status, 303);
  EXPECT_EQ(SqliteFile(database_path()).text("SELECT length(notes) FROM entities"), "4096");

  for (const auto& [body, label] : {std::pair{form + notes_4096 + "n", "Notes"},
                                    std::pair{"csrf=" + csrf_token() + "&name=" + std::string(513, 'a'), "Name"}}) {
    SCOPED_TRACE(label);
    const Reply r = add(body, cookies);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find("<title>Not saved &middot; Varnholt</title>"), std::string::npos);
    EXPECT_NE(r.body.find(std::string("<p class=msg>") + label +
                          " is too long to save. Shorten it and save again.</p>"),
              std::string::npos);
  }
  EXPECT_EQ(people(), "1");
}

TEST_F(Actions, AListThatCannotBeReadSaysSoAndNeverThatItIsEmpty) {
  EXPECT_NE(get("/entities", cookies).body.find("<p class=none>Nobody yet.</p>"), std::string::npos);
  insert_people(513, 1);  // one row more than the host answers
  const Reply r = get("/entities", cookies);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("Nobody yet."), std::string::npos);
  EXPECT_NE(r.body.find("<p class=msg>This list could not be read, so it is not shown: either it has more "
                        "than 512 rows, more than one page shows, or the database did not answer."),
            std::string::npos);
}

TEST_F(Actions, AResultAsLargeAsTheHostGivesIsReadWhole) {
  // 512 rows of 1,900-byte notes: about a megabyte, within the host's limit.
  insert_people(512, 1'900);
  const Reply r = get("/entities", cookies);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<td class=name>p99</td>"), std::string::npos);
  // Past the host's limit the statement fails: a notice, never a fault.
  SqliteFile(database_path()).run("UPDATE entities SET notes = notes || notes WHERE id <= 100");
  const Reply over = get("/entities", cookies);
  EXPECT_EQ(over.status, 200);
  EXPECT_NE(over.body.find("This list could not be read"), std::string::npos);
}

// Every host call a request makes, failed in turn, ends that request with the
// service's clean 500 and nothing of the page, except a call of the logs
// store: the log service answers such a failure by leaving the line out (as
// it does while the log is off), so the request is answered as usual.
TEST_F(Actions, FailingEachHostCallInTurnGivesACleanRefusalAndLeavesTheNextRequestServed) {
  insert_people(3, 10);
  const struct {
    const char* what;
    std::function<Reply()> send;
  } requests[] = {
      {"a signed-in page", [&] { return get("/entities", cookies); }},
      // Without a csrf cookie the page also asks for random bytes.
      {"a signed-in page and a new token", [&] { return get("/entities", session); }},
      {"a form post", [&] { return add(form, cookies); }},
  };
  for (const auto& rq : requests) {
    fail_host_call(0);
    const int usual = rq.send().status;
    ASSERT_LT(usual, 400) << rq.what;
    const int64_t calls = host_calls_made();
    ASSERT_GT(calls, 0);
    for (int64_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(rq.what) + ", host call " + std::to_string(n) + " of " + std::to_string(calls));
      fail_host_call(n);
      const Reply r = rq.send();
      if (failed_channel() == kChannelLogs) {
        EXPECT_EQ(r.status, usual);
      } else {
        EXPECT_EQ(r.status, 500) << "channel " << failed_channel();
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.header("X-Host-Refusal"), "The request was refused.");
      }
      fail_host_call(0);
      EXPECT_EQ(SqliteFile(database_path()).text("PRAGMA integrity_check"), "ok");
      const Reply next = get("/entities", cookies);
      EXPECT_EQ(next.status, 200);
      EXPECT_NE(next.body.find("<td class=name>p1</td>"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vh::test
