// The application's own routes in process over a real database file, signed
// in, with rows written straight into the file: a bank and a person that the
// accounts belong to, and helpers for accounts, offers and requirements whose
// dates are written relative to the database engine's today.
#pragma once

#include <string>

#include "pages/routes.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {

class AccountsFixture : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(pages::kRoutes);
    cookies = session_for(1) + "; " + csrf_cookie();
    bank = insert("institutions", "name", "'First Bank'");
    person = insert("entities", "name", "'Ann'");
  }

  Reply page(const std::string& target) { return get(target, cookies); }
  Reply post(const std::string& target, const std::string& body) { return request("POST", target, cookies, body); }

  // Inserts one row of the given columns and SQL values; answers its id.
  std::string insert(const std::string& table, const std::string& columns, const std::string& values) {
    const SqliteFile db(database_path());
    db.run("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")");
    return db.text("SELECT last_insert_rowid()");
  }
  // An account of the bank and person; more columns as ", name" and ", value" lists.
  std::string account(const std::string& label, const std::string& columns = "", const std::string& values = "") {
    return insert("accounts", "institution_id, entity_id, label, account_number, routing_number" + columns,
                  bank + ", " + person + ", '" + label + "', '', ''" + values);
  }
  std::string offer(const std::string& account_id, const std::string& columns = "", const std::string& values = "") {
    return insert("offers", "account_id, institution_id, name" + columns,
                  account_id + ", " + bank + ", 'Bonus'" + values);
  }
  void requirement(const std::string& account_id, const std::string& status, const std::string& completed_on) {
    insert("requirements", "account_id, type_id, status, completed_on",
           account_id + ", 1, '" + status + "', " + completed_on);
  }
  std::string sql(const std::string& statement) const { return SqliteFile(database_path()).text(statement); }
  void run(const std::string& statement) const { SqliteFile(database_path()).run(statement); }
  // An SQL date n days from the engine's today, and that date as text.
  static std::string days(int n) { return "date('now', '" + std::to_string(n) + " days')"; }
  std::string date_in(int n) const { return sql("SELECT " + days(n)); }
  // n accounts, or n unattached offers, of the bank and person.
  void many_accounts(int n) { run(numbered(n) + "INSERT INTO accounts (institution_id, entity_id, label, account_number, routing_number) SELECT " + bank + ", " + person + ", 'many ' || i, '', '' FROM k"); }
  void many_offers(int n) { run(numbered(n) + "INSERT INTO offers (institution_id, name) SELECT " + bank + ", 'offer ' || i FROM k"); }
  static std::string numbered(int n) {
    return "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) + ") ";
  }

  std::string cookies;
  std::string bank;
  std::string person;
};

}  // namespace vh::test
