// Documents against the real program over HTTPS: the largest file is kept
// and one byte more refused, a file that holds the form's boundary text comes
// back whole, a removal that names another document's file removes only the
// file of its own row, and an uploads folder that is a file, or one renamed
// away and replaced while the program runs, is told on every page that
// needs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pages/records/multipart_form.hpp"
#include "support/running_program.hpp"
#include "support/session_row.hpp"
#include "support/sqlite_file.hpp"
#include "support/tls_client.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kLargestFile = 31'457'280;
constexpr size_t kAnswerMax = 40u << 20;
const std::string kToken(64, 'a');
const std::string kCsrf = std::string(32, 'c') + std::string(32, '5');

class DocumentsProgram : public RunningProgram {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RunningProgram::SetUp());
    // The program made its database at start; a signed-in session and an
    // account go straight into it.
    SqliteFile(copy_.database())
        .run("INSERT INTO users (id, name, password_hash) VALUES (1, 'u', 'x');" +
             session_row_sql(kToken, 1) + ";"
             "INSERT INTO entities (id, name) VALUES (1, 'Ada');"
             "INSERT INTO institutions (id, name) VALUES (1, 'Bank');"
             "INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number)"
             " VALUES (1, 1, 1, 'Checking', '', '')");
  }

  Reply send(const std::string& method, const std::string& target, const std::string& body = "",
             const std::string& extra = "") {
    TlsClient c;
    if (!c.open(port_)) return {};
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                    "\r\nCookie: sid=" + kToken + "; csrf=" + kCsrf + "\r\n";
    if (method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!c.send(r + extra + "\r\n" + body)) return {};
    return parse_reply(c.receive_all(kAnswerMax));
  }
  Reply upload(const std::string& file) {
    return send("POST", "/doc/new",
                multipart_body({{"account", "1"}, {"csrf", kCsrf}, {"label", ""}, {"file", file, std::string("f.bin")}}),
                multipart_type_line());
  }
  std::string last_name() const {
    return SqliteFile(copy_.database()).text("SELECT file_name FROM documents ORDER BY id DESC LIMIT 1");
  }
  std::vector<std::string> uploads() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(copy_.folder() / "uploads")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DocumentsProgram, TheLargestFileIsKeptWholeAndOneByteMoreIsRefused) {
  const std::string largest = file_bytes(kLargestFile);
  const Reply kept = upload(largest);
  ASSERT_EQ(kept.status, 303) << kept.raw.substr(0, 300);
  const std::string name = last_name();
  EXPECT_EQ(fs::file_size(copy_.folder() / "uploads" / name), kLargestFile);
  const Reply down = send("GET", "/doc?name=" + name);
  EXPECT_EQ(down.status, 200);
  EXPECT_EQ(down.header("Cache-Control"), "no-store");
  EXPECT_TRUE(down.body == largest) << down.body.size();

  const Reply refused = upload(largest + "x");
  EXPECT_EQ(refused.status, 413);
  EXPECT_NE(refused.body.find("<title>Too large &middot; Varnholt</title>"), std::string::npos);
  EXPECT_EQ(SqliteFile(copy_.database()).text("SELECT count(*) FROM documents"), "1");
  EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(DocumentsProgram, AFileHoldingTheBoundaryTextComesBackWhole) {
  const std::string boundary = kFormBoundary;
  // Everywhere but on a delimiter line of its own, which no client sends.
  const std::string file = boundary + "--" + boundary + "\r\n" + boundary + "\r\n--" + boundary + "-\r\n--" +
                           boundary + "x\r\n\r\n--" + boundary + " trailing" + file_bytes(70'000) + "\r\n--" +
                           boundary + "-";
  ASSERT_EQ(upload(file).status, 303);
  const Reply down = send("GET", "/doc?name=" + last_name());
  EXPECT_EQ(down.status, 200);
  EXPECT_TRUE(down.body == file) << down.body.size() << " bytes of " << file.size();
}

TEST_F(DocumentsProgram, ARemovalNamingAnotherDocumentsFileRemovesOnlyItsOwn) {
  ASSERT_EQ(upload("first").status, 303);
  const std::string first = last_name();
  ASSERT_EQ(upload("second").status, 303);
  const std::string second = last_name();
  const Reply r = send("POST", "/doc/delete", "csrf=" + kCsrf + "&account=1&id=1&name=" + second);
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(uploads(), std::vector<std::string>{second});
  EXPECT_EQ(SqliteFile(copy_.database()).text("SELECT id, is_deleted FROM documents ORDER BY id"), "1|1|2|0");
  EXPECT_EQ(send("GET", "/doc?name=" + second).body, "second");
  EXPECT_EQ(send("GET", "/doc?name=" + first).location(), "/accounts");
}

TEST_F(DocumentsProgram, AnUploadsFolderThatIsAFileIsToldOnEachPageThatNeedsItNeverAnEmpty500) {
  const fs::path uploads_path = copy_.folder() / "uploads";
  ASSERT_FALSE(fs::exists(uploads_path));  // the store looks at its first use
  std::ofstream(uploads_path) << "not a folder";
  const std::string name = "a1-0123456789abcdef.pdf";
  SqliteFile db(copy_.database());
  db.run("INSERT INTO documents (id, account_id, file_name, label, size_bytes) VALUES (1, 1, '" + name + "', 'T', 5)");
  const auto kept = [&] {
    std::ifstream log(copy_.folder() / "logs" / "app.log", std::ios::binary);
    return db.text("SELECT group_concat(id || ':' || file_name || ':' || is_deleted) FROM documents") + "\n" +
           std::string(std::istreambuf_iterator<char>(log), {});
  };
  const std::string before = kept();
  const struct {
    const char* what;
    std::function<Reply()> send;
    std::string page;
  } requests[] = {
      {"an upload", [&] { return upload("bytes"); },
       "<p class=lead>The uploads folder could not be changed, so this file was not saved.</p>"},
      {"a download", [&] { return send("GET", "/doc?name=" + name); },
       "<p class=lead>The uploads folder could not be read, so this file was not downloaded.</p>"},
      {"a removal", [&] { return send("POST", "/doc/delete", "csrf=" + kCsrf + "&account=1&id=1"); },
       "<p class=lead>The uploads folder could not be changed, so nothing was removed.</p>"},
  };
  for (const auto& rq : requests) {
    SCOPED_TRACE(rq.what);
    const Reply r = rq.send();
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.header("X-Host-Refusal"), "");
    EXPECT_NE(r.body.find(rq.page), std::string::npos) << r.raw.substr(0, 400);
    EXPECT_EQ(kept(), before);
    EXPECT_EQ(send("GET", "/accounts").status, 200);
  }
  EXPECT_TRUE(fs::is_regular_file(uploads_path));
}

// An uploads folder renamed away and replaced by a new one while the program
// runs: the program no longer answers from the folder it opened, which no
// later start opens. An upload, a download and a removal each name the
// folder and the restart, and change neither folder nor any row; after a
// restart the program uses the folder that is there, in which the first
// document's file is missing.
TEST_F(DocumentsProgram, AnUploadsFolderRenamedAwayAndReplacedIsToldUntilARestart) {
  ASSERT_EQ(upload("first").status, 303);
  const std::string first = last_name();
  const fs::path uploads_path = copy_.folder() / "uploads", away = copy_.folder() / "uploads-old";
  fs::rename(uploads_path, away);
  fs::create_directory(uploads_path);
  SqliteFile db(copy_.database());
  const auto kept = [&] {
    std::string text = db.text("SELECT group_concat(id || ':' || file_name || ':' || is_deleted) FROM documents");
    for (const fs::path& folder : {uploads_path, away})
      for (const auto& e : fs::directory_iterator(folder)) text.append(" ").append(e.path().filename().string());
    return text;
  };
  const std::string before = kept();
  EXPECT_EQ(before, "1:" + first + ":0 " + first);
  const std::string restart =
      "<p>It is the folder named uploads beside Varnholt, which Varnholt must be able to read and change. Once it "
      "can, restart Varnholt and try once more.</p>";
  const struct {
    const char* what;
    std::function<Reply()> send;
    std::string page;
  } requests[] = {
      {"an upload", [&] { return upload("second"); },
       "<p class=lead>The uploads folder could not be changed, so this file was not saved.</p>" + restart},
      {"a download", [&] { return send("GET", "/doc?name=" + first); },
       "<p class=lead>The uploads folder could not be read, so this file was not downloaded.</p>" + restart},
      {"a removal", [&] { return send("POST", "/doc/delete", "csrf=" + kCsrf + "&account=1&id=1"); },
       "<p class=lead>The uploads folder could not be changed, so nothing was removed.</p>" + restart},
  };
  for (const auto& rq : requests) {
    SCOPED_TRACE(rq.what);
    const Reply r = rq.send();
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find(rq.page), std::string::npos) << r.raw.substr(0, 400);
    EXPECT_EQ(kept(), before);
  }

  program_.stop();
  ASSERT_TRUE(program_.start(copy_.launch()));
  const std::optional<int> listening = program_.read_listening_port();
  ASSERT_TRUE(listening);
  port_ = *listening;
  const Reply missing = send("GET", "/doc?name=" + first);
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("the file is missing from its uploads folder"), std::string::npos);
  ASSERT_EQ(upload("third").status, 303);
  const std::string third = last_name();
  EXPECT_EQ(uploads(), std::vector<std::string>{third});
  EXPECT_EQ(send("GET", "/doc?name=" + third).body, "third");
}

}  // namespace
}  // namespace vh::test
