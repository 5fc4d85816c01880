// The actions of several writes when the database refuses one of them, in
// process: opening an account on an offer, recording an offer, the account
// edit and the offer edit. A refused first write leaves nothing and answers
// the plain refusal; a refused later write leaves the earlier ones standing,
// and the answer says what was saved and what was not and leads to the page
// where the rest can be done, while the log holds only what was saved.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "records/record_pages_fixture.hpp"

namespace vh::test {
namespace {

// The plain-refusal paragraph, matched as a substring of the reply body. Only cases with an empty
// says list expect it, and every partly-saved case expects it to be absent.
constexpr char kPlainRefusal[] = "<p class=msg>The database refused this change, so it was not saved.</p>";
// The partly-saved page's title, with the entity &middot; written as the page itself emits it.
constexpr char kPartlySaved[] = "<title>Partly saved &middot; Varnholt</title>";
// The lead paragraph. The test finds its position in the body and searches for each expected
// paragraph only from there on.
constexpr char kPartlySavedLead[] =
    "<p class=msg>The database refused part of this change, so only part of it was saved.</p>";

// What each action is checked by afterwards.
constexpr char kAccountsAndOffer[] =
    "SELECT (SELECT group_concat(id, ' ') FROM accounts) || '|' || (SELECT account_id FROM offers WHERE id = 7)";
// Lists every offer as "id name is_card". For example, "7 Bonus 0, 8 Card bonus 0" means the new
// offer took id 8, after offer 7 from SetUp, and kept is_card 0.
constexpr char kOffers[] = "SELECT group_concat(id || ' ' || name || ' ' || is_card, ', ') FROM offers";
// The last part is 0 or 1, depending on whether the stored account number begins with "v1:". Every
// case here expects 0.
constexpr char kAccount[] =
    "SELECT label || '|' || notes || '|' || (account_number LIKE 'v1:%') FROM accounts WHERE id = 1";
// The expected texts read these five columns joined by '|', in this order. For example,
// "Renamed|1|2|0|0" means the name, type and bank were saved but payout_n and account_id were not.
constexpr char kOffer[] =
    "SELECT name, is_card, institution_id, payout_n, account_id FROM offers WHERE id = 7";

// Names offer 7 so that the opening has a second write: attaching the offer to the new account.
const Form kOpening = {{"institution_id", "1"}, {"entity_id", "1"}, {"label", "New checking"},
                       {"opened_on", "2024-01-02"}, {"offer_id", "7"}};
const Form kRecording = {{"institution_id", "1"}, {"otype", "1"}, {"name", "Card bonus"}};
// Both numbers are filled in so that the edit includes a numbers write. The case without numbers
// expects a shorter "not saved" paragraph.
const Form kAccountEdit = {{"id", "1"}, {"institution_id", "1"}, {"entity_id", "1"}, {"label", "Savings"},
                           {"notes", "New notes"}, {"account_number", "123"}, {"routing_number", "456"}};
const Form kOfferEdit = {{"id", "7"},        {"name", "Renamed"},     {"otype", "1"},  {"institution_id", "2"},
                         {"payout_basis", "days"}, {"payout_n", "5"}, {"account_id", "1"}};

// Shared fragments, concatenated into several expected paragraphs below.
const std::string kOfferDetails = "its name, cash reward, points, kind, terms, expected-by date, status and notes";
const std::string kOfferEditAgain = ". Edit the offer again to change them.</p>";
const std::string kToOffer7 = "<p><a class=button href=/offers/edit?id=7>Edit the offer</a></p>";
const std::string kToAccount1 = "<p><a class=button href=/account?id=1>Go to the account</a></p>";

struct Case {
  const char* what;
  // Pasted after "CREATE TRIGGER refuse", so it must be a valid SQLite trigger timing and event
  // clause.
  const char* refusal;  // the trigger's timing: what the database refuses
  const char* path;
  Form form;
  const char* query;  // what exists afterwards
  // Compared exactly with the text that query returns after the post.
  std::string stored;
  // The partly-saved page's paragraphs after its lead; none for the plain refusal.
  std::vector<std::string> says;
  // Empty whenever nothing was saved, because a refused first write must leave no log line.
  std::vector<std::string> logged;  // the log's new lines, in order
};

// Within each action, the first case refuses the first write and expects the plain refusal. Each
// later case refuses a later write, and its stored text shows every earlier write standing.
const Case kCases[] = {
    {"opening, the account refused", "BEFORE INSERT ON accounts", "/accounts/new", kOpening, kAccountsAndOffer,
     "1|0", {}, {}},
    {"opening, the offer refused", "BEFORE UPDATE OF account_id ON offers", "/accounts/new", kOpening,
     kAccountsAndOffer, "1 2|0",
     {"<p>The new account was opened.</p><p>Its offer was not attached to it. Attach the offer on its edit page, "
      "under Held by which account, rather than opening the account again.</p>"
      "<p><a class=button href=/account?id=2>Go to the new account</a> "
      "<a class=button href=/offers/edit?id=7>Attach the offer</a></p>"},
     {"account opened, id 2"}},

    {"recording, the offer refused", "BEFORE INSERT ON offers", "/offers/new", kRecording, kOffers, "7 Bonus 0",
     {}, {}},
    {"recording, the card flag refused", "BEFORE UPDATE OF is_card ON offers", "/offers/new", kRecording, kOffers,
     "7 Bonus 0, 8 Card bonus 0",
     {"<p>The offer was recorded.</p><p>Its type was not saved, so it stands as a bank offer. Set its type on the "
      "offer&#39;s edit page.</p><p><a class=button href=/offers/edit?id=8>Edit the offer</a></p>"},
     {"offer recorded, id 8"}},

    {"account edit, the details refused", "BEFORE UPDATE OF label ON accounts", "/account/edit", kAccountEdit,
     kAccount, "Checking ...4471|Keep it|0", {}, {}},
    {"account edit, the notes refused", "BEFORE UPDATE OF notes ON accounts", "/account/edit", kAccountEdit,
     kAccount, "Savings|Keep it|0",
     {"<p>The account&#39;s bank, person, label, kind, dates, status, amounts, statement day and everyday flag "
      "were saved.</p><p>Its notes and the numbers typed were not saved, so the stored notes, account number and "
      "routing number stand. Edit the account again to change them.</p>" + kToAccount1},
     {"account edited, id 1"}},
    {"account edit without numbers, the notes refused", "BEFORE UPDATE OF notes ON accounts", "/account/edit",
     with(with(kAccountEdit, "account_number", nullptr), "routing_number", ""), kAccount, "Savings|Keep it|0",
     {"were saved.</p><p>Its notes were not saved, so the stored notes stand. Edit the account again to change "
      "them.</p>" + kToAccount1},
     {"account edited, id 1"}},
    {"account edit, the numbers refused", "BEFORE UPDATE OF account_number ON accounts", "/account/edit",
     kAccountEdit, kAccount, "Savings|New notes|0",
     {"<p>The account&#39;s bank, person, label, kind, dates, status, amounts, statement day, everyday flag and "
      "notes were saved.</p><p>The numbers typed were not saved, so the stored account number and routing number "
      "stand. Edit the account again to change them.</p>" + kToAccount1},
     {"account edited, id 1"}},

    {"offer edit, the details refused", "BEFORE UPDATE OF name ON offers", "/offers/edit", kOfferEdit, kOffer,
     "Bonus|0|1|0|0", {}, {}},
    {"offer edit, the type refused", "BEFORE UPDATE OF is_card ON offers", "/offers/edit", kOfferEdit, kOffer,
     "Renamed|0|1|0|0",
     {"<p>Saved: " + kOfferDetails + ".</p><p>Not saved: its type; its bank; its payout rule, open-by date and "
      "bonus code; the account chosen to hold it" + kOfferEditAgain + kToOffer7},
     {"offer edited, id 7"}},
    {"offer edit, the bank refused", "BEFORE UPDATE OF institution_id ON offers", "/offers/edit", kOfferEdit,
     kOffer, "Renamed|1|1|0|0",
     {"<p>Saved: " + kOfferDetails + "; its type.</p><p>Not saved: its bank; its payout rule, open-by date and "
      "bonus code; the account chosen to hold it" + kOfferEditAgain},
     {"offer edited, id 7"}},
    {"offer edit, the payout rule refused", "BEFORE UPDATE OF payout_n ON offers", "/offers/edit", kOfferEdit,
     kOffer, "Renamed|1|2|0|0",
     {"<p>Saved: " + kOfferDetails + "; its type; its bank.</p><p>Not saved: its payout rule, open-by date and "
      "bonus code; the account chosen to hold it" + kOfferEditAgain},
     {"offer edited, id 7"}},
    // A form without a bank (an attached offer's) names no bank either way.
    {"offer edit without a bank, the payout rule refused", "BEFORE UPDATE OF payout_n ON offers", "/offers/edit",
     with(kOfferEdit, "institution_id", nullptr), kOffer, "Renamed|1|1|0|0",
     {"<p>Saved: " + kOfferDetails + "; its type.</p><p>Not saved: its payout rule, open-by date and bonus code; "
      "the account chosen to hold it" + kOfferEditAgain},
     {"offer edited, id 7"}},
    {"offer edit, the holding account refused", "BEFORE UPDATE OF account_id ON offers", "/offers/edit",
     kOfferEdit, kOffer, "Renamed|1|2|5|0",
     {"<p>Saved: " + kOfferDetails + "; its type; its bank; its payout rule, open-by date and bonus code.</p>"
      "<p>Not saved: the account chosen to hold it" + kOfferEditAgain + kToOffer7},
     {"offer edited, id 7"}},
};

// gtest finds this overload by argument-dependent lookup, so a failing case is reported by its
// description instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class PartlySaved : public RecordPages, public ::testing::WithParamInterface<Case> {
 protected:
  // Runs before every case, so each case starts with offer 7 unattached (account_id 0). The
  // expected "|0" endings rely on this.
  void SetUp() override {
    RecordPages::SetUp();
    // Offer 7 of First Bank, held by no account.
    db().run("INSERT INTO offers (id, account_id, institution_id, name) VALUES (7, 0, 1, 'Bonus')");
    // The result is discarded, so the log lines read later begin after this setup.
    new_log_lines();
  }
  // The messages of the new lines the pages logged: what stands between
  // " | " and the chain tag.
  std::vector<std::string> new_log_messages() {
    std::vector<std::string> messages;
    const std::string lines = new_log_lines();
    // Only lines ending in '\n' are taken, so a final line without a newline is ignored.
    for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = lines.substr(at, end - at);
      const size_t from = line.find(" | ");  // the log service's own lines have " ! "
      // Takes the text from three characters past " | " up to the line's last space. For example,
      // "t | offer edited, id 7 tag" gives "offer edited, id 7".
      if (from != std::string::npos) messages.push_back(line.substr(from + 3, line.rfind(' ') - from - 3));
    }
    return messages;
  }
};

TEST_P(PartlySaved, WhatStandsIsSaidLinkedAndLoggedAndNothingElse) {
  const Case& c = GetParam();
  // RAISE(ABORT) fails the statement the trigger fires on. With the first case, this runs "CREATE
  // TRIGGER refuse BEFORE INSERT ON accounts BEGIN ... END".
  db().run(std::string("CREATE TRIGGER refuse ") + c.refusal + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const Reply r = post(c.path, c.form);
  // Dropped right after the post, so the checks that follow and any later statements run without
  // the refusal.
  db().run("DROP TRIGGER refuse");
  // Every case expects status 500, whether the reply is partly saved or plainly refused.
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(db().text(c.query), c.stored);
  EXPECT_EQ(new_log_messages(), c.logged);
  // An empty says list marks a refused first write: only the plain refusal may appear, never the
  // partly-saved page.
  if (c.says.empty()) {
    EXPECT_NE(r.body.find(kPlainRefusal), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("Partly saved"), std::string::npos);
    return;
  }
  EXPECT_NE(r.body.find(kPartlySaved), std::string::npos);
  // The two answers are exclusive, so a partly-saved page must not also carry the plain refusal.
  EXPECT_EQ(r.body.find(kPlainRefusal), std::string::npos);
  const size_t lead = r.body.find(kPartlySavedLead);
  // A hard stop, because the searches below start at this position and would be meaningless if it
  // were npos.
  ASSERT_NE(lead, std::string::npos) << r.body;
  // Each expected paragraph only has to occur at or after the lead. This lets an entry be a
  // fragment, such as one beginning mid-sentence with "were saved.".
  for (const std::string& said : c.says) EXPECT_NE(r.body.find(said, lead), std::string::npos) << said << r.body;
}

// gtest requires parameter names that are unique and made only of letters, digits or underscores,
// so two descriptions that reduce to the same text would break instantiation.
INSTANTIATE_TEST_SUITE_P(EachWrite, PartlySaved, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string name;
                           // Keeps only letters and digits. For example, "opening, the account
                           // refused" becomes "openingtheaccountrefused". The cast avoids passing
                           // a negative char to isalnum, which is undefined behaviour.
                           for (const char* c = param.param.what; *c != '\0'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
}  // namespace vh::test
