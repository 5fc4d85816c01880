// Setup, sign-in and sign-out in process, against a real database file: each
// action's checks in their order, the throttle's rows (the typed name kept
// only as its SHA-256), and the cookie lines, verbatim.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "service/crypto_oracle.hpp"
#include "web/test_pages.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

constexpr char kPassword[] = "correct horse battery";
constexpr char kSessionLine[] = "; Path=/; Max-Age=604800; Secure; HttpOnly; SameSite=Lax";
constexpr char kSignOutLine[] = "sid=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Lax";
constexpr char kStale[] = "<p class=msg>That form had gone stale. Reload and try again.</p>";

std::string sha256_hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string out;
  for (unsigned char byte : digest) {
    static const char digits[] = "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SignIn : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(kTestRoutes);
  }

  static std::string form(const std::string& fields) { return "csrf=" + csrf_token() + "&" + fields; }
  Reply post(const std::string& path, const std::string& body, const std::string& cookies = csrf_cookie()) {
    return request("POST", path, cookies, body);
  }
  std::string sql(const std::string& query) const { return SqliteFile(database_path()).text(query); }
  void run(const std::string& statement) const { SqliteFile(database_path()).run(statement); }

  // The login, with a hash of few iterations so that each check is quick;
  // the crypto service checks any iteration count its text names.
  void seed_login(const std::string& name) {
    run("INSERT INTO users (name, password_hash, created_at) VALUES ('" + name + "', '" +
        openssl_hash_text(kPassword, "sixteen byte sal", 1'000, 32) + "', datetime('now'))");
  }
  // n failures of the name, at the engine's now plus the modifier.
  void fail_before(const std::string& name, int n, const std::string& modifier = "-1 minute") {
    for (int i = 0; i < n; ++i)
      run("INSERT INTO login_attempts (account, at) VALUES ('" + sha256_hex(name) + "', datetime('now', '" +
          modifier + "'))");
  }
  std::string failures_of(const std::string& name) const {
    return sql("SELECT count(*) FROM login_attempts WHERE account = '" + sha256_hex(name) + "'");
  }
  // The log lines written since the length given.
  std::string log_since(size_t length) const { return log_text().substr(length); }
};

TEST_F(SignIn, ThePagesCarryTheirFormsWithoutNavigation) {
  const Reply setup = get("/setup", csrf_cookie());
  EXPECT_EQ(setup.status, 200);
  EXPECT_TRUE(has(setup.body, "<title>Create your login &middot; Varnholt</title>"));
  EXPECT_TRUE(has(setup.body,
                  "<p class=lead>This is the only login Varnholt will have. It protects your saved bank passwords, "
                  "so make it long. Forgot it later? Close Varnholt and double-click Reset-password.cmd in your "
                  "Varnholt folder. Your data stays.</p><div class=card><form method=post action=/setup>"
                  "<input type=hidden name=csrf value=" + csrf_token() +
                  "><label for=name>Name<input id=name name=name autocomplete=username required autofocus>"
                  "</label><label for=password>Password (12 characters or more)<input id=password name=password "
                  "type=password autocomplete=new-password minlength=12 required></label><button class=primary>"
                  "Create the login</button></form></div>"))
      << setup.body;

  seed_login("Ada");
  const Reply login = get("/login", csrf_cookie());
  EXPECT_EQ(login.status, 200);
  EXPECT_TRUE(has(login.body, "<title>Sign in &middot; Varnholt</title>"));
  EXPECT_TRUE(has(login.body,
                  "<main class=one><div class=card><form method=post action=/login><input type=hidden name=csrf "
                  "value=" + csrf_token() +
                  "><label for=name>Name<input id=name name=name autocomplete=username required autofocus>"
                  "</label><label for=password>Password<input id=password name=password type=password "
                  "autocomplete=current-password required></label><button class=primary>Sign in</button></form>"
                  "</div></main>"))
      << login.body;
  for (const Reply* r : {&setup, &login}) {
    EXPECT_FALSE(has(r->body, "<nav"));
    EXPECT_FALSE(has(r->body, "action=/logout"));
  }
  // Setup is over once a login exists, for a signed-in request too.
  EXPECT_EQ(get("/setup", session_for(1)).location(), "/login");
}

TEST_F(SignIn, ACountThatCannotBeReadShowsTheSignInPageAndNoSetup) {
  run("DROP TABLE users");
  const Reply login = get("/login", csrf_cookie());
  EXPECT_EQ(login.status, 200);
  EXPECT_TRUE(has(login.body, "action=/login"));
  EXPECT_EQ(get("/setup").location(), "/login");
  EXPECT_EQ(post("/setup", form("name=Ada&password=twelve-bytes")).location(), "/login");
}

// The checks of POST "/setup" in their order: each case would pass every
// later check, so the first that applies is the one that answers.
TEST_F(SignIn, SetupChecksInOrder) {
  const std::string good = "name=Ada&password=twelve-bytes";
  const struct {
    const char* what;
    bool login_exists;
    std::string body;
    int status;
    const char* location;
    const char* message;
  } cases[] = {
      {"a stale form, though a login exists", true, "csrf=" + std::string(64, 'd') + "&" + good, 403, "", kStale},
      {"a login exists, though the fields are empty", true, form("name=&password="), 303, "/login", ""},
      {"a login exists", true, form(good), 303, "/login", ""},
      {"an empty name", false, form("name=&password=twelve-bytes"), 400, "", ""},
      {"no password", false, form("name=Ada"), 400, "", ""},
      {"an 11-byte password", false, form("name=Ada&password=eleven-byte"), 400, "", ""},
      {"a 1,025-byte password", false, form("name=Ada&password=" + std::string(1'025, 'p')), 400, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM users");
    if (c.login_exists) seed_login("Eve");
    const Reply r = post("/setup", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.location(), c.location);
    if (c.status == 400) {
      EXPECT_TRUE(has(r.body, "<p class=msg>A name, and a password of at least 12 characters.</p>"));
    }
    if (c.status != 303) {
      EXPECT_TRUE(has(r.body, "<title>Create your login &middot; Varnholt</title>"));
    }
    EXPECT_TRUE(has(r.body, c.message));
    EXPECT_EQ(sql("SELECT group_concat(name) FROM users"), c.login_exists ? "Eve" : "");
    EXPECT_EQ(r.headers("Set-Cookie").size(), 0u);
    EXPECT_EQ(sql("SELECT count(*) FROM sessions"), "0");
  }
  EXPECT_FALSE(has(log_text(), "setup:"));
}

TEST_F(SignIn, SetupCreatesTheLoginAndSignsItIn) {
  // Six two-byte letters: twelve bytes once decoded, the shortest accepted.
  const std::string password = "%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9";
  const Reply r = post("/setup", form("name=Ada+Lovelace&password=" + password));
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/dashboard");
  const std::string hash = sql("SELECT password_hash FROM users WHERE id = 1");
  EXPECT_EQ(sql("SELECT name FROM users"), "Ada Lovelace");
  EXPECT_EQ(hash.size(), 91u);
  EXPECT_EQ(hash.rfind("$pbkdf2-sha256$600000$", 0), 0u) << hash;
  EXPECT_EQ(sql("SELECT created_at > datetime('now', '-1 minute') FROM users"), "1");
  EXPECT_TRUE(has(log_text(), " | setup: created user 1 ")) << log_text();

  const std::vector<std::string> cookies = r.headers("Set-Cookie");
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].substr(0, 4), "sid=");
  EXPECT_EQ(cookies[0].substr(68), kSessionLine);
  const std::string sid = cookies[0].substr(0, 68);
  EXPECT_EQ(sql("SELECT user_id FROM sessions WHERE token_hash = '" + sha256_hex(sid.substr(4)) + "'"), "1");
  EXPECT_EQ(get("/dashboard", sid).status, 200);
  // The login signs in with the password as it was decoded.
  EXPECT_EQ(post("/login", form("name=Ada+Lovelace&password=" + password)).location(), "/dashboard");
}

// The checks of POST "/login" in their order. Before each case the login's
// name has the failures given; each case would pass every later check.
TEST_F(SignIn, SignInChecksInOrder) {
  seed_login("Ada");
  const std::string right = std::string("password=") + kPassword;
  const struct {
    const char* what;
    int failures_before;
    std::string body;
    const char* name;  // whose failures are counted after
    int status;
    const char* message;
    const char* failures_after;
    const char* log;
    const char* age = "-14 minutes";  // of the failures before
  } cases[] = {
      {"a stale form", 5, "csrf=" + std::string(64, 'd') + "&name=Ada&" + right, "Ada", 403, kStale, "5", ""},
      {"an empty password", 5, form("name=Ada&password="), "Ada", 400,
       "<p class=msg>A name and a password, please.</p>", "5", ""},
      {"an empty name", 5, form("name=&" + right), "", 400, "<p class=msg>A name and a password, please.</p>", "0",
       ""},
      {"a throttled name, with the right password", 5, form("name=Ada&" + right), "Ada", 429,
       "<p class=msg>Too many failed attempts. Wait fifteen minutes.</p>", "5", " | login: throttled "},
      {"a name without a login (checked against the decoy)", 0, form("name=Bob&" + right), "Bob", 401,
       "<p class=msg>That name and password do not match.</p>", "1", " | login: failed "},
      {"the name in other letters is another name", 5, form("name=ada&" + right), "ada", 401,
       "<p class=msg>That name and password do not match.</p>", "1", " | login: failed "},
      {"a wrong password", 4, form("name=Ada&password=correct+horse+batterY"), "Ada", 401,
       "<p class=msg>That name and password do not match.</p>", "5", " | login: failed "},
      {"the right password", 4, form("name=Ada&" + right), "Ada", 303, "", "0", " | login: signed in user 1 "},
      {"the right password once the failures are 15 minutes old", 5, form("name=Ada&" + right), "Ada", 303, "",
       "0", " | login: signed in user 1 ", "-15 minutes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM login_attempts; DELETE FROM sessions");
    fail_before("Ada", c.failures_before, c.age);
    const size_t log_before = log_text().size();
    const Reply r = post("/login", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(has(r.body, c.message)) << r.body;
    EXPECT_EQ(failures_of(c.name), c.failures_after);
    const std::string logged = log_since(log_before);
    EXPECT_TRUE(has(logged, c.log)) << logged;
    EXPECT_EQ(logged.empty(), std::string(c.log).empty()) << logged;
    if (c.status == 303) {
      EXPECT_EQ(r.location(), "/dashboard");
      ASSERT_EQ(r.headers("Set-Cookie").size(), 1u);
      EXPECT_EQ(r.header("Set-Cookie").substr(68), kSessionLine);
      EXPECT_EQ(get("/dashboard", r.header("Set-Cookie").substr(0, 68)).status, 200);
    } else {
      EXPECT_TRUE(has(r.body, "<title>Sign in &middot; Varnholt</title>"));
      EXPECT_EQ(r.headers("Set-Cookie").size(), 0u);
      EXPECT_EQ(sql("SELECT count(*) FROM sessions"), "0");
    }
  }
}

TEST_F(SignIn, AStatementTheDatabaseRefusesNeverPassesForSuccess) {
  // The login's insert refused: the setup page says so, and nothing is logged.
  run("CREATE TRIGGER refuse BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const Reply refused = post("/setup", form("name=Ada&password=twelve-bytes"));
  EXPECT_EQ(refused.status, 500);
  EXPECT_TRUE(has(refused.body, "<p class=msg>That name didn&#39;t work. Try a different name.</p>"));
  EXPECT_EQ(refused.headers("Set-Cookie").size(), 0u);
  EXPECT_EQ(sql("SELECT count(*) FROM sessions"), "0");
  EXPECT_FALSE(has(log_text(), "setup:"));
  run("DROP TRIGGER refuse");

  // Without its table the throttle counts nothing and records nothing: a
  // wrong password is still refused and the right one still signs in.
  seed_login("Ada");
  run("DROP TABLE login_attempts");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(post("/login", form("name=Ada&password=wrong")).status, 401);
  EXPECT_EQ(post("/login", form(std::string("name=Ada&password=") + kPassword)).location(), "/dashboard");
}

// A correct password whose session row the database refuses signs nobody
// in: the sign-in page says the sign-in could not be kept, with status 500,
// and no "signed in" line is logged. Setup's login stands (and is logged),
// so its answer is the sign-in page too, saying the login was created.
TEST_F(SignIn, ASessionTheDatabaseRefusesIsNeverTakenForASignIn) {
  run("CREATE TRIGGER refuse_session BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string fields = "name=Ada&password=twelve-bytes";
  const struct {
    const char* what;
    const char* path;
    const char* sentence;
    const char* log;
  } cases[] = {
      {"setup", "/setup",
       "<p class=msg>Your login was created, but the sign-in could not be kept: the database refused it. Sign in "
       "with the name and password you just chose.</p>",
       " | setup: created user 1 "},
      {"sign-in", "/login",
       "<p class=msg>The name and password were right, but the sign-in could not be kept: the database refused "
       "it. Try again.</p>",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t log_before = log_text().size();
    const Reply r = post(c.path, form(fields));
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(has(r.body, "<title>Sign in &middot; Varnholt</title>")) << r.body;
    EXPECT_TRUE(has(r.body, c.sentence)) << r.body;
    EXPECT_TRUE(has(r.body, "<form method=post action=/login>"));
    EXPECT_EQ(r.headers("Set-Cookie").size(), 0u);
    const std::string logged = log_since(log_before);
    EXPECT_TRUE(has(logged, c.log)) << logged;
    EXPECT_EQ(logged.empty(), std::string(c.log).empty()) << logged;
    EXPECT_FALSE(has(logged, "signed in")) << logged;
    EXPECT_EQ(sql("SELECT count(*) FROM users"), "1");
    EXPECT_EQ(sql("SELECT count(*) FROM sessions"), "0");
  }
  // Once the database takes sessions again, the login signs in.
  run("DROP TRIGGER refuse_session");
  const Reply r = post("/login", form(fields));
  EXPECT_EQ(r.location(), "/dashboard");
  ASSERT_EQ(r.headers("Set-Cookie").size(), 1u);
  EXPECT_EQ(get("/dashboard", r.header("Set-Cookie").substr(0, 68)).status, 200);
  EXPECT_TRUE(has(log_text(), " | login: signed in user 1 ")) << log_text();
}

// A name or a password whose bytes are not UTF-8 text reads as not filled
// in: setup and sign-in answer their own 400, write nothing, log nothing and
// check no password.
TEST_F(SignIn, AFieldThatIsNotTextIsAnsweredAsOneLeftEmpty) {
  const std::string setup_sentence = "<p class=msg>A name, and a password of at least 12 characters.</p>";
  const std::string login_sentence = "<p class=msg>A name and a password, please.</p>";
  for (const std::string bad : {"%C0%AF", "%E2%82", "%FF", "%ED%A0%80"}) {
    SCOPED_TRACE(bad);
    run("DELETE FROM users");
    for (const std::string& fields :
         {"name=Ada" + bad + "&password=twelve-bytes", "name=Ada&password=twelve-bytes" + bad}) {
      const Reply r = post("/setup", form(fields));
      EXPECT_EQ(r.status, 400);
      EXPECT_TRUE(has(r.body, setup_sentence)) << r.body;
    }
    EXPECT_EQ(sql("SELECT count(*) FROM users"), "0");
    seed_login("Ada");
    for (const std::string& fields :
         {"name=Ada" + bad + "&password=" + kPassword, "name=Ada&password=" + std::string(kPassword) + bad}) {
      const Reply r = post("/login", form(fields));
      EXPECT_EQ(r.status, 400);
      EXPECT_TRUE(has(r.body, login_sentence)) << r.body;
    }
    EXPECT_EQ(sql("SELECT count(*) FROM login_attempts"), "0");
    EXPECT_EQ(sql("SELECT count(*) FROM sessions"), "0");
  }
  EXPECT_EQ(log_text(), "");
}

TEST_F(SignIn, TheThrottleKeepsTheTypedNameOnlyAsItsSha256) {
  seed_login("Ada");
  // Someone typed the password into the name field.
  const std::string typed = "my bank p%C3%A4ssword";
  const std::string decoded = "my bank p\xC3\xA4ssword";
  EXPECT_EQ(post("/login", form("name=" + typed + "&password=x")).status, 401);
  EXPECT_EQ(sql("SELECT account FROM login_attempts"), sha256_hex(decoded));
  EXPECT_EQ(sql("SELECT at > datetime('now', '-1 minute') FROM login_attempts"), "1");
  EXPECT_FALSE(has(log_text(), "ssword"));
  // The same name typed with an escape is the same name; five make a sixth 429.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(post("/login", form("name=my+bank+p%c3%a4ssword&password=x")).status, 401);
  EXPECT_EQ(post("/login", form("name=" + typed + "&password=x")).status, 429);
  EXPECT_EQ(failures_of(decoded), "5");
  // Another name is not held back, and the right sign-in clears only its own.
  fail_before("Ada", 2);
  EXPECT_EQ(post("/login", form(std::string("name=Ada&password=") + kPassword)).status, 303);
  EXPECT_EQ(failures_of("Ada"), "0");
  EXPECT_EQ(failures_of(decoded), "5");
}

TEST_F(SignIn, SignOutClearsTheSessionAndItsCookie) {
  const std::string mine = session_for(1);
  const std::string other = session_for(1);
  const size_t log_before = log_text().size();
  const Reply r = post("/logout", "csrf=" + csrf_token(), mine + "; " + csrf_cookie());
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location(), "/login");
  EXPECT_EQ(r.headers("Set-Cookie"), std::vector<std::string>{kSignOutLine});
  EXPECT_EQ(get("/dashboard", mine).location(), "/login");
  EXPECT_EQ(get("/dashboard", other).status, 200);
  EXPECT_EQ(log_since(log_before), "");

  // Without a session, or with a malformed one, the same answer; nothing deleted.
  for (const std::string& cookies : {csrf_cookie(), "sid=" + std::string(64, 'A') + "; " + csrf_cookie()}) {
    SCOPED_TRACE(cookies);
    const Reply again = post("/logout", "csrf=" + csrf_token(), cookies);
    EXPECT_EQ(again.status, 303);
    EXPECT_EQ(again.location(), "/login");
    EXPECT_EQ(again.headers("Set-Cookie"), std::vector<std::string>{kSignOutLine});
  }
  EXPECT_EQ(sql("SELECT count(*) FROM sessions"), "1");

  // A stale form keeps the session.
  const Reply stale = post("/logout", "csrf=" + std::string(64, 'd'), other + "; " + csrf_cookie());
  EXPECT_EQ(stale.status, 403);
  EXPECT_TRUE(has(stale.body, "<title>That form has expired &middot; Varnholt</title>"));
  EXPECT_EQ(stale.headers("Set-Cookie").size(), 0u);
  EXPECT_EQ(get("/dashboard", other).status, 200);
}

}  // namespace
}  // namespace vh::test
