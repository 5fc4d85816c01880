// Every edit page that holds a long text in a textarea, in process: a stored
// text that closes the textarea and opens a script, and one that holds an
// entity reference, come back as the text typed, never as markup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/record_pages_fixture.hpp"

namespace vh::test {
namespace {

// What a user might paste into a note, and how the page must write it.
constexpr char kStored[] = "</textarea><script>alert(1)</script> &amp; more";
constexpr char kShown[] = "&lt;/textarea&gt;&lt;script&gt;alert(1)&lt;/script&gt; &amp;amp; more";

class EditPages : public RecordPages {};

TEST_F(EditPages, EveryTextareaShowsAStoredClosingTagAndEntityAsText) {
  const std::string t = std::string("'") + kStored + "'";
  db().run("UPDATE entities SET notes = " + t + " WHERE id = 1; UPDATE institutions SET notes = " + t +
           " WHERE id = 1; UPDATE accounts SET notes = " + t + " WHERE id = 1;"
           "INSERT INTO offers (id, account_id, institution_id, name, terms_summary, notes) VALUES"
           " (1, 1, 1, 'Bonus', " + t + ", " + t + ");"
           "INSERT INTO requirements (id, account_id, type_id, label, notes) VALUES (1, 1, 1, 'Hold', " + t + ");"
           "INSERT INTO direct_deposits (id, account_id, source, notes) VALUES (1, 1, 'Payroll', " + t + ");"
           "UPDATE req_types SET description = " + t + " WHERE id = 1");
  // The credential's long texts are sealed, so they go in through its form.
  ASSERT_EQ(post("/cred/new", {{"account", "1"}, {"label", "Web"}, {"username", "u"}, {"password", "p"},
                               {"secrets", kStored}, {"notes", kStored}})
                .status,
            303);

  const std::string notes = "<textarea name=notes rows=2 maxlength=4000>";
  const struct {
    std::string page;
    std::vector<std::string> textareas;  // each one's start tag
  } cases[] = {
      {"/entities/edit?id=1", {"<textarea name=notes rows=2>"}},
      {"/institutions/edit?id=1", {"<textarea name=notes rows=2>"}},
      {"/account/edit?id=1", {"<textarea name=notes rows=3>"}},
      {"/cred/edit?account=1&id=1", {"<textarea name=secrets rows=2 maxlength=4000>", notes}},
      {"/offer/edit?account=1&id=1", {"<textarea name=terms rows=2 maxlength=4000>", notes}},
      {"/offers/edit?id=1", {"<textarea name=terms rows=3 maxlength=4000>", notes}},
      {"/req/edit?account=1&id=1", {notes}},
      {"/dd/edit?account=1&id=1", {notes}},
      {"/types/req/edit?id=1", {"<textarea name=description rows=2>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const Reply r = page(c.page);
    ASSERT_EQ(r.status, 200);
    for (const std::string& start : c.textareas)
      EXPECT_NE(r.body.find(start + kShown + "</textarea>"), std::string::npos) << start << "\n" << r.body;
    EXPECT_EQ(r.body.find("<script>alert"), std::string::npos);
  }
}

}  // namespace
}  // namespace vh::test
