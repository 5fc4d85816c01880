// The record pages in process: the application's own route table over the
// framework's fixture (the real runtime, a real database file, real keys),
// a signed-in user, forms posted with their token, and an oracle route that
// reads the sealed columns back through the real database bridge.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pages/routes.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {

// A form as the browser posts it: fields in order, each value encoded.
using Form = std::vector<std::pair<std::string, std::string>>;
std::string url_encoded(const Form& form);
// The form with one field's value replaced (added when absent), or removed
// when value is nullptr.
Form with(Form form, const std::string& name, const char* value);
inline Form with(Form form, const std::string& name, const std::string& value) {
  return with(std::move(form), name, value.c_str());
}

// People 1 "Ada" and 2 "Bo" and banks 1 "First Bank" and 2 "Second Bank",
// live; person 3 and bank 3 removed; account 1 of Ada at First Bank.
inline constexpr char kSeedRows[] =
    "INSERT INTO entities (id, name, kind, notes, is_deleted) VALUES"
    " (1, 'Ada', 'person', '', 0), (2, 'Bo', 'person', '', 0), (3, 'Gone', 'person', '', 1);"
    "INSERT INTO institutions (id, name, kind, notes, is_deleted) VALUES"
    " (1, 'First Bank', 'bank', '', 0), (2, 'Second Bank', 'bank', '', 0), (3, 'Shut Bank', 'bank', '', 1);"
    "INSERT INTO accounts (id, institution_id, entity_id, label, kind, opened_on, status, opening_balance_cents,"
    " fee_min_balance_cents, monthly_fee_cents, notes, account_number, routing_number) VALUES"
    " (1, 1, 1, 'Checking ...4471', 'checking', '2024-03-01', 'open', 50000, 150000, 1200, 'Keep it', '', '');";

// Another database key than the one the fixture starts with.
inline constexpr char kOtherDbKey[] = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

class RecordPages : public WebFixture {
 protected:
  void SetUp() override;

  SqliteFile db() const { return SqliteFile(database_path()); }
  // POST of the form with the page's token first.
  Reply post(const std::string& path, const Form& form);
  Reply page(const std::string& target) { return get(target, cookies); }

  // Through the real bridge: R38's two cells of the account as
  // "account|routing", or "unreadable" when the statement failed, or "none".
  std::string numbers(int64_t account_id);
  // R70's cells 1 to 6 of the credential joined by "|", or as above.
  std::string credential(int64_t credential_id);
  // The database key the next requests run under; the fixture's own again
  // for nullptr.
  void use_db_key(const char* key);

  // The log's lines since the last call (the whole log at first).
  std::string new_log_lines();
  // Posts the form while a trigger of that timing ("BEFORE UPDATE ON
  // accounts") makes the database refuse the write, and expects the refusal
  // page and no log line.
  void expect_refused(const std::string& timing, const std::string& path, const Form& form);

  std::string cookies;

 private:
  size_t log_seen_ = 0;
  std::string own_db_key_;
};

// The "Not saved" page's sentence paragraph for a reason or a too-long field.
std::string not_saved_sentence(int reason);
std::string too_long_sentence(const std::string& label);

}  // namespace vh::test
