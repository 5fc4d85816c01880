/*
 * Test fixture for the record pages: it posts URL-encoded forms carrying the CSRF token, switches
 * the database key through the environment, and reads only the log text added since the last read.
 * SetUp swaps in the application routes, signs in user 1, opens the database with one page request
 * and then seeds rows. numbers and credential briefly swap in oracle routes that run R38 or R70
 * and answer with the selected cells joined by "|". expect_refused adds an aborting trigger around
 * one post, then checks for the refusal page and that no log line was written.
 */
#include "records/record_pages_fixture.hpp"

#include <stdlib.h>

#include <cctype>
#include <cstdio>

namespace vh::test {
namespace {

using namespace vh::web;

// The cells of the current result, joined by "|", as a plain-text answer.
Answer cells_or_failure(Page& p, bool ran, uint64_t first, uint64_t last) {
  // "unreadable" means the statement failed, and "none" means it ran but returned no row; only row
  // 0 is read.
  if (!ran) {
    p.html("unreadable");
  } else if (p.rows() == 0) {
    p.html("none");
  } else {
    // The range is inclusive, so 0 to 1 gives two cells ("account|routing") and 1 to 6 gives six.
    for (uint64_t c = first; c <= last; ++c) {
      if (c != first) p.html("|");
      html_append(p.memory(), p.cell_text(0, c));
    }
  }
  return p.finish(kStatusOk, 2);
}

Answer numbers_oracle(Page& p) {
  const bool ran = p.read(stmt::R38_account_numbers, p.query_int("id"));
  return cells_or_failure(p, ran, 0, 1);
}

Answer credential_oracle(Page& p) {
  const bool ran = p.read(stmt::R70_one_credential_with_its_values, p.query_int("id"));
  return cells_or_failure(p, ran, 1, 6);
}

const RouteTable kOracleRoutes = {
    {kGet, "/test/numbers", &numbers_oracle},
    {kGet, "/test/credential", &credential_oracle},
};

std::string percent_encoded(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    // Letters, digits, '-', '.' and '_' pass through; any other byte becomes %XX in uppercase hex,
    // so a space becomes "%20" and '&' becomes "%26".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      // Four bytes hold the three characters of "%XX" plus the terminator.
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

}  // namespace

std::string url_encoded(const Form& form) {
  std::string out;
  // Names go out unencoded, and "&" appears only between pairs.
  for (const auto& [name, value] : form) out += (out.empty() ? "" : "&") + name + "=" + percent_encoded(value);
  return out;
}

Form with(Form form, const std::string& name, const char* value) {
  for (auto it = form.begin(); it != form.end(); ++it) {
    // Only the first field with that name is replaced or removed; returning right after erase
    // avoids using the erased iterator.
    if (it->first != name) continue;
    if (value == nullptr) {
      form.erase(it);
    } else {
      it->second = value;
    }
    return form;
  }
  if (value != nullptr) form.emplace_back(name, value);
  return form;
}

void RecordPages::SetUp() {
  WebFixture::SetUp();
  // Kept so use_db_key(nullptr) can restore the starting key.
  own_db_key_ = getenv("VARNHOLT_DB_KEY");
  use_routes(pages::kRoutes);
  cookies = session_for(1) + "; " + csrf_cookie();
  // The first request opens the database and runs the schema script.
  page("/account/edit?id=0");
  db().run(kSeedRows);
}

Reply RecordPages::post(const std::string& path, const Form& form) {
  // An existing csrf field is overwritten in place; otherwise the token is appended last.
  return request("POST", path, cookies, url_encoded(with(form, "csrf", csrf_token())));
}

std::string RecordPages::numbers(int64_t account_id) {
  use_routes(kOracleRoutes);
  const Reply r = page("/test/numbers?id=" + std::to_string(account_id));
  // The application routes are restored so later page and post calls reach the real pages.
  use_routes(pages::kRoutes);
  return r.body;
}

std::string RecordPages::credential(int64_t credential_id) {
  use_routes(kOracleRoutes);
  const Reply r = page("/test/credential?id=" + std::to_string(credential_id));
  use_routes(pages::kRoutes);
  return r.body;
}

void RecordPages::use_db_key(const char* key) {
  setenv("VARNHOLT_DB_KEY", key == nullptr ? own_db_key_.c_str() : key, 1);
}

std::string RecordPages::new_log_lines() {
  const std::string log = log_text();
  // min covers a shorter log: with 50 seen and 30 present, the result is empty and log_seen_
  // becomes 30.
  const std::string fresh = log.substr(std::min(log_seen_, log.size()));
  log_seen_ = log.size();
  return fresh;
}

void RecordPages::expect_refused(const std::string& timing, const std::string& path, const Form& form) {
  // Dropping first stops a leftover trigger from making CREATE fail; the drop after the post lets
  // later writes succeed.
  db().run("DROP TRIGGER IF EXISTS refuse; CREATE TRIGGER refuse " + timing +
           " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const Reply r = post(path, form);
  db().run("DROP TRIGGER refuse");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("<p class=msg>The database refused this change, so it was not saved.</p>"),
            std::string::npos);
  EXPECT_EQ(new_log_lines(), "");
}

std::string not_saved_sentence(int reason) {
  static const char* const kSentences[] = {
      "",
      "That amount is not valid. Use digits with at most two decimals, like 12.50. No sign and no letters.",
      "That date is not a real calendar date. Use YYYY-MM-DD.",
      "That kind of ledger entry is not one the ledger knows.",
      "The closing date is before the opening date.",
      "The statement day must be a number from 1 to 31.",
      "That bank does not exist.",
      "That person does not exist.",
  };
  // reason must lie in 0 to 7; 0 gives an empty paragraph.
  return std::string("<p class=msg>") + kSentences[reason] + "</p>";
}

std::string too_long_sentence(const std::string& label) {
  return "<p class=msg>" + label + " is too long to save. Shorten it and save again.</p>";
}

}  // namespace vh::test
