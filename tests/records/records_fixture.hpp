// The record pages in process: the application's own route table over the
// framework's fixture (the real runtime and a real database file), signed in,
// with helpers to post forms, seed rows and make the database refuse a write.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pages/routes.hpp"
#include "records/record_pages_fixture.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {

using Fields = Form;

// The bytes of the SQL text literal for a value.
inline std::string sql_text(const std::string& value) {
  std::string out = "'";
  for (const char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class RecordsFixture : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(pages::kRoutes);
    cookies = session_for(1) + "; " + csrf_cookie();
  }

  Reply page(const std::string& target) { return get(target, cookies); }
  // A post of the fields with the form's token in front.
  Reply post(const std::string& path, const Fields& fields) {
    Fields all{{"csrf", csrf_token()}};
    all.insert(all.end(), fields.begin(), fields.end());
    return request("POST", path, cookies, url_encoded(all));
  }
  Reply post_without_token(const std::string& path, const Fields& fields) {
    return request("POST", path, cookies, url_encoded(fields));
  }

  void sql(const std::string& statements) const { SqliteFile(database_path()).run(statements); }
  std::string value(const std::string& query) const { return SqliteFile(database_path()).text(query); }

  // Makes every statement of that kind on the table fail from now on
  // ("INSERT", "UPDATE", or "UPDATE OF column").
  void refuse(const std::string& what, const std::string& table) const {
    static int n = 0;
    sql("CREATE TRIGGER refuse_" + std::to_string(++n) + " BEFORE " + what + " ON " + table +
        " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  }

  // Rows straight into the file, with the real schema.
  int64_t add_person(const std::string& name) const {
    return insert("entities (name) VALUES (" + sql_text(name) + ")");
  }
  int64_t add_bank(const std::string& name) const {
    return insert("institutions (name) VALUES (" + sql_text(name) + ")");
  }
  int64_t add_account(int64_t bank, int64_t person, const std::string& label, const std::string& status = "open",
                      int is_deleted = 0) const {
    return insert("accounts (institution_id, entity_id, label, status, is_deleted, account_number, routing_number) "
                  "VALUES (" + std::to_string(bank) + ", " + std::to_string(person) + ", " + sql_text(label) + ", " +
                  sql_text(status) + ", " + std::to_string(is_deleted) + ", '', '')");
  }
  // n live accounts of one bank and person.
  void add_accounts(int n, int64_t bank, int64_t person) const {
    numbered(n, "INSERT INTO accounts (institution_id, entity_id, label, account_number, routing_number) SELECT " +
                    std::to_string(bank) + ", " + std::to_string(person) + ", 'a' || i, '', '' FROM k");
  }
  // Runs the statement over k, the numbers 1 to n in a column i.
  void numbered(int n, const std::string& statement) const {
    sql("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) + ") " +
        statement);
  }
  int64_t insert(const std::string& into) const {
    SqliteFile f(database_path());
    f.run("INSERT INTO " + into);
    return std::stoll(f.text("SELECT last_insert_rowid()"));
  }

  static bool has(const Reply& r, const std::string& text) { return r.body.find(text) != std::string::npos; }
  bool logged(const std::string& line) const { return log_text().find(" | " + line + " ") != std::string::npos; }
  // The number of log lines the log file holds.
  size_t log_lines() const {
    const std::string text = log_text();
    size_t n = 0;
    for (const char c : text) n += c == '\n';
    return n;
  }

  static void expect_write_refused(const Reply& r) {
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(has(r, "<p class=msg>The database refused this change, so it was not saved.</p>")) << r.body;
  }
  static void expect_too_long(const Reply& r, const std::string& label) {
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(has(r, too_long_sentence(label))) << r.body;
  }

  std::string cookies;
};

}  // namespace vh::test
