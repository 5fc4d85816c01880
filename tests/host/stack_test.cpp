// The application's stack. In process: the stack channel zero-fills what
// finished frames left below its caller, down to the application's stack
// limit and not a byte below it. Through the real program: started under a
// stack limit of 8 MiB, 1 MiB, 900 KiB or 512 KiB, it serves twenty
// requests (raising its soft limit where the hard one allows) or refuses at
// start with its sentence and exit code 9, naming the limit in its way; with
// a large environment and no maps file to read, it counts what lies above its
// first frame all the same, and when nothing bounds its stack's top it starts
// only where no limit holds it; it never dies of a signal. Once it has
// answered, its stack is zero down to the application's limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "host/api/exit_codes.hpp"
#include "host/host.hpp"
#include "host/platform/platform.hpp"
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

// Wipes the stack below this frame down to limit and, before any other call
// can put a frame below it, looks at what the wipe answered it zero-filled:
// true when every byte from limit up to there is zero. The end goes to *end.
[[gnu::noinline, gnu::no_sanitize_address]] bool wipe_leaves_zero(uintptr_t limit, uintptr_t* end) {
  const uintptr_t top = platform::wipe_stack_below_caller(limit);
  bool zero = top > limit;
  for (uintptr_t at = limit; zero && at < top; at += 8) zero = *reinterpret_cast<const volatile uint64_t*>(at) == 0;
  *end = top;
  return zero;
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

TEST(StackWipe, EveryWordFromTheLimitUpToTheWipesOwnFrameIsZeroFilled) {
  constexpr uintptr_t kDeep = 96 * 1024, kLimitDepth = 64 * 1024;
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t limit = here - kLimitDepth;
  // The marker reaches from just below this frame to below the limit, so the
  // words right under the wipe's own frame hold it too.
  plant_marker(kDeep);
  uintptr_t end = 0;
  EXPECT_TRUE(wipe_leaves_zero(limit, &end));
  // The end lies under the frames of the call itself, a few words below this one.
  EXPECT_LT(end, here);
  EXPECT_GT(end, here - 4'096);
}

// ---- The program under a stack limit -----------------------------------------------

constexpr uint64_t kKiB = 1'024;
constexpr int kRequests = 20;
// What the program needs below its first frame: the application's budget and
// the room below its limit.
constexpr uint64_t kBelowFrameBytes = kApplicationStackBytes + host::kStackBelowLimitBytes;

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

// n with "," between groups of three digits.
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Serves twenty requests once the rest of its start (after the first line,
// which the caller read) is through.
void serves_twenty_requests_after(test::ChildProcess& run, const std::string& first_line) {
  std::string line = first_line;
  for (int i = 1; i < test::shipped_grant_report_lines(); ++i) line = run.read_line();
  line = run.read_line();
  const std::string prefix = "https://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line << " (exit " << run.wait_exit(std::chrono::milliseconds(2'000))
                                      << ")";
  const int port = std::stoi(line.substr(prefix.size()));
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE("request " + std::to_string(i + 1));
    test::TlsClient client;
    // A program that died says how (-2: of a signal).
    ASSERT_TRUE(client.open(port)) << "exit " << run.wait_exit(std::chrono::milliseconds(2'000));
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Signed out, the answer is the way to the sign-in page.
    ASSERT_EQ(client.receive_all().rfind("HTTP/1.1 303 ", 0), 0u);
  }
  EXPECT_EQ(run.wait_exit(std::chrono::milliseconds(200)), test::ChildProcess::kStillRunning);
}

void serves_twenty_requests(test::ChildProcess& run) { serves_twenty_requests_after(run, run.read_line()); }

// The refusal, its line read: the figure needed counts at least the bytes
// given, the figure allowed is the limit that stands in the way, both
// grouped; the answer is the figure needed, in KiB.
uint64_t refused_at_start(test::ChildProcess& run, const std::string& line, uint64_t needed_at_least,
                          uint64_t allowed_kib) {
  const std::optional<uint64_t> needed = number_after(line, host::kStackMessageLead);
  EXPECT_TRUE(needed) << line;
  if (!needed) return 0;
  EXPECT_EQ(line, host::kStackMessageLead + grouped(*needed) + host::kStackMessageMiddle + grouped(allowed_kib) +
                      host::kStackMessageTail + "\r\n");
  EXPECT_GE(*needed * kKiB, needed_at_least) << line;
  EXPECT_EQ(run.wait_exit(), kExitStackTooSmall);
  return *needed;
}

void refuses_at_start(test::ChildProcess& run, uint64_t allowed_kib) {
  const uint64_t needed = refused_at_start(run, run.read_line(), kBelowFrameBytes, allowed_kib);
  // Its own frames above that: a few KiB.
  EXPECT_LT(needed * kKiB, kBelowFrameBytes + 512 * kKiB);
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
      // The hard limit stands in the way, and is the one named.
      {"512 KiB, the hard limit 1 MiB", 512, 1'024, false},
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

// The program's stack mapping, [start, top), and its bytes from `from` up to
// `to`, read from outside while it waits.
struct StackMapping {
  uint64_t start = 0, top = 0;
};
StackMapping stack_mapping(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("[stack]") == std::string::npos) continue;
    const size_t dash = line.find('-');
    return {std::stoull(line.substr(0, dash), nullptr, 16), std::stoull(line.substr(dash + 1), nullptr, 16)};
  }
  return {};
}
std::string memory_of(pid_t pid, uint64_t from, uint64_t to) {
  std::string bytes(to - from, '\x01');
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (mem < 0) return "";
  const ssize_t n = pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(from));
  close(mem);
  return n == static_cast<ssize_t>(bytes.size()) ? bytes : "";
}

TEST(ProgramStack, OnceItHasAnsweredTheProgramsStackIsZeroDownToTheApplicationsLimit) {
  test::ProgramCopy copy;
  test::ChildProcess run(copy.launch());
  ASSERT_TRUE(run.started());
  std::string line;
  const std::optional<int> port = run.read_listening_port(&line);
  ASSERT_TRUE(port) << line;
  test::TlsClient client;
  ASSERT_TRUE(client.open(*port));
  ASSERT_TRUE(client.send("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  client.send_close_notify();
  ASSERT_EQ(client.receive_all().rfind("HTTP/1.1 ", 0), 0u);
  ASSERT_TRUE(run.waits_for_next_client());
  // The application's limit lies its budget below its first frame, which
  // lies a few KiB below the stack's top. The wipe after the answer wrote
  // down to the limit, so the stack reaches that far; from there up to the
  // frames of the wait for the next client, well within 64 KiB of the top,
  // every byte is zero.
  const StackMapping stack = stack_mapping(run.pid());
  ASSERT_GT(stack.top, kApplicationStackBytes);
  EXPECT_LE(stack.start, stack.top - kApplicationStackBytes) << "the stack never reached the limit";
  const uint64_t from = std::max(stack.start, stack.top - kApplicationStackBytes);
  const std::string band = memory_of(run.pid(), from, stack.top - 64 * kKiB);
  ASSERT_FALSE(band.empty()) << "the program's stack could not be read";
  EXPECT_EQ(band.find_first_not_of('\0'), std::string::npos);
}

// ---- The program without its maps file ----------------------------------------------

// The environment's size in these runs: three variables of 100,000 bytes
// (the kernel takes at most 128 KiB for one), far more than the few KiB the
// tests' own has. The kernel starts a program with that much only under a
// soft stack limit of four times as much: 1,280 KiB is the least used here.
constexpr int kFillVariables = 3;
constexpr size_t kFillBytes = 100'000;
constexpr uint64_t kEnvironmentBytes = kFillVariables * kFillBytes;

// What the test's preloaded library withholds from the program (see
// support/withheld_calls.cpp); each value has the same length, so every
// run's environment takes the same room.
constexpr char kNothing[] = "none       ";
constexpr char kNoMaps[] = "maps       ";
constexpr char kNoMapsNoExecName[] = "maps execfn";
constexpr char kNoRaise[] = "setrlimit  ";

// A copy of the program with a large environment and the library preloaded.
test::Launch launch_withholding(const test::ProgramCopy& copy, const char* withheld, uint64_t soft, uint64_t hard) {
  test::Launch launch = copy.launch();
  launch.preload = {VARNHOLT_WITHHELD_CALLS};
  launch.environment["VARNHOLT_TEST_WITHHELD"] = withheld;
  for (int i = 0; i < kFillVariables; ++i)
    launch.environment["VARNHOLT_TEST_FILL_" + std::to_string(i)] = std::string(kFillBytes, 'e');
  launch.stack = test::Launch::StackLimit{soft, hard};
  return launch;
}

// Its first line: the stack refusal, or the grant report's first line.
bool is_refusal(const std::string& line) { return line.rfind(host::kStackMessageLead, 0) == 0; }

TEST(ProgramStack, WithoutItsMapsFileOrALimitItMayRaiseTheProgramServesOrRefusesAtStartAndNeverDiesOfASignal) {
  // What it needs with its maps file, as its refusal says.
  uint64_t need_kib = 0;
  {
    test::ProgramCopy copy;
    test::ChildProcess run(launch_withholding(copy, kNothing, 1'280 * kKiB, 1'280 * kKiB));
    ASSERT_TRUE(run.started());
    const std::string line = run.read_line();
    ASSERT_TRUE(is_refusal(line)) << line;
    need_kib = refused_at_start(run, line, kEnvironmentBytes + kBelowFrameBytes, 1'280);
    ASSERT_GT(need_kib, 0u);
  }
  struct Case {
    const char* what;
    const char* withheld;
    uint64_t soft_kib, hard_kib;
    enum { kServes, kRefuses, kServesOrRefuses } outcome;
    uint64_t named_kib;  // the limit a refusal names
  } cases[] = {
      // The kernel lays out the first frames up to 8 KiB further down in one
      // run than in another, so the need it named in one run may fall short
      // in the next by that much.
      {"its need, with its maps file", kNothing, need_kib, need_kib, Case::kServesOrRefuses, need_kib},
      {"its need, without", kNoMaps, need_kib, need_kib, Case::kServesOrRefuses, need_kib},
      {"8 KiB over its need, with its maps file", kNothing, need_kib + 8, need_kib + 8, Case::kServes, need_kib + 8},
      {"8 KiB over its need, without", kNoMaps, need_kib + 8, need_kib + 8, Case::kServes, need_kib + 8},
      {"1,280 KiB, without", kNoMaps, 1'280, 1'280, Case::kRefuses, 1'280},
      {"1,300 KiB, without", kNoMaps, 1'300, 1'300, Case::kRefuses, 1'300},
      {"1,280 KiB, the hard limit 8 MiB, without", kNoMaps, 1'280, 8'192, Case::kServes, 8'192},
      // Nothing bounds the stack's top: only a stack without a limit will do.
      {"8 MiB, with nothing to bound the top", kNoMapsNoExecName, 8'192, 8'192, Case::kRefuses, 8'192},
      // The system refuses to raise the soft limit: that one stands in the way.
      {"1,280 KiB, the hard limit 8 MiB, not to be raised", kNoRaise, 1'280, 8'192, Case::kRefuses, 1'280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ProgramCopy copy;
    test::ChildProcess run(launch_withholding(copy, c.withheld, c.soft_kib * kKiB, c.hard_kib * kKiB));
    ASSERT_TRUE(run.started());
    const std::string line = run.read_line();
    const bool refused = is_refusal(line);
    if (c.outcome != Case::kServesOrRefuses) {
      EXPECT_EQ(refused, c.outcome == Case::kRefuses) << line;
    }
    if (!refused) {
      serves_twenty_requests_after(run, line);
      continue;
    }
    // A top it bounds counts what lies above its frame; one it cannot bound
    // leaves only what it needs below.
    const bool bounded = std::string(c.withheld) != kNoMapsNoExecName;
    refused_at_start(run, line, bounded ? kEnvironmentBytes + kBelowFrameBytes : kBelowFrameBytes, c.named_kib);
  }
}

TEST(ProgramStack, WithNothingToBoundItsStacksTopTheProgramLiftsTheSoftLimitWhenNoHardOneStandsInTheWay) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &own), 0);
  if (own.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "this test runs under a hard stack limit";
  test::ProgramCopy copy;
  test::ChildProcess run(launch_withholding(copy, kNoMapsNoExecName, 8'192 * kKiB, RLIM_INFINITY));
  ASSERT_TRUE(run.started());
  serves_twenty_requests(run);
}

}  // namespace
}  // namespace vh
