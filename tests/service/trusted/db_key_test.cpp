// The database key's accepted forms, and the refusal at start-up by the real program.
#include "service/trusted/db_key.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/api/memory_map.hpp"
#include "service/crypto_oracle.hpp"
#include "service/layout.hpp"
#include "service/trusted/crypto_window.hpp"
#include "support/grant_file.hpp"
#include "support/program_runner.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using namespace service_layout;

constexpr const service_layout::CryptoWindow& cw = service_layout::kWindow;

// 32 bytes whose base64 uses "+" and "/" (so the URL-safe form differs).
std::string key_bytes() {
  std::string k;
  for (int i = 0; i < 32; ++i) k += static_cast<char>(0xF8 + (i % 8) * 1 - (i % 3) * 0x41);
  return k;
}
std::string url_safe(std::string s) {
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return s;
}

TEST(DatabaseKey, AcceptedAndRefusedForms) {
  const std::string key = key_bytes();
  const std::string hex = test::hex_text(key);
  std::string mixed = hex;
  for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(std::toupper(mixed[i]));
  const std::string b64 = test::b64_encode(key);
  ASSERT_EQ(b64.size(), 44u);
  ASSERT_NE(url_safe(b64), b64);
  struct Case {
    const char* what;
    std::string text;
    bool set;
    int64_t result;
  } cases[] = {
      {"hex, lower case", hex, true, 32},
      {"hex, upper case", test::hex_text(key, true), true, 32},
      {"hex, mixed case", mixed, true, 32},
      {"hex with a trailing line feed", hex + "\n", true, 32},
      {"hex between blanks", " \t\x1C" + hex + "\r\n \x1F", true, 32},
      {"base64 with its =", b64, true, 32},
      {"base64 without its =", b64.substr(0, 43), true, 32},
      {"URL-safe base64", url_safe(b64), true, 32},
      {"base64 of 31 bytes", test::b64_encode(key.substr(0, 31)), true, kDbKeyMalformed},
      {"base64 of 33 bytes", test::b64_encode(key + "x"), true, kDbKeyMalformed},
      {"63 hex digits", hex.substr(0, 63), true, kDbKeyMalformed},
      {"65 hex digits", hex + "a", true, kDbKeyMalformed},
      {"64 characters, one not a hex digit", hex.substr(0, 63) + "g", true, kDbKeyMalformed},
      {"a blank inside", hex.substr(0, 32) + " " + hex.substr(32), true, kDbKeyMalformed},
      {"only spaces and tabs", " \t \t ", true, kDbKeyBlank},
      {"unset", "", false, kDbKeyMissing},
      {"empty", "", true, kDbKeyMissing},
  };
  for (const Case& c : cases) {
    test::TestMemory t(kGuestMemorySize, test::crypto_calls());
    test::crypto_host() = {c.text, c.set};
    const Memory w = crypto_window(t.mem(), kRegions.service_area.offset);
    EXPECT_EQ(load_db_key(w, kChannelDatabaseKey), c.result) << c.what;
    std::string loaded(reinterpret_cast<const char*>(w.bytes(cw.key.offset, 32)), 32);
    EXPECT_EQ(loaded, c.result == 32 ? key : std::string(32, '\0')) << c.what;
    for (uint64_t i = 0; i < cw.key_text.size; ++i) ASSERT_EQ(w.load_u8(cw.key_text.offset + i), 0) << c.what;
  }
}

// Runs the real program from a copy in a fresh folder with the given key
// (nullptr: unset); answers its standard output and exit code.
struct Outcome {
  std::string out;
  int code = -1;
};
Outcome run_program(const char* key) {
  test::ProgramCopy copy;
  test::Launch launch = copy.launch();
  launch.environment["VARNHOLT_DB_KEY"] = key ? std::optional<std::string>(key) : std::nullopt;
  test::ChildProcess run(launch);
  Outcome o;
  // Bounded: the program either ends at once or is killed.
  o.out = run.read_output();
  o.code = run.wait_exit();
  return o;
}

TEST(DatabaseKey, TheProgramRefusesToStartWithoutAUsableKey) {
  const std::string message =
      "This program's database key, the environment variable VARNHOLT_DB_KEY, is not set or is not 64 hex "
      "digits or base64 of 32 bytes, so it did not start.\r\n";
  ASSERT_EQ(message.size(), 151u);
  ASSERT_NE(std::getenv("VARNHOLT_PROGRAM"), nullptr);
  for (const char* key : {static_cast<const char*>(nullptr), " \t", "0123456789abcdef"}) {
    Outcome o = run_program(key);
    EXPECT_EQ(o.code, 1) << (key ? key : "unset");
    EXPECT_EQ(o.out, test::shipped_grant_report() + message) << (key ? key : "unset");
  }
}

}  // namespace
}  // namespace vh
