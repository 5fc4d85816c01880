// The framework in process, with the real runtime: the service's main loop
// serves scripted connections (plain bytes, no TLS) to the router over a
// route table of the test's choosing, and every other host call goes to the
// real host, with its database file, stores and keys in a temporary folder.
//
// A test can make one host call of the request fail: the n-th call on any
// channel but the network (its deadline included), the console, the clock
// and the stack, counted from the request's first. It can also have one read
// statement answered with a result of its own in place of the database's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/query_records.hpp"
#include "support/sqlite_file.hpp"
#include "support/test_memory.hpp"
#include "web/page.hpp"

namespace vh::test {

// The port the scripted listener names as the program's own.
inline constexpr int64_t kTestPort = 5185;
inline constexpr char kOwnHost[] = "127.0.0.1:5185";

// One answer as the service wrote it.
struct Reply {
  std::string raw;
  int status = 0;
  std::vector<std::string> header_lines;  // without CR LF
  std::string body;
  // The value of the first line of that name ("" when none), and of every one.
  std::string header(const std::string& name) const;
  std::vector<std::string> headers(const std::string& name) const;
  std::string location() const { return header("Location"); }
};
Reply parse_reply(const std::string& raw);

// The host calls of the fixture's memory: scripted network, console and
// clock; the real host for the rest.
const HostCallTable* fixture_calls();

class WebFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The routes the router tries past its public rows (none until set).
  void use_routes(const web::RouteTable& routes);
  // Whether the service calls the application's entry after each answer, as
  // the program does (on unless turned off, to see what the next request's
  // begin clears by itself).
  void clear_after_answers(bool on);

  // One whole request, as bytes, and what the service answered.
  Reply send(const std::string& request);
  // A request of method and target with the own Host, the cookies given and,
  // for a body, its Content-Length; extra lines end in CR LF.
  Reply request(const std::string& method, const std::string& target, const std::string& cookies = "",
                const std::string& body = "", const std::string& extra = "");
  Reply get(const std::string& target, const std::string& cookies = "") {
    return request("GET", target, cookies);
  }

  // A session row for the user, written straight into the database file;
  // answers the cookie pair "sid=<token>". expires is an SQLite modifier of
  // now ("+1 day") or a fixed date-time.
  std::string session_for(int64_t user_id, const std::string& expires_modifier = "+1 day");
  // A "csrf" cookie pair and the token it carries.
  static std::string csrf_token();
  static std::string csrf_cookie() { return "csrf=" + csrf_token(); }

  // Answers every read of the statement with the result given (its bytes as
  // the database channel sends them) in place of the database's, which still
  // runs; answer_reads_of(0, "") ends it. For answers that no database file
  // could make the channel give, such as more rows than it ever sends.
  void answer_reads_of(uint64_t statement, std::string result);

  // Makes the n-th application-side host call of the next requests fail
  // (0: none), and counts such calls.
  void fail_host_call(int64_t n);
  int64_t host_calls_made() const;
  // The channel of the call that was made to fail.
  uint64_t failed_channel() const;

  // Lays a request out in the exchange as the service does and begins it,
  // without the loop, so that a test can call the framework's routines on
  // the memory directly; answers request_begin's result.
  int64_t begin_request(const std::string& bytes, uint64_t span_length = 1 << 20);
  const Memory& mem() const { return memory.mem(); }
  // The page body and the header lines written so far.
  std::string page_body() const;
  std::string header_lines() const;

  std::string database_path() const { return folder.database(); }
  std::string log_text() const;
  std::string console() const;

  TempFolder folder;
  TestMemory memory{kGuestMemorySize, fixture_calls()};
};

}  // namespace vh::test
