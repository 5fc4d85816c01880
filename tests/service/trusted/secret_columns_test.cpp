// The six secret columns through the bridge over a real database file: the
// file holds only sealed text, the bridge hands the values back, and a sealed
// value that was moved or sealed under another key fails the statement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/api/statements.hpp"
#include "service/database_fixture.hpp"
#include "service/layout.hpp"
#include "service/trusted/db_bridge.hpp"
#include "support/query_records.hpp"
#include "support/sqlite_file.hpp"
#include "web/layout.hpp"

namespace vh {
namespace {

using web_layout::kApplication;

using namespace service_layout;
using test::Request;
using test::Result;

constexpr int64_t kOneAccount = stmt::R5_one_account.index;                // all columns
constexpr int64_t kAccountNumbers = stmt::R38_account_numbers.index;       // account and routing number
constexpr int64_t kOneCredential = stmt::R7_one_credentials_row_by_id.index;  // all columns
constexpr int64_t kInsertAccount = stmt::W7_insert_an_account.index;       // every column
constexpr int64_t kInsertCredential = stmt::W63_add_a_credential.index;    // not deleted
constexpr const char* kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

const std::string kAccountNumber = "987654321012";
const std::string kRoutingNumber = "021000021";
const std::string kUsername = "ada.lovelace", kPassword = "analytical engine", kSecrets = "mother's maiden name",
                  kNotes = "call after 6 pm";

class SecretColumns : public test::DatabaseFixture {
 protected:
  void SetUp() override {
    setenv("VARNHOLT_DB_KEY", kKey, 1);
    ASSERT_NO_FATAL_FAILURE(DatabaseFixture::SetUp());
    open_database();
  }
  void TearDown() override {
    DatabaseFixture::TearDown();
    unsetenv("VARNHOLT_DB_KEY");
  }
  Result run(bool write, const Request& r) {
    const std::vector<uint8_t> bytes = r.build();
    m.copy_in(kRequestAt, bytes.data(), bytes.size());
    const uint64_t channel = write ? kChannelDatabaseWrite : kChannelDatabaseRead;
    const uint64_t catalog = write ? kCatalogWrite : kCatalogRead;
    db_exec(m, channel, kRequestAt, bytes.size(), catalog, kArea);
    int64_t n = db_read_result(m, channel, kResultAt, kApplication.query_result.size, catalog, kArea);
    return n > 0 ? Result::parse(t.raw(kResultAt), static_cast<uint64_t>(n)) : Result{};
  }
  std::string file_bytes() const {
    std::string all;
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream in(folder.database() + suffix, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      all += s.str();
    }
    return all;
  }
  void insert_account_and_credential() {
    Request account(kInsertAccount);
    account.integer(1).integer(1).text("everyday checking").text("checking").text("2024-01-02").text("")
        .text("open").integer(0).integer(0).integer(0).text("").text("").text("").integer(1).integer(0)
        .text(kAccountNumber).text(kRoutingNumber).integer(0).integer(0);
    ASSERT_EQ(run(true, account).summary().substr(0, 8), "0 1x2|1|");
    Request credential(kInsertCredential);
    credential.integer(1).text("online banking").text("2024-01-03").text(kUsername).text(kPassword)
        .text(kSecrets).text(kNotes);
    ASSERT_EQ(run(true, credential).summary().substr(0, 8), "0 1x2|1|");
  }
};

TEST_F(SecretColumns, TheFileHoldsOnlySealedTextAndTheBridgeGivesTheValuesBack) {
  insert_account_and_credential();
  test::SqliteFile file(folder.database());
  for (const std::string sql :
       {"SELECT account_number FROM accounts", "SELECT routing_number FROM accounts",
        "SELECT username FROM credentials", "SELECT password FROM credentials", "SELECT secrets FROM credentials",
        "SELECT notes FROM credentials"})
    EXPECT_EQ(file.text(sql).substr(0, 3), "v1:") << sql;
  const std::string raw = file_bytes();
  ASSERT_NE(raw.find("everyday checking"), std::string::npos);  // a plain column, as a control
  for (const std::string& secret : {kAccountNumber, kRoutingNumber, kUsername, kPassword, kSecrets, kNotes})
    EXPECT_EQ(raw.find(secret), std::string::npos) << secret;

  Result account = run(false, Request(kOneAccount).integer(1));
  ASSERT_EQ(account.rows, 1u);
  EXPECT_EQ(account.cells[16], kAccountNumber);
  EXPECT_EQ(account.cells[17], kRoutingNumber);
  EXPECT_EQ(account.cells[3], "everyday checking");
  EXPECT_EQ(run(false, Request(kAccountNumbers).integer(1)).summary(),
            "0 1x2|" + kAccountNumber + "|" + kRoutingNumber);
  Result credential = run(false, Request(kOneCredential).integer(1));
  ASSERT_EQ(credential.rows, 1u);
  EXPECT_EQ(credential.cells[5], kUsername);
  EXPECT_EQ(credential.cells[6], kPassword);
  EXPECT_EQ(credential.cells[7], kSecrets);
  EXPECT_EQ(credential.cells[8], kNotes);
}

TEST_F(SecretColumns, AMovedValueOrAnotherKeyFailsTheWholeStatement) {
  insert_account_and_credential();
  test::SqliteFile file(folder.database());
  file.run("UPDATE credentials SET notes = password");
  EXPECT_EQ(run(false, Request(kOneCredential).integer(1)).summary(), "3 0x0");
  // Under another key nothing stored opens, while new values seal and open.
  setenv("VARNHOLT_DB_KEY", "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100", 1);
  EXPECT_EQ(run(false, Request(kAccountNumbers).integer(1)).summary(), "3 0x0");
  EXPECT_EQ(run(false, Request(kOneAccount).integer(1)).summary(), "3 0x0");
  insert_account_and_credential();
  EXPECT_EQ(run(false, Request(kAccountNumbers).integer(2)).summary(),
            "0 1x2|" + kAccountNumber + "|" + kRoutingNumber);
}

}  // namespace
}  // namespace vh
