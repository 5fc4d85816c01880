// A field whose bytes are not UTF-8 text, in process against a real database
// file: every kind of text a form takes (a short text, a long text, a sealed
// value, a multipart label, a file's name standing in for an empty label, a
// setting and a password) is refused with the Not saved page naming the
// field, status 400, and nothing is written or logged; never the 500 of a
// write the database refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pages/records/multipart_form.hpp"
#include "records/record_pages_fixture.hpp"

namespace vh::test {
namespace {

// An overlong encoding, a sequence cut short, a byte UTF-8 never uses, and a
// surrogate's encoding.
const std::vector<std::string> kNotUtf8 = {"\xC0\xAF", "\xE2\x82", "\xFF", "\xED\xA0\x80"};

class NotText : public RecordPages {
 protected:
  Reply upload(const std::string& label, const std::string& file_name) {
    const std::vector<FormPart> parts = {{"account", "1"},
                                         {"csrf", csrf_token()},
                                         {"label", label},
                                         {"uploaded_on", "2025-01-02"},
                                         {"file", "the file's bytes", file_name}};
    return request("POST", "/doc/new", cookies, multipart_body(parts), multipart_type_line());
  }
  // Every row of the tables a form could write, and the uploads folder.
  std::string stored() {
    std::string all;
    for (const char* table : {"entities", "accounts", "credentials", "documents", "settings", "users"})
      all += db().text(std::string("SELECT * FROM ") + table) + "\n";
    const std::filesystem::path uploads = std::filesystem::path(folder.path) / "uploads";
    if (std::filesystem::exists(uploads))
      for (const auto& file : std::filesystem::directory_iterator(uploads)) all += file.path().filename().string();
    return all;
  }
};

TEST_F(NotText, EveryKindOfTextIsRefusedNamingItsFieldAndNothingIsWritten) {
  const struct {
    const char* what;
    const char* label;
    std::function<Reply(const std::string&)> post_with;
  } cases[] = {
      {"a short text", "Name",
       [this](const std::string& bad) {
         return post("/entities/new", {{"name", "Ada " + bad}, {"kind", "person"}, {"notes", ""}});
       }},
      {"a long text", "Notes",
       [this](const std::string& bad) {
         return post("/entities/new", {{"name", "Cy"}, {"kind", "person"}, {"notes", std::string(3'000, 'n') + bad}});
       }},
      {"a sealed credential value", "Password",
       [this](const std::string& bad) {
         return post("/cred/new", {{"account", "1"}, {"label", "Bank"}, {"username", "ada"}, {"password", bad}});
       }},
      {"a sealed account number", "Account number",
       [this](const std::string& bad) {
         return post("/accounts/new", {{"institution_id", "1"},
                                         {"entity_id", "1"},
                                         {"label", "Savings"},
                                         {"account_number", "1234" + bad},
                                         {"routing_number", "021000021"}});
       }},
      {"a multipart label", "Label", [this](const std::string& bad) { return upload(bad, "a.pdf"); }},
      {"a file name standing in for an empty label", "Label",
       [this](const std::string& bad) { return upload("", "scan " + bad + ".pdf"); }},
      {"a setting", "Value",
       [this](const std::string& bad) { return post("/settings", {{"name", "stale_days"}, {"value", bad}}); }},
      {"a password being changed", "New password",
       [this](const std::string& bad) {
         return post("/password",
                       {{"name", "ada"}, {"current", "twelve-bytes"}, {"fresh", "twelve-bytes" + bad}, {"again", bad}});
       }},
  };
  new_log_lines();
  const std::string before = stored();
  for (const auto& c : cases) {
    for (const std::string& bad : kNotUtf8) {
      SCOPED_TRACE(std::string(c.what) + ", bytes " + std::to_string(static_cast<unsigned char>(bad[0])));
      const Reply r = c.post_with(bad);
      EXPECT_EQ(r.status, 400);
      EXPECT_NE(r.body.find("<title>Not saved &middot; Varnholt</title>"), std::string::npos) << r.body;
      EXPECT_NE(r.body.find(std::string("<p class=msg>") + c.label +
                            " holds bytes that are not UTF-8 text, so it cannot be saved. Type it again and save.</p>"),
                std::string::npos)
          << r.body;
      EXPECT_EQ(stored(), before);
      EXPECT_EQ(new_log_lines(), "");
    }
  }
  // The same forms with text are saved, so the refusals above were the bytes'.
  EXPECT_EQ(upload("", "scan.pdf").status, 303);
  EXPECT_EQ(post("/entities/new", {{"name", "Ada \xC3\xA9"}, {"kind", "person"}}).status, 303);
  EXPECT_NE(stored(), before);
}

}  // namespace
}  // namespace vh::test
