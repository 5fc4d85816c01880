// The People and Banks pages in process, each case run for both: the list,
// the add, edit and remove actions with their checks in order, the removal
// guard (also when it cannot tell), and writes the database refuses.
#include <functional>
#include <string>

#include "records/records_fixture.hpp"

namespace vh::test {
namespace {

struct Holder {
  const char* what;
  std::string path;   // "/entities"
  std::string table;  // "entities"
  std::string log;    // "entities"
  std::string title;  // the list's and the refusal's
  std::string still_has_accounts;
  std::string unreadable;
};

const Holder kHolders[] = {
    {"people", "/entities", "entities", "entities", "People",
     "That person still has accounts. Remove or move them first.",
     "The accounts of that person could not be checked, so the person was not removed."},
    {"banks", "/institutions", "institutions", "institutions", "Banks",
     "That bank still has accounts. Remove or move them first.",
     "The accounts of that bank could not be checked, so the bank was not removed."},
};

class Holders : public RecordsFixture {
 protected:
  std::string row(const Holder& h, int64_t id) const {
    return value("SELECT name, kind, notes, is_deleted FROM " + h.table + " WHERE id = " + std::to_string(id));
  }
  std::string rows(const Holder& h) const { return value("SELECT count(*) FROM " + h.table); }
};

TEST_F(Holders, AddEditAndRemoveOneRecordAndLogEachChange) {
  for (const Holder& h : kHolders) {
    SCOPED_TRACE(h.what);
    EXPECT_EQ(post(h.path + "/new", {{"name", "Ada & <Co> 'x'"}, {"kind", "trust"}, {"notes", "n1"}}).location(),
              h.path);
    const std::string id = value("SELECT max(id) FROM " + h.table);
    EXPECT_EQ(row(h, std::stoll(id)), "Ada & <Co> 'x'|trust|n1|0");
    EXPECT_TRUE(logged(h.log + " added, id " + id));

    const Reply list = page(h.path);
    EXPECT_EQ(list.status, 200);
    EXPECT_TRUE(has(list, "<h2>" + h.title + "</h2>"));
    EXPECT_TRUE(has(list, "Ada &amp; &lt;Co&gt; &#39;x&#39;"));
    EXPECT_TRUE(has(list, "<a class=button href=" + h.path + "/edit?id=" + id + ">Edit</a>"));

    const Reply edit = page(h.path + "/edit?id=" + id);
    EXPECT_EQ(edit.status, 200);
    EXPECT_TRUE(has(edit, "<input name=name required value='Ada &amp; &lt;Co&gt; &#39;x&#39;'>"));
    EXPECT_TRUE(has(edit, "<textarea name=notes rows=2>n1</textarea>"));

    // An emptied kind is stored empty.
    EXPECT_EQ(post(h.path + "/edit", {{"id", id}, {"name", "Bo"}, {"kind", ""}, {"notes", "n2"}}).location(), h.path);
    EXPECT_EQ(row(h, std::stoll(id)), "Bo||n2|0");
    EXPECT_TRUE(logged(h.log + " edited, id " + id));

    EXPECT_EQ(post(h.path + "/delete", {{"id", id}}).location(), h.path);
    EXPECT_EQ(row(h, std::stoll(id)), "Bo||n2|1");
    EXPECT_TRUE(logged(h.log + " removed, id " + id));
    EXPECT_FALSE(has(page(h.path), ">Bo<"));
    EXPECT_EQ(page(h.path + "/edit?id=" + id).location(), h.path);
  }
  // Only the bank's name links to its own page.
  const int64_t bank = add_bank("B & B");
  EXPECT_TRUE(has(page("/institutions"),
                  "<td class=name><a href=/institution?id=" + std::to_string(bank) + ">B &amp; B</a></td>"));
}

TEST_F(Holders, TheAddAndSaveActionsCheckInOrderAndWriteNothingOnAFailure) {
  const std::string long_notes(4'097, 'n');
  for (const Holder& h : kHolders) {
    SCOPED_TRACE(h.what);
    const int64_t id = h.table == "entities" ? add_person("Kept") : add_bank("Kept");
    const std::string ids = std::to_string(id);
    const struct {
      const char* what;
      std::string action;
      Fields fields;
      bool token;
      int status;
      std::string says;  // what the answer's page says, or its Location
    } cases[] = {
        {"add, stale form", "/new", {{"name", "X"}}, false, 403, "This form had expired"},
        {"add, name too long", "/new", {{"name", std::string(513, 'a')}, {"notes", long_notes}}, true, 400,
         "Name is too long"},
        {"add, kind too long", "/new", {{"name", "X"}, {"kind", std::string(513, 'k')}}, true, 400, "Kind is too long"},
        {"add, notes too long", "/new", {{"name", "X"}, {"notes", long_notes}}, true, 400, "Notes is too long"},
        {"add, no name", "/new", {{"name", ""}, {"kind", "x"}}, true, 303, h.path},
        {"save, stale form", "/edit", {{"id", ids}, {"name", "X"}}, false, 403, "This form had expired"},
        {"save, notes too long", "/edit", {{"id", ids}, {"name", "X"}, {"notes", long_notes}}, true, 400,
         "Notes is too long"},
        {"save, no id", "/edit", {{"name", "X"}}, true, 303, h.path},
        {"save, no name", "/edit", {{"id", ids}, {"name", ""}}, true, 303, h.path},
        {"remove, stale form", "/delete", {{"id", ids}}, false, 403, "This form had expired"},
        {"remove, no id", "/delete", {{"id", "0"}}, true, 303, h.path},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const size_t lines = log_lines();
      const Reply r = c.token ? post(h.path + c.action, c.fields) : post_without_token(h.path + c.action, c.fields);
      EXPECT_EQ(r.status, c.status);
      EXPECT_TRUE(c.status == 303 ? r.location() == c.says : has(r, c.says)) << r.body;
      EXPECT_EQ(rows(h), "1");
      EXPECT_EQ(row(h, id), "Kept|" + std::string(h.table == "entities" ? "person" : "bank") + "||0");
      EXPECT_EQ(log_lines(), lines);
    }
  }
}

// The guard looks at the column that names the record: the ids are chosen so
// that the account's other record has the id of the record it holds plus
// one, and a record that holds nothing has that other record's id.
TEST_F(Holders, ARemovalIsRefusedWhileALiveAccountHoldsTheRecordOpenOrClosed) {
  for (const Holder& h : kHolders) {
    SCOPED_TRACE(h.what);
    const bool people = h.table == "entities";
    const int64_t held = people ? 7 : 17, idle = held + 1;
    const std::string other_table = people ? "institutions" : "entities";
    insert(h.table + " (id, name) VALUES (" + std::to_string(held) + ", 'Held'), (" + std::to_string(idle) +
           ", 'Idle')");
    insert(other_table + " (id, name) VALUES (" + std::to_string(idle) + ", 'Other')");
    const auto account = [&](const std::string& status, int is_deleted) {
      return people ? add_account(idle, held, "Checking", status, is_deleted)
                    : add_account(held, idle, "Checking", status, is_deleted);
    };
    const int64_t closed = account("closed", 0);
    account("open", 1);  // a removed account does not count
    const auto is_deleted = [&](int64_t id) {
      return value("SELECT is_deleted FROM " + h.table + " WHERE id = " + std::to_string(id));
    };

    const size_t lines = log_lines();
    const Reply r = post(h.path + "/delete", {{"id", std::to_string(held)}});
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(has(r, "<title>" + h.title + " &middot; Varnholt</title>"));
    EXPECT_TRUE(has(r, "<p class=msg>" + h.still_has_accounts + "</p>"));
    EXPECT_TRUE(has(r, "<p><a class=button href=" + h.path + ">Back</a></p>"));
    EXPECT_EQ(is_deleted(held), "0");
    EXPECT_EQ(log_lines(), lines);

    // The record that holds nothing goes, though its id names the account's other record.
    EXPECT_EQ(post(h.path + "/delete", {{"id", std::to_string(idle)}}).location(), h.path);
    EXPECT_EQ(is_deleted(idle), "1");

    sql("UPDATE accounts SET is_deleted = 1 WHERE id = " + std::to_string(closed));
    EXPECT_EQ(post(h.path + "/delete", {{"id", std::to_string(held)}}).location(), h.path);
    EXPECT_EQ(is_deleted(held), "1");
  }
}

// A guard that cannot read the accounts cannot tell whether the record is in
// use: the removal is refused, as for a record that has accounts.
TEST_F(Holders, ARemovalIsRefusedWhenTheAccountsCannotBeRead) {
  const int64_t person = add_person("Free person");
  const int64_t bank = add_bank("Free bank");
  const int64_t ids[] = {person, bank};
  const int64_t holder_bank = add_bank("Holder bank");
  const int64_t holder_person = add_person("Holder person");
  const struct {
    const char* what;
    std::function<void()> arrange;
  } causes[] = {
      // More accounts than a result holds: the account list itself fails.
      {"513 accounts", [&] { add_accounts(513, holder_bank, holder_person); }},
      // One account whose own row is larger than a result holds: its lookup fails.
      {"an account too large to look up",
       [&] {
         add_account(holder_bank, holder_person, "Large");
         sql("UPDATE accounts SET notes = replace(hex(zeroblob(600000)), '00', 'nn') WHERE label = 'Large'");
       }},
  };
  for (const auto& cause : causes) {
    SCOPED_TRACE(cause.what);
    sql("DELETE FROM accounts");
    cause.arrange();
    for (size_t k = 0; k < 2; ++k) {
      const Holder& h = kHolders[k];
      SCOPED_TRACE(h.what);
      const size_t lines = log_lines();
      const Reply r = post(h.path + "/delete", {{"id", std::to_string(ids[k])}});
      EXPECT_EQ(r.status, 400);
      EXPECT_TRUE(has(r, "<p class=msg>" + h.unreadable + "</p>")) << r.body;
      EXPECT_EQ(value("SELECT is_deleted FROM " + h.table + " WHERE id = " + std::to_string(ids[k])), "0");
      EXPECT_EQ(log_lines(), lines);
    }
  }
}

TEST_F(Holders, AWriteTheDatabaseRefusesIsAnsweredAsSuchAndNeverLogged) {
  for (const Holder& h : kHolders) {
    SCOPED_TRACE(h.what);
    const int64_t id = h.table == "entities" ? add_person("Kept") : add_bank("Kept");
    const std::string ids = std::to_string(id);
    refuse("INSERT", h.table);
    refuse("UPDATE", h.table);
    const size_t lines = log_lines();
    expect_write_refused(post(h.path + "/new", {{"name", "New"}}));
    expect_write_refused(post(h.path + "/edit", {{"id", ids}, {"name", "New"}}));
    expect_write_refused(post(h.path + "/delete", {{"id", ids}}));
    EXPECT_EQ(log_lines(), lines);
    EXPECT_EQ(row(h, id), "Kept|" + std::string(h.table == "entities" ? "person" : "bank") + "||0");
    EXPECT_EQ(rows(h), "1");
  }
}

TEST_F(Holders, TheEditPageSendsBackEveryStoredByteAndMissesGoBackToTheList) {
  for (const Holder& h : kHolders) {
    SCOPED_TRACE(h.what);
    // A note that begins with a line break: the browser drops one there, so
    // the page writes one more.
    const int64_t id = h.table == "entities" ? add_person("P") : add_bank("P");
    sql("UPDATE " + h.table + " SET notes = char(13, 10) || 'second line' WHERE id = " + std::to_string(id));
    EXPECT_TRUE(has(page(h.path + "/edit?id=" + std::to_string(id)),
                    "<textarea name=notes rows=2>\n\r\nsecond line</textarea>"));
    for (const std::string& target : {h.path + "/edit", h.path + "/edit?id=0", h.path + "/edit?id=999",
                                      h.path + "/edit?id=x"}) {
      const Reply r = page(target);
      EXPECT_EQ(r.status, 303) << target;
      EXPECT_EQ(r.location(), h.path);
    }
  }
}

TEST_F(Holders, AListThatCannotBeReadSaysSoAndStillOffersTheAddCard) {
  numbered(513, "INSERT INTO institutions (name) SELECT 'b' || i FROM k");
  const Reply r = page("/institutions");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(has(r, "This list could not be read"));
  EXPECT_FALSE(has(r, "No banks yet."));
  EXPECT_TRUE(has(r, "<form method=post action=/institutions/new>"));
  EXPECT_TRUE(has(page("/entities"), "<p class=none>Nobody yet.</p>"));
}

}  // namespace
}  // namespace vh::test
