// The application's stack. In process: the stack channel zero-fills what
// finished frames left below its caller, down to the application's stack
// limit and not a byte below it. Through the real program: started under a
// stack limit of 8 MiB, 1 MiB, 900 KiB or 512 KiB, it serves twenty
// requests (raising its soft limit where the hard one allows) or refuses at
// start with its sentence and exit code 9; it never dies of a signal.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/api/exit_codes.hpp"
#include "host/host.hpp"
#include "support/program_runner.hpp"
#include "support/test_memory.hpp"
#include "support/tls_client.hpp"

namespace vh {
namespace {

// Each byte of the marker names its own address, so no other content of the
// stack matches it by chance, and none of it is zero.
[[gnu::always_inline]] inline uint8_t marker_at(uintptr_t address) {
  return static_cast<uint8_t>(0x80 | ((address * 37) >> 3 & 0x7F));
}

// Fills n bytes of the stack below this frame with the marker and returns.
[[gnu::noinline]] void plant_marker(size_t n) {
  auto* area = static_cast<volatile uint8_t*>(__builtin_alloca(n));
  for (size_t i = 0; i < n; ++i) area[i] = marker_at(reinterpret_cast<uintptr_t>(area + i));
}

// How the bytes of [from, to) stand: all zero, all the marker, or mixed.
enum class Bytes { kZero, kMarker, kMixed };
[[gnu::noinline, gnu::no_sanitize_address]] Bytes bytes_of(uintptr_t from, uintptr_t to) {
  bool zero = true, marker = true;
  for (uintptr_t at = from; at < to; ++at) {
    const uint8_t b = *reinterpret_cast<const volatile uint8_t*>(at);
    zero = zero && b == 0;
    marker = marker && b == marker_at(at);
  }
  return zero ? Bytes::kZero : marker ? Bytes::kMarker : Bytes::kMixed;
}

class StackChannel : public testing::Test {
 protected:
  void SetUp() override { host::attach_memory(t.raw(), t.size()); }
  void TearDown() override {
    host::set_application_stack_limit(0);
    host::attach_memory(nullptr, 0);
  }
  int64_t wipe(uint64_t length = 0) { return host::host_write(kChannelStack, t.raw(64), length, 64); }
  test::TestMemory t{1 << 16};
};

TEST_F(StackChannel, AWipeZeroFillsTheStackBelowItsCallerDownToTheLimitAndNothingBelowIt) {
  constexpr uintptr_t kDeep = 96 * 1024, kLimitDepth = 64 * 1024, kBand = 16 * 1024;
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t limit = here - kLimitDepth;
  plant_marker(kDeep);
  // The band just above the limit lies far below the wipe's own frames and
  // the reader's; the band below it, below the limit.
  ASSERT_EQ(bytes_of(limit, limit + kBand), Bytes::kMarker);
  ASSERT_EQ(bytes_of(limit - kBand, limit), Bytes::kMarker);

  // Before the application's limit is set, the channel wipes nothing.
  EXPECT_EQ(wipe(), 0);
  EXPECT_EQ(bytes_of(limit, limit + kBand), Bytes::kMarker);

  host::set_application_stack_limit(limit);
  EXPECT_EQ(wipe(8), -1) << "only a write of length 0 wipes";
  EXPECT_EQ(bytes_of(limit, limit + kBand), Bytes::kMarker);
  EXPECT_EQ(wipe(), 0);
  EXPECT_EQ(bytes_of(limit, limit + kBand), Bytes::kZero);
  EXPECT_EQ(bytes_of(limit - kBand, limit), Bytes::kMarker);
  EXPECT_EQ(host::host_read(kChannelStack, t.raw(64), 0, 64), -1);
}

// ---- The program under a stack limit -----------------------------------------------

constexpr uint64_t kKiB = 1'024;
constexpr int kRequests = 20;

struct Limit {
  const char* what;
  uint64_t soft_kib, hard_kib;
  bool serves;
};

// The number that follows text in line, or nullopt.
std::optional<uint64_t> number_after(const std::string& line, const std::string& text) {
  const size_t at = line.find(text);
  if (at == std::string::npos) return std::nullopt;
  std::string digits;
  for (size_t i = at + text.size(); i < line.size() && (std::isdigit(line[i]) || line[i] == ','); ++i)
    if (line[i] != ',') digits += line[i];
  if (digits.empty()) return std::nullopt;
  return std::stoull(digits);
}

void serves_twenty_requests(test::ChildProcess& run) {
  std::string line;
  const std::optional<int> port = run.read_listening_port(&line);
  ASSERT_TRUE(port) << line << " (exit " << run.wait_exit(std::chrono::milliseconds(2'000)) << ")";
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE("request " + std::to_string(i + 1));
    test::TlsClient client;
    // A program that died says how (-2: of a signal).
    ASSERT_TRUE(client.open(*port)) << "exit " << run.wait_exit(std::chrono::milliseconds(2'000));
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Signed out, the answer is the way to the sign-in page.
    ASSERT_EQ(client.receive_all().rfind("HTTP/1.1 303 ", 0), 0u);
  }
  EXPECT_EQ(run.wait_exit(std::chrono::milliseconds(200)), test::ChildProcess::kStillRunning);
}

void refuses_at_start(test::ChildProcess& run, uint64_t allowed_kib) {
  const std::string line = run.read_line();
  EXPECT_EQ(line.rfind(host::kStackMessageLead, 0), 0u) << line;
  const std::optional<uint64_t> needed = number_after(line, host::kStackMessageLead);
  ASSERT_TRUE(needed) << line;
  // Its own frames, the application's budget and the room below its limit.
  EXPECT_GE(*needed * kKiB, kApplicationStackBytes + host::kStackBelowLimitBytes) << line;
  EXPECT_LT(*needed * kKiB, kApplicationStackBytes + host::kStackBelowLimitBytes + 512 * kKiB) << line;
  EXPECT_EQ(number_after(line, host::kStackMessageMiddle), allowed_kib) << line;
  EXPECT_EQ(line.substr(line.find(host::kStackMessageTail)), std::string(host::kStackMessageTail) + "\r\n");
  EXPECT_EQ(run.wait_exit(), kExitStackTooSmall);
}

TEST(ProgramStack, UnderEachStackLimitTheProgramServesOrRefusesAtStartAndNeverDiesOfASignal) {
  const Limit limits[] = {
      {"8 MiB", 8'192, 8'192, true},
      // The soft limit alone: the program raises it as far as it needs.
      {"1 MiB, the hard limit 8 MiB", 1'024, 8'192, true},
      {"900 KiB, the hard limit 8 MiB", 900, 8'192, true},
      {"512 KiB, the hard limit 8 MiB", 512, 8'192, true},
      // As `ulimit -s` sets it, hard and soft alike: too little for the budget.
      {"1 MiB", 1'024, 1'024, false},
      {"900 KiB", 900, 900, false},
      {"512 KiB", 512, 512, false},
  };
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.what);
    test::ProgramCopy copy;
    test::Launch launch = copy.launch();
    launch.stack = test::Launch::StackLimit{l.soft_kib * kKiB, l.hard_kib * kKiB};
    test::ChildProcess run(launch);
    ASSERT_TRUE(run.started());
    if (l.serves)
      serves_twenty_requests(run);
    else
      refuses_at_start(run, l.hard_kib);
  }
}

}  // namespace
}  // namespace vh
