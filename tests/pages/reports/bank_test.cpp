// The bank page and its eligibility rules over a real database file: the
// bank's facts, recording and removing rules, the lookups that send the
// user back to the banks list, and the actions' checks in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/reports/report_fixture.hpp"

namespace vh::test {
namespace {

class Bank : public ReportPages {
 protected:
  void SetUp() override {
    ReportPages::SetUp();
    // Six hundred letters then markup, so the page must show the notes whole and escaped
    // ("&lt;end&gt;") rather than cut short or raw.
    notes = std::string(600, 'n') + "<end>";
    // Bank 1 is live and its ampersand tests escaping in the heading; bank 2 is removed, so its
    // page must send the user to the banks list.
    run("INSERT INTO institutions (id, name, kind, notes, is_deleted) VALUES"
        " (1, 'Chase & Co', 'bank', '" + notes + "', 0), (2, 'Gone', 'bank', '', 1)");
  }
  // Every column of every rule, lowest id first, as one string a test compares whole; it is empty
  // while no rule exists.
  std::string rules() {
    return sql("SELECT id, institution_id, elig_type_id, months, applies_to, notes, is_deleted"
               " FROM eligibility_rules ORDER BY id");
  }
  std::string notes;
};

TEST_F(Bank, RecordAndRemoveARule) {
  const Reply empty = page("/institution?id=1");
  ASSERT_EQ(empty.status, 200);
  EXPECT_TRUE(has(empty, "<title>Bank &middot; Varnholt</title>"));
  EXPECT_TRUE(has(empty, "<a href=/institutions aria-current=page>"));
  // The notes are shown whole, escaped.
  EXPECT_TRUE(has(empty, "<h2>Chase &amp; Co</h2><dl class=facts><div><dt>Kind</dt><dd>bank</dd></div><div><dt>"
                         "Notes</dt><dd>" + std::string(600, 'n') + "&lt;end&gt;</dd></div></dl>"));
  EXPECT_TRUE(has(empty, "<h2>Eligibility rules</h2><p class=none>No rule recorded. The eligibility page does not "
                         "read the rules: it lists this bank for everyone who holds or held an account here, rule "
                         "or not.</p><div class=card>"));
  // The rule form offers the live types by name, none selected.
  EXPECT_TRUE(has(empty, "<input type=hidden name=institution value=1><label>Rule<select name=elig_type_id "
                         "required><option value=5>New customers only</option>"));
  // No " selected" anywhere on the page means no rule type is preselected.
  EXPECT_FALSE(has(empty, " selected"));

  // The notes arrive encoded as "n%3C1", are stored decoded as "n<1", and are shown escaped as
  // "n&lt;1".
  ASSERT_EQ(post("/rule/new", "institution=1&elig_type_id=4&months=&applies_to=entity&notes=n%3C1").location(),
            "/institution?id=1");
  EXPECT_TRUE(logged("eligibility rule added to institution 1"));
  post("/rule/new", "institution=1&elig_type_id=1&months=24&applies_to=household&notes=");
  // Months left empty is 0; a type that uses no months keeps its number.
  EXPECT_EQ(rules(), "1|1|4|0|entity|n<1|0|2|1|1|24|household||0");
  // The type removed since is still listed under its name.
  run("UPDATE elig_types SET is_deleted = 1 WHERE id = 4");
  const Reply two = page("/institution?id=1");
  EXPECT_EQ(table_rows(two.body), (std::vector<std::vector<std::string>>{
                                       {"No open account in N months", "24", "household", "", "Remove"},
                                       {"Once per lifetime", "0", "entity", "n&lt;1", "Remove"}}));
  EXPECT_TRUE(has(two, "<input type=hidden name=institution value=1><input type=hidden name=id value=2><button "
                       "class=danger>Remove</button></form></td></tr>"));
  EXPECT_FALSE(has(two, "<option value=4>"));

  // The remove form's bank only picks the page to go back to.
  ASSERT_EQ(post("/rule/delete", "institution=7&id=2").location(), "/institution?id=7");
  EXPECT_TRUE(logged("eligibility rule removed, id 2"));
  // Removing is soft: the row stays with is_deleted set to 1, and the page then lists the one rule
  // left.
  EXPECT_EQ(sql("SELECT is_deleted FROM eligibility_rules WHERE id = 2"), "1");
  EXPECT_EQ(table_rows(page("/institution?id=1").body).size(), 1u);
}

// The 504 added plus the 9 live types already seeded make 513, one more than the 512 rows a result
// holds.
TEST_F(Bank, RuleTypesThatCannotBeReadGiveTheNoticeInPlaceOfTheRuleForm) {
  // More live eligibility types than a result holds.
  run("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 504)"
      " INSERT INTO elig_types (name) SELECT 'Type ' || i FROM k");
  ASSERT_EQ(sql("SELECT count(*) FROM elig_types WHERE is_deleted = 0"), "513");
  const Reply r = page("/institution?id=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(has(r, "<h2>Eligibility rules</h2><p class=none>No rule recorded."));
  EXPECT_TRUE(has(r, "rule or not.</p><p class=msg>This list could not be read, so it is not shown: either it has "
                     "more than 512 rows, more than one page shows, or the database did not answer. Reload the "
                     "page to try again.</p><p class=foot><a class=button href=/institutions>"))
      << r.body;
  // In place of the rule form there is only the notice: no select and no form posting to
  // /rule/new.
  EXPECT_FALSE(has(r, "<select"));
  EXPECT_FALSE(has(r, "action=/rule/new"));
  // One type fewer, and the form is back with all 512.
  run("UPDATE elig_types SET is_deleted = 1 WHERE name = 'Type 1'");
  const Reply back = page("/institution?id=1");
  EXPECT_TRUE(has(back, "<select name=elig_type_id required><option value="));
  EXPECT_FALSE(has(back, "This list could not be read"));
}

TEST_F(Bank, ABankThatIsNotThereSendsTheUserToTheBanksList) {
  // No id, an empty id, a removed bank, an unknown id, trailing letters and a negative number each
  // redirect.
  for (const char* target : {"/institution", "/institution?id=", "/institution?id=2", "/institution?id=99",
                             "/institution?id=1x", "/institution?id=-1"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(page(target).location(), "/institutions");
  }
}

TEST_F(Bank, TheActionsCheckInOrderAndARefusedWriteIsNeverDone) {
  // A stale form is refused with 403 before any field is read; applies_to at 513 characters and
  // notes at 4,097 are refused as too long; a missing type or bank still redirects, and a missing
  // bank redirects to id 0.
  expect_answers({
      {"/rule/new", "stale", 403, "This form had expired"},
      {"/rule/new", "institution=1&elig_type_id=1&applies_to=" + std::string(513, 'a'), 400,
       "Applies to is too long to save."},
      {"/rule/new", "institution=1&elig_type_id=1&notes=" + std::string(4'097, 'a'), 400,
       "Notes is too long to save."},
      {"/rule/new", "institution=1&months=3", 303, "/institution?id=1"},
      {"/rule/new", "elig_type_id=1", 303, "/institution?id=0"},
      {"/rule/delete", "stale", 403, "This form had expired"},
      {"/rule/delete", "institution=1", 303, "/institution?id=1"},
  }, "institution=1&elig_type_id=1&id=1");
  // None of these posts wrote a rule, not even those answered with 303.
  EXPECT_EQ(rules(), "");

  // One stored rule gives the refused delete a row to fail on.
  post("/rule/new", "institution=1&elig_type_id=1&months=6");
  refuse("INSERT", "eligibility_rules");
  // Removing a rule is an UPDATE of is_deleted, so refusing UPDATE blocks /rule/delete.
  refuse("UPDATE", "eligibility_rules");
  expect_write_refused("/rule/new", "institution=1&elig_type_id=2");
  expect_write_refused("/rule/delete", "institution=1&id=1");
  // The rule is unchanged and still not removed.
  EXPECT_EQ(rules(), "1|1|1|6|||0");
  EXPECT_EQ(log_text().find("eligibility rule removed"), std::string::npos);
  // The second search starts just past the first "added" line; npos there means only the first
  // insert was logged, not the refused one.
  EXPECT_EQ(log_text().find("eligibility rule added", log_text().find("eligibility rule added") + 1),
            std::string::npos);
}

}  // namespace
}  // namespace vh::test
