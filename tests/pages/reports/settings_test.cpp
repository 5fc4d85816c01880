// The settings in process, against a real database file: a value read as a
// number, the Settings page, and its save action's refusals (a too-long
// field, a reminder switch's name, a new name past what the page can list, a
// look-up or a write that fails), none of which writes or logs anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "pages/reports/settings.hpp"
#include "pages/routes.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

constexpr char kNotSavedTitle[] = "<title>Not saved &middot; Varnholt</title>";
constexpr char kUnreadable[] = "<p class=msg>This list could not be read";

class Settings : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(pages::kRoutes);
    cookies = session_for(1) + "; " + csrf_cookie();
  }
  Reply save(const std::string& fields) { return request("POST", "/settings", cookies, "csrf=" + csrf_token() + "&" + fields); }
  Reply page() { return get("/settings", cookies); }
  std::string rows() const {
    return SqliteFile(database_path()).text("SELECT group_concat(name || '=' || value, ',') FROM settings");
  }
  void run(const std::string& sql) const { SqliteFile(database_path()).run(sql); }
  // n settings rows more, "filler.1" to "filler.<n>": 513 are more than a
  // result carries, so the settings list cannot be read.
  void overfill(int n = 513) const {
    run("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) + ") "
        "INSERT INTO settings (name, value) SELECT 'filler.' || i, '' FROM k");
  }
  // What settings_get_int reads for the name, in a request of its own.
  int64_t get_int(const std::string& name, int64_t fallback) {
    EXPECT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
    web::Page p(mem());
    return pages::settings_get_int(p, name, fallback);
  }
  pages::SettingInt read_int(const std::string& name, int64_t fallback) {
    EXPECT_EQ(begin_request("GET / HTTP/1.1\r\n\r\n"), 1);
    web::Page p(mem());
    return pages::settings_read_int(p, name, fallback);
  }

  std::string cookies;
};

TEST_F(Settings, AValueReadsAsANumberOnlyWhenItIsOneElseAsTheDefault) {
  const struct {
    const char* value;
    int64_t read;
  } cases[] = {
      {"30", 30},
      {"-7", -7},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 45},
      {"-9223372036854775809", 45},
      {"99999999999999999999999", 45},
      {"", 45},
      {"-", 45},
      {"--5", 45},
      {"+5", 45},
      {" 5", 45},
      {"5 ", 45},
      {"12a", 45},
      {"abc", 45},
      {"1.5", 45},
  };
  run("INSERT INTO settings (name, value) VALUES ('stale_days', '')");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    run(std::string("UPDATE settings SET value = '") + c.value + "'");
    EXPECT_EQ(get_int("stale_days", 45), c.read);
  }
}

TEST_F(Settings, NamesMatchByteForByteAndTheSwitchesAreNoSettings) {
  run("INSERT INTO settings (name, value) VALUES ('Stale_days', '10'), ('nudge.1.4', '1'), ('NUDGE.2.4', '1')");
  EXPECT_EQ(get_int("stale_days", 45), 45);
  EXPECT_EQ(get_int("Stale_days", 45), 10);
  EXPECT_EQ(get_int("stale_day", 45), 45);
  EXPECT_EQ(get_int("nudge.1.4", 0), 0);
  EXPECT_EQ(get_int("NUDGE.2.4", 0), 0);
  EXPECT_TRUE(read_int("absent", 3).read);

  // However many settings there are, one is looked up by its name.
  overfill();
  EXPECT_EQ(get_int("Stale_days", 45), 10);
  EXPECT_TRUE(read_int("Stale_days", 45).read);

  // When the look-up cannot be made every name reads as its default, and says so.
  run("ALTER TABLE settings RENAME TO settings_gone");
  EXPECT_EQ(get_int("Stale_days", 45), 45);
  const pages::SettingInt unread = read_int("Stale_days", 45);
  EXPECT_FALSE(unread.read);
  EXPECT_EQ(unread.value, 45);
}

TEST_F(Settings, ThePageListsEverySettingButTheSwitchesWithAFormEach) {
  Reply r = page();
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<title>Settings &middot; Varnholt</title>"), std::string::npos);
  EXPECT_NE(r.body.find("<h2>Settings</h2><p class=none>Nothing set. The defaults below are in force.</p>"
                        "<div class=card><p class=lead>Known names: <code>stale_days</code> &mdash; how many days "
                        "without a transaction before an account is called quiet (default 45).</p>"
                        "<form method=post action=/settings><input type=hidden name=csrf value="),
            std::string::npos);
  EXPECT_NE(r.body.find("<div class=row><label>Name<input name=name required></label><label>Value"
                        "<input name=value></label></div><button class=primary>Save</button></form></div>"),
            std::string::npos);

  run("INSERT INTO settings (name, value) VALUES ('stale_days', 'it''s <30>'), ('Nudge.3.1', '1')");
  r = page();
  const std::string row =
      "<tr><td class=name>stale_days</td><td><form class=inline method=post action=/settings>"
      "<input type=hidden name=csrf value=" + csrf_token() + "><input type=hidden name=name value='stale_days'>"
      "<input name=value value='it&#39;s &lt;30&gt;'><button>Save</button></form></td><td></td></tr>";
  EXPECT_NE(r.body.find("<table><thead><tr><th>Name</th><th>Value</th><th></th></tr></thead><tbody>" + row +
                        "</tbody></table><div class=card>"),
            std::string::npos)
      << r.body;
  EXPECT_EQ(r.body.find("Nudge.3.1"), std::string::npos);

  // A list that cannot be read is said to be so, not to be empty.
  overfill();
  r = page();
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(std::string("<h2>Settings</h2>") + kUnreadable), std::string::npos);
  EXPECT_EQ(r.body.find("Nothing set."), std::string::npos);
  EXPECT_NE(r.body.find("<div class=card>"), std::string::npos);
}

TEST_F(Settings, ASaveAddsARowOnceThenChangesItAndLogsEachTime) {
  Reply r = save("name=stale_days&value=30");
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/settings");
  EXPECT_EQ(rows(), "stale_days=30");
  EXPECT_EQ(save("name=stale_days&value=%33%31").status, 303);
  EXPECT_EQ(rows(), "stale_days=31");
  // An empty value is stored empty; the dashboard then uses its default.
  EXPECT_EQ(save("name=stale_days&value=").status, 303);
  EXPECT_EQ(rows(), "stale_days=");
  EXPECT_EQ(get_int("stale_days", 45), 45);
  // Another letter case is another name.
  EXPECT_EQ(save("name=Stale_days&value=9").status, 303);
  EXPECT_EQ(rows(), "stale_days=,Stale_days=9");
  size_t logged = 0;
  for (size_t at = 0; (at = log_text().find(" | setting changed ", at)) != std::string::npos; ++at) ++logged;
  EXPECT_EQ(logged, 4u) << log_text();

  // No name: nothing is written or logged, and the page follows.
  r = save("name=&value=5");
  EXPECT_EQ((std::pair{r.status, r.location()}), (std::pair{303, std::string("/settings")}));
  EXPECT_EQ(save("value=5").status, 303);
  EXPECT_EQ(rows(), "stale_days=,Stale_days=9");
}

TEST_F(Settings, ARefusedSaveWritesAndLogsNothing) {
  run("INSERT INTO settings (name, value) VALUES ('stale_days', '30'), ('nudge.1.7', '1')");
  const std::string before = rows();
  const std::string too_long(513, 'v');
  const struct {
    const char* what;
    std::string fields;
    int status;
    std::string sentence;
  } cases[] = {
      {"a value one byte too long", "name=stale_days&value=" + too_long, 400,
       "<p class=msg>Value is too long to save. Shorten it and save again.</p>"},
      {"a name one byte too long", "name=" + too_long + "&value=1", 400,
       "<p class=msg>Name is too long to save. Shorten it and save again.</p>"},
      {"a reminder switch's name", "name=nudge.1.7&value=0", 400, "belong to the reminder switches"},
      {"in capitals", "name=NUDGE.1.7&value=0", 400, "belong to the reminder switches"},
      {"in mixed case", "name=nUdGe.2.9&value=1", 400, "belong to the reminder switches"},
      {"the prefix alone", "name=Nudge.&value=1", 400, "belong to the reminder switches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = save(c.fields);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(kNotSavedTitle), std::string::npos);
    EXPECT_NE(r.body.find(c.sentence), std::string::npos) << r.body;
  }
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(log_text().find("setting changed"), std::string::npos);
  // The longest value a field takes is saved whole; a name merely holding
  // "nudge" is an ordinary setting.
  EXPECT_EQ(save("name=longest&value=" + std::string(512, '7')).status, 303);
  EXPECT_EQ(save("name=nudge&value=1").status, 303);
  EXPECT_EQ(rows(), "stale_days=30,nudge.1.7=1,longest=" + std::string(512, '7') + ",nudge=1");
  // A stale form is refused before anything is read.
  EXPECT_EQ(request("POST", "/settings", cookies, "name=stale_days&value=1").status, 403);
}

// stale_days is the dashboard's number of days: it is saved only as plain
// digits up to the largest the dashboard reads (or empty, for the default);
// anything else is refused naming the setting, and nothing is written or
// logged. Every other name, another letter case included, takes any text.
TEST_F(Settings, StaleDaysIsSavedOnlyAsADayCountTheDashboardCanUse) {
  run("INSERT INTO settings (name, value) VALUES ('stale_days', '30')");
  const std::string whole = "<p class=msg>stale_days must be a whole number.</p>";
  const std::string too_large =
      "<p class=msg>stale_days must be a whole number no larger than 9,223,372,036,854,775,807.</p>";
  const struct {
    const char* what;
    std::string fields;
    std::string sentence;  // of the refusal; empty when it is saved
    const char* stored;    // stale_days's value afterwards
    int64_t used;          // what the dashboard reads
  } cases[] = {
      {"plain digits", "name=stale_days&value=60", "", "60", 60},
      {"a word after them", "name=stale_days&value=60+days", whole, "60", 60},
      {"a space before them", "name=stale_days&value=%2060", whole, "60", 60},
      {"the space a + stands for", "name=stale_days&value=+60", whole, "60", 60},
      {"a sign", "name=stale_days&value=-7", whole, "60", 60},
      {"a % that begins no escape", "name=stale_days&value=60%",
       "<p class=msg>Value holds a % that is not followed by two hex digits", "60", 60},
      {"twenty digits", "name=stale_days&value=" + std::string(20, '9'), too_large, "60", 60},
      {"sixty-five digits", "name=stale_days&value=" + std::string(65, '9'), too_large, "60", 60},
      {"as many digits as a value holds", "name=stale_days&value=" + std::string(512, '9'), too_large, "60", 60},
      {"one digit more than a value holds", "name=stale_days&value=" + std::string(513, '9'),
       "<p class=msg>Value is too long to save.", "60", 60},
      {"one above the largest", "name=stale_days&value=9223372036854775808", too_large, "60", 60},
      {"the largest", "name=stale_days&value=9223372036854775807", "", "9223372036854775807", INT64_MAX},
      {"leading zeros", "name=stale_days&value=007", "", "007", 7},
      {"nothing, for the default", "name=stale_days&value=", "", "", 45},
      {"another letter case is another name", "name=Stale_days&value=60+days", "", "", 45},
      {"another name", "name=other&value=60+days", "", "", 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = rows();
    const size_t logged_before = log_text().size();
    const Reply r = save(c.fields);
    if (!c.sentence.empty()) {
      EXPECT_EQ(r.status, 400);
      EXPECT_NE(r.body.find(kNotSavedTitle), std::string::npos);
      EXPECT_NE(r.body.find(c.sentence), std::string::npos) << r.body;
    } else {
      EXPECT_EQ(r.status, 303);
    }
    if (r.status == 400) {
      EXPECT_EQ(rows(), before);
      EXPECT_EQ(log_text().size(), logged_before);
    }
    EXPECT_EQ(SqliteFile(database_path()).text("SELECT value FROM settings WHERE name = 'stale_days'"), c.stored);
    EXPECT_EQ(get_int("stale_days", 45), c.used);
  }
  EXPECT_EQ(rows(), "stale_days=,Stale_days=60 days,other=60 days");
}

TEST_F(Settings, PastWhatThePageCanListAnExistingNameSavesAndANewOneIsRefusedSayingWhy) {
  const std::string full_sentence =
      "<p class=msg>There are already as many settings as the Settings page can list, so this new name was not "
      "saved. Save the value under a name that is already there instead.</p>";
  const auto count = [this] { return SqliteFile(database_path()).text("SELECT count(*) FROM settings"); };
  const auto logged = [this] {
    size_t n = 0;
    for (size_t at = 0; (at = log_text().find(" | setting changed ", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  run("INSERT INTO settings (name, value) VALUES ('stale_days', '30'), ('nudge.1.7', '1')");
  overfill(510);  // 511 settings the page lists, and a reminder switch it does not
  const struct {
    const char* what;
    const char* fields;
    int status;
    const char* count_after;  // settings rows, the switch included
  } cases[] = {
      {"the 512th name, the last the page can list", "name=new_one&value=1", 303, "513"},
      {"a 513th name", "name=new_two&value=1", 400, "513"},
      {"an existing name", "name=stale_days&value=31", 303, "513"},
      {"another existing name", "name=filler.9&value=x", 303, "513"},
  };
  size_t saves = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = save(c.fields);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 303) ++saves;
    if (c.status == 400) {
      EXPECT_NE(r.body.find(kNotSavedTitle), std::string::npos);
      EXPECT_NE(r.body.find(full_sentence), std::string::npos) << r.body;
    }
    EXPECT_EQ(count(), c.count_after);
    EXPECT_EQ(logged(), saves);
  }
  // 513 settings, as a database may hold from before (the page then lists
  // none of them): stale_days still saves, and a new name is still refused.
  run("INSERT INTO settings (name, value) VALUES ('from_before', '')");
  EXPECT_EQ(save("name=stale_days&value=32").status, 303);
  const Reply refused = save("name=new_three&value=1");
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find(full_sentence), std::string::npos);
  EXPECT_EQ(count(), "514");
  EXPECT_EQ(logged(), saves + 1);
  EXPECT_EQ(SqliteFile(database_path()).text("SELECT group_concat(name || '=' || value, ',') FROM (SELECT name, value "
                                              "FROM settings WHERE name IN ('stale_days', 'new_one', 'new_two', "
                                              "'new_three', 'filler.9') ORDER BY id)"),
            "stale_days=32,filler.9=x,new_one=1");
  EXPECT_EQ(get_int("stale_days", 45), 32);
}

TEST_F(Settings, WhenTheLookUpOrTheWriteFailsNothingIsWrittenAndTheSaveIsNotAnsweredAsDone) {
  // The look-up cannot be made (the row is larger than a result carries): a
  // write now could add a second row of a name that has one, so none is made.
  run("INSERT INTO settings (name, value) VALUES ('stale_days', '30'), "
      "('huge', replace(hex(zeroblob(550000)), '0', 'v'))");
  Reply r = save("name=huge&value=31");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("The database refused this change, so it was not saved."), std::string::npos);
  EXPECT_EQ(SqliteFile(database_path()).text("SELECT count(*), length(value) FROM settings WHERE name = 'huge'"),
            "1|1100000");
  run("DELETE FROM settings WHERE name = 'huge'");

  // The database refuses the insert or the update.
  run("CREATE TRIGGER refuse_insert BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'refused'); END;"
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  for (const char* fields : {"name=other&value=1", "name=stale_days&value=31"}) {
    SCOPED_TRACE(fields);
    r = save(fields);
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("The database refused this change, so it was not saved."), std::string::npos);
  }
  EXPECT_EQ(rows(), "stale_days=30");
  EXPECT_EQ(log_text().find("setting changed"), std::string::npos);
}

}  // namespace
}  // namespace vh::test
