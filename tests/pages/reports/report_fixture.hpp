// The report pages in process: the real route table over the framework's
// fixture (the real runtime, a real database file), signed in, with helpers
// that read a page's table rows and provoke a refused statement.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/routes.hpp"
#include "support/sqlite_file.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {

class ReportPages : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(pages::kRoutes);
    cookies = session_for(1) + "; " + csrf_cookie();
  }

  Reply page(const std::string& target) { return get(target, cookies); }
  // A form post with the CSRF field first.
  Reply post(const std::string& path, const std::string& fields) {
    return request("POST", path, cookies, "csrf=" + csrf_token() + (fields.empty() ? "" : "&" + fields));
  }
  std::string sql(const std::string& query) { return SqliteFile(database_path()).text(query); }
  void run(const std::string& statements) { SqliteFile(database_path()).run(statements); }
  // Makes every statement of that kind on the table fail, as a database
  // that refuses the write would.
  void refuse(const std::string& event, const std::string& table) {
    run("CREATE TRIGGER refuse_" + event + "_" + table + " BEFORE " + event + " ON " + table +
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // The log's lines after the chain's own fields, each ending in its number.
  bool logged(const std::string& line) { return log_text().find(" | " + line + " ") != std::string::npos; }

  static bool has(const Reply& r, const std::string& text) { return r.body.find(text) != std::string::npos; }

  // One post of an action and what it must answer: its status, and the
  // Location of a redirect or a sentence of the page. The fields "stale"
  // post stale_fields with a token of another form.
  struct ActionCase {
    const char* path;
    std::string fields;
    int status;
    const char* answer;
  };
  void expect_answers(const std::vector<ActionCase>& cases, const std::string& stale_fields) {
    for (const ActionCase& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " " + c.fields.substr(0, 40));
      const Reply r = c.fields == "stale"
                          ? request("POST", c.path, cookies, "csrf=" + std::string(64, 'e') + "&" + stale_fields)
                          : post(c.path, c.fields);
      EXPECT_EQ(r.status, c.status);
      EXPECT_TRUE(c.status == 303 ? r.location() == c.answer : has(r, c.answer)) << r.body.substr(0, 2000);
    }
  }
  // The post's write is refused: the page that says the change was not saved.
  void expect_write_refused(const std::string& path, const std::string& fields) {
    SCOPED_TRACE(path + " " + fields);
    const Reply r = post(path, fields);
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(has(r, "<p class=msg>The database refused this change, so it was not saved.</p>"));
  }

  // The body rows of the n-th table of the page, each as the texts of its
  // cells with the markup taken out.
  static std::vector<std::vector<std::string>> table_rows(const std::string& body, size_t n = 0) {
    size_t at = 0;
    for (size_t i = 0; i <= n; ++i) {
      at = body.find("<tbody>", at);
      if (at == std::string::npos) return {};
      at += 7;
    }
    const std::string tbody = body.substr(at, body.find("</tbody>", at) - at);
    std::vector<std::vector<std::string>> rows;
    for (size_t tr = tbody.find("<tr>"); tr != std::string::npos; tr = tbody.find("<tr>", tr + 1)) {
      const std::string row = tbody.substr(tr, tbody.find("</tr>", tr) - tr);
      std::vector<std::string> cells;
      for (size_t td = row.find("<td"); td != std::string::npos; td = row.find("<td", td + 1))
        cells.push_back(text_of(row.substr(td, row.find("</td>", td) - td)));
      rows.push_back(cells);
    }
    return rows;
  }

  // The markup with its tags taken out (a whole <td ...> included).
  static std::string text_of(const std::string& markup) {
    std::string out;
    bool in_tag = false;
    for (char c : markup) {
      if (c == '<') in_tag = true;
      else if (c == '>') in_tag = false;
      else if (!in_tag) out += c;
    }
    return out;
  }

  std::string cookies;
};

}  // namespace vh::test
