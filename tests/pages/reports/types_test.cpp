// The Types page and its actions over a real database file: the seeded
// lists, adding, editing and removing requirement types, adding and removing
// eligibility types, and each action's checks in their order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pages/reports/report_fixture.hpp"

namespace vh::test {
namespace {

// A value as a browser posts it in a URL-encoded form.
std::string form_encoded(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

// The text an escaped attribute value or element content stands for.
std::string unescaped(std::string text) {
  for (const auto& [reference, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
                                     {"&amp;", "&"}})
    for (size_t at = text.find(reference); at != std::string::npos; at = text.find(reference, at + 1))
      text.replace(at, std::string(reference).size(), c);
  return text;
}

// The text between two markers of the page.
std::string between(const std::string& body, const std::string& before, const std::string& after) {
  const size_t start = body.find(before);
  if (start == std::string::npos) return "<missing " + before + ">";
  const size_t from = start + before.size();
  return body.substr(from, body.find(after, from) - from);
}

class Types : public ReportPages {
 protected:
  std::string req_type(int id) {
    return sql("SELECT name, description, uses_amount, uses_count, uses_days, sort_order, is_deleted FROM req_types"
               " WHERE id = " + std::to_string(id));
  }
};

TEST_F(Types, TheSeededListsWithTheirFlags) {
  const Reply r = page("/types");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(has(r, "<title>Types &middot; Varnholt</title>"));
  EXPECT_FALSE(has(r, "aria-current=page"));  // the footer's pages mark no item
  const auto req = table_rows(r.body, 0);
  ASSERT_EQ(req.size(), 8u);
  EXPECT_EQ(req[0], (std::vector<std::string>{"Minimum balance held", "Keep at least $X in the account for T days.",
                                              "yes", "&mdash;", "yes", "Edit Remove"}));
  EXPECT_EQ(req[6][0], "Enrol or opt in");
  EXPECT_EQ(req[7][0], "Other");
  EXPECT_TRUE(has(r, "<a class=button href=/types/req/edit?id=3>Edit</a> <form class=inline method=post "
                     "action=/types/req/delete><input type=hidden name=csrf value="));
  const auto elig = table_rows(r.body, 1);
  ASSERT_EQ(elig.size(), 9u);
  // By name: "New customers only" comes first, "Once per lifetime" uses no months.
  EXPECT_EQ(elig[0][0], "New customers only");
  EXPECT_EQ(elig[0][2], "&mdash;");
  EXPECT_EQ(elig[0][3], "Remove");
  EXPECT_TRUE(has(r, "<label class=check><input type=checkbox name=uses_months value=1> Uses a number of "
                     "months</label><button class=primary>Add type</button></form></div><p class=foot>"));
  // The flags are noted, never obeyed: the requirement forms show every field.
  EXPECT_TRUE(has(r, "<textarea name=description rows=2></textarea></label><p class=lead>Which values does this "
                     "kind use? The ticks are noted here only: the requirement form always shows every field.</p>"
                     "<label class=check><input type=checkbox name=uses_amount value=1> An amount</label>"));
}

TEST_F(Types, AddEditAndRemoveARequirementType) {
  ASSERT_EQ(post("/types/req/new", "name=Hold+%26+wait&description=&uses_amount=1&sort_order=").location(),
            "/types");
  EXPECT_EQ(req_type(9), "Hold & wait||1|0|0|0|0");
  EXPECT_TRUE(logged("req_type added, id 9"));
  // An empty sort order is 0: the new type comes before every seeded one.
  EXPECT_EQ(table_rows(page("/types").body)[0][0], "Hold &amp; wait");

  // A description of 3,000 bytes with markup and a character of two bytes
  // comes back whole, and saving the page unchanged keeps every byte.
  const std::string markup = "<b>'q' & \"r\"</b> \xC3\xA9";
  const std::string description = markup + std::string(3'000 - markup.size(), 'd');
  ASSERT_EQ(description.size(), 3'000u);
  post("/types/req/edit", "id=9&name=Hold&description=" + form_encoded(description) +
                              "&uses_count=1&uses_days=1&sort_order=7");
  const std::string stored = req_type(9);
  EXPECT_EQ(stored, "Hold|" + description + "|0|1|1|7|0");
  const Reply edit = page("/types/req/edit?id=9");
  ASSERT_EQ(edit.status, 200);
  EXPECT_TRUE(has(edit, "<title>Edit type &middot; Varnholt</title>"));
  EXPECT_TRUE(has(edit, "<input type=hidden name=id value=9><input type=hidden name=fingerprint value="));
  EXPECT_TRUE(has(edit, "><label>Name<input name=name required value='Hold'>"));
  EXPECT_TRUE(has(edit, "name=uses_amount value=1> An amount"));
  EXPECT_TRUE(has(edit, "name=uses_count value=1 checked> A count"));
  EXPECT_TRUE(has(edit, "<label>Sort order<input name=sort_order inputmode=numeric value=7></label><button class=primary>Save"));
  const std::string shown = unescaped(between(edit.body, "<textarea name=description rows=2>", "</textarea>"));
  EXPECT_EQ(shown, description);
  post("/types/req/edit", "id=9&name=" + form_encoded(unescaped(between(edit.body, "required value='", "'"))) +
                              "&description=" + form_encoded(shown) + "&uses_count=1&uses_days=1&sort_order=7");
  EXPECT_EQ(req_type(9), stored);
  EXPECT_TRUE(logged("req_type edited, id 9"));
  // Every box unticked clears every flag.
  post("/types/req/edit", "id=9&name=Hold&description=x&sort_order=7");
  EXPECT_EQ(req_type(9), "Hold|x|0|0|0|7|0");

  ASSERT_EQ(post("/types/req/delete", "id=9").location(), "/types");
  EXPECT_EQ(req_type(9), "Hold|x|0|0|0|7|1");
  EXPECT_TRUE(logged("req_type removed, id 9"));
  EXPECT_FALSE(has(page("/types"), ">Hold<"));
  for (const char* target : {"/types/req/edit?id=9", "/types/req/edit?id=99", "/types/req/edit", "/types/req/edit?id=x"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(page(target).location(), "/types");
  }
}

TEST_F(Types, AddAndRemoveAnEligibilityType) {
  ASSERT_EQ(post("/types/elig/new", "name=No+bonus+in+N+months&description=d").location(), "/types");
  // Unticked, uses_months is 0, not the column's default 1.
  EXPECT_EQ(sql("SELECT name, description, uses_months, is_deleted FROM elig_types WHERE id = 10"),
            "No bonus in N months|d|0|0");
  EXPECT_TRUE(logged("elig_type added, id 10"));
  post("/types/elig/new", "name=Ticked&uses_months=1");
  EXPECT_EQ(sql("SELECT uses_months FROM elig_types WHERE id = 11"), "1");
  ASSERT_EQ(post("/types/elig/delete", "id=10").location(), "/types");
  EXPECT_EQ(sql("SELECT is_deleted FROM elig_types WHERE id = 10"), "1");
  EXPECT_TRUE(logged("elig_type removed, id 10"));
  EXPECT_EQ(table_rows(page("/types").body, 1).size(), 10u);
}

// Each action's checks in order: the form's token, a field too long, a
// missing required field, then the write, which the database may refuse.
TEST_F(Types, EveryActionChecksInOrderAndARefusedWriteIsNeverDone) {
  const std::string long_name = "name=" + std::string(513, 'n');
  const std::string long_description = "name=N&description=" + std::string(4'097, 'd');
  const std::string before = sql("SELECT * FROM req_types") + sql("SELECT * FROM elig_types");
  expect_answers({
      {"/types/req/new", "stale", 403, "This form had expired"},
      {"/types/req/new", long_name, 400, "Name is too long to save."},
      {"/types/req/new", long_description, 400, "Description is too long to save."},
      {"/types/req/new", "name=&description=d", 303, "/types"},
      {"/types/req/edit", "id=2&" + long_description, 400, "Description is too long to save."},
      {"/types/req/edit", "id=0&name=N", 303, "/types"},
      {"/types/req/edit", "id=2&name=", 303, "/types"},
      {"/types/req/delete", "stale", 403, "This form had expired"},
      {"/types/req/delete", "id=", 303, "/types"},
      {"/types/elig/new", long_name, 400, "Name is too long to save."},
      {"/types/elig/new", "description=d", 303, "/types"},
      {"/types/elig/delete", "id=0", 303, "/types"},
  }, "name=N&id=2");
  EXPECT_EQ(sql("SELECT * FROM req_types") + sql("SELECT * FROM elig_types"), before);
  EXPECT_EQ(log_text().find("_type "), std::string::npos);

  // A write the database refuses is answered so, and never logged as done.
  refuse("INSERT", "req_types");
  refuse("UPDATE", "elig_types");
  expect_write_refused("/types/req/new", "name=N");
  expect_write_refused("/types/elig/delete", "id=3");
  run("DROP TRIGGER refuse_INSERT_req_types");
  refuse("UPDATE", "req_types");
  expect_write_refused("/types/req/edit", "id=2&name=N");
  expect_write_refused("/types/req/delete", "id=2");
  EXPECT_EQ(sql("SELECT * FROM req_types") + sql("SELECT * FROM elig_types"), before);
  EXPECT_EQ(log_text().find("_type "), std::string::npos) << log_text();
  // An edit the database takes but that changes no row (an id of no type)
  // is logged and answered as usual.
  run("DROP TRIGGER refuse_UPDATE_req_types");
  EXPECT_EQ(post("/types/req/edit", "id=99&name=N").location(), "/types");
  EXPECT_TRUE(logged("req_type edited, id 99"));
}

}  // namespace
}  // namespace vh::test
