// The password change in process, against a real database file: its checks
// in their order, the sign-in throttle in front of the current password, a
// change that the database refuses, and a change that is made.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <string>

#include "pages/reports/report_fixture.hpp"
#include "service/crypto_oracle.hpp"

namespace vh::test {
namespace {

constexpr char kPassword[] = "correct horse battery";
constexpr char kFresh[] = "twelve bytes";  // the shortest new password

std::string sha256_hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : digest) out += {digits[byte >> 4], digits[byte & 15]};
  return out;
}

class Password : public ReportPages {
 protected:
  void SetUp() override {
    ReportPages::SetUp();
    // The signed-in user 1 and a second row; hashes of few iterations keep
    // each check quick (the crypto service takes the count its text names).
    run("INSERT INTO users (id, name, password_hash) VALUES (1, 'Ada', '" +
        openssl_hash_text(kPassword, "sixteen byte sal", 1'000, 32) + "'), (2, 'Bo', '" +
        openssl_hash_text("Bo's own password", "another salt 16b", 1'000, 32) + "')");
    stored = hash_of(1);
  }
  std::string hash_of(int id) { return sql("SELECT password_hash FROM users WHERE id = " + std::to_string(id)); }
  std::string failures_of(const std::string& name) {
    return sql("SELECT count(*) FROM login_attempts WHERE account = '" + sha256_hex(name) + "'");
  }
  Reply change(const std::string& name, const std::string& current, const std::string& fresh,
               const std::string& again) {
    return post("/password", "name=" + name + "&current=" + current + "&fresh=" + fresh + "&again=" + again);
  }
  std::string stored;
};

TEST_F(Password, ThePageHasItsFormAndNoMessage) {
  const Reply r = page("/password");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(has(r, "<title>Password &middot; Varnholt</title>"));
  EXPECT_TRUE(has(r, "<nav class=site>"));
  EXPECT_FALSE(has(r, "aria-current=page"));
  EXPECT_FALSE(has(r, "<p class=msg>"));
  EXPECT_TRUE(has(r, "<div class=card><p class=lead>Change the password you use to log in to Varnholt.</p><form "
                     "method=post action=/password><input type=hidden name=csrf value=" + csrf_token() +
                     "><label>Name<input name=name autocomplete=username required></label>"));
}

TEST_F(Password, TheChecksInTheirOrderWriteNothing) {
  const std::string right = std::string("Ada&current=") + kPassword;
  const struct {
    const char* what;
    std::string body;
    int status;
    const char* sentence;
    bool failure;  // counts against the name "Ada"
  } cases[] = {
      {"a stale form", "csrf=" + std::string(64, 'e') + "&name=" + right + "&fresh=a+new+password&again=a+new+password",
       403, "<p class=msg>That form had gone stale. Reload and try again.</p>", false},
      {"a new password over its field", "name=" + right + "&fresh=" + std::string(513, 'a') + "&again=" +
       std::string(513, 'a'), 400, "New password is too long to save.", false},
      {"a current password over its field", "name=Ada&current=" + std::string(1'025, 'a') +
       "&fresh=a+new+password&again=a+new+password", 400, "Current password is too long to save.", false},
      {"11 bytes", "name=" + right + "&fresh=eleven+byte&again=eleven+byte", 400,
       "<p class=msg>The new password must be at least 12 characters.</p>", false},
      {"no new password", "name=" + right, 400, "at least 12 characters", false},
      {"a repetition in other letter case", "name=" + right + "&fresh=a+new+password&again=a+new+Password", 400,
       "<p class=msg>The two new passwords do not match.</p>", false},
      {"a wrong current password", "name=Ada&current=wrong&fresh=a+new+password&again=a+new+password", 401,
       "<p class=msg>That name and current password do not match your login.</p>", true},
      {"the name in other letter case", "name=ada&current=" + std::string(kPassword) +
       "&fresh=a+new+password&again=a+new+password", 401, "do not match your login", false},
      {"another user's name and password", "name=Bo&current=Bo's+own+password&fresh=a+new+password"
       "&again=a+new+password", 401, "do not match your login", false},
      {"no name", "current=x&fresh=a+new+password&again=a+new+password", 401, "do not match your login", false},
  };
  int failures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t logged_before = log_text().size();
    const bool stale = c.body.rfind("csrf=", 0) == 0;
    const Reply r = stale ? request("POST", "/password", cookies, c.body) : post("/password", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(has(r, c.sentence)) << r.body.substr(r.body.find("<main"), 600);
    // The page's own refusals show its form again; a field too long gets the Not saved page.
    const bool too_long = std::string(c.sentence).find("too long") != std::string::npos;
    EXPECT_EQ(has(r, "<form method=post action=/password>"), !too_long);
    failures += c.failure;
    EXPECT_EQ(failures_of("Ada"), std::to_string(failures));
    const std::string lines = log_text().substr(logged_before);
    EXPECT_EQ(lines.find(" | password: change refused ") != std::string::npos, c.status == 401) << lines;
  }
  EXPECT_EQ(hash_of(1), stored);
  EXPECT_EQ(log_text().find("password: changed"), std::string::npos);
}

TEST_F(Password, TheCurrentPasswordIsCheckedThroughTheSignInThrottle) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(change("Ada", "wrong", "a+new+password", "a+new+password").status, 401);
  EXPECT_EQ(failures_of("Ada"), "4");
  EXPECT_EQ(change("Ada", "wrong", "a+new+password", "a+new+password").status, 401);
  // Five failures of the name within 15 minutes: the right password too is
  // refused before it is looked at, and the try is not counted.
  const Reply r = change("Ada", "correct+horse+battery", "a+new+password", "a+new+password");
  EXPECT_EQ(r.status, 429);
  EXPECT_TRUE(has(r, "<p class=msg>Too many failed attempts. Wait fifteen minutes.</p>"));
  EXPECT_EQ(failures_of("Ada"), "5");
  EXPECT_EQ(hash_of(1), stored);
  // Sign-in counts the same failures: the name is throttled there too.
  EXPECT_EQ(request("POST", "/login", csrf_cookie(), "csrf=" + csrf_token() + "&name=Ada&password=x").status, 429);
  // Once they are older than 15 minutes the right password works again,
  // and a good check forgets them.
  run("UPDATE login_attempts SET at = datetime('now', '-16 minutes')");
  const Reply changed = change("Ada", "correct+horse+battery", "a+new+password", "a+new+password");
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(failures_of("Ada"), "0");
}

TEST_F(Password, ARefusedWriteIsNeverReportedAsAChange) {
  refuse("UPDATE", "users");
  const Reply r = change("Ada", "correct+horse+battery", kFresh, kFresh);
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(has(r, "<p class=msg>The password was not changed: the database refused the change. Your current "
                     "password still works.</p>"));
  EXPECT_FALSE(has(r, "Password changed."));
  EXPECT_EQ(hash_of(1), stored);
  EXPECT_EQ(log_text().find("password: changed"), std::string::npos);
}

TEST_F(Password, AChangeReplacesTheHashAndLeavesEverySessionAlone) {
  const std::string sessions = sql("SELECT * FROM sessions");
  const Reply r = change("Ada", "correct+horse+battery", "twelve+bytes", "twelve+bytes");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(has(r, "<p class=msg>Password changed.</p><div class=card>"));
  EXPECT_TRUE(logged("password: changed for user 1"));
  EXPECT_EQ(r.headers("Set-Cookie").size(), 0u);
  EXPECT_EQ(sql("SELECT * FROM sessions"), sessions);
  EXPECT_EQ(hash_of(2), openssl_hash_text("Bo's own password", "another salt 16b", 1'000, 32));
  // $pbkdf2-sha256$600000$<salt>$<key>, the key that of the new password.
  const std::string hash = hash_of(1);
  const size_t salt_at = hash.find('$', 1 + hash.find('$', 1)) + 1;
  const size_t key_at = hash.find('$', salt_at) + 1;
  ASSERT_EQ(hash.substr(0, salt_at), "$pbkdf2-sha256$600000$");
  const std::string salt = b64_decode(hash.substr(salt_at, key_at - 1 - salt_at));
  EXPECT_EQ(b64_decode(hash.substr(key_at)), pbkdf2(kFresh, salt, 600'000, 32));
}

}  // namespace
}  // namespace vh::test
