// The scheduler through a scripted clock: when the one schedule fires, the
// start line, the job's exchange, a faulting job that leaves the main loop
// serving, and the application's entry after each answer and each job.
#include "service/loop/scheduler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/api/memory_map.hpp"
#include "service/contract/exchange.hpp"
#include "service/layout.hpp"
#include "service/loop/loop_state.hpp"
#include "service/loop/main_loop.hpp"
#include "service/loop/manifest.hpp"
#include "service/scripted_host.hpp"

namespace vh {
namespace {

using namespace service_layout;

using test::ScriptedMemory;

constexpr char kStartLine[] = "schedule nightly started\n";
// Any day will do: the schedule fires at minute 0 of every hour.
constexpr int64_t kDay = 20'800;

constexpr int64_t kTicksPerDay = 86'400 * 10'000'000LL;

// Clock ticks (100 ns since 1601) of hh:mm:ss on kDay, UTC.
int64_t at(int64_t hour, int64_t minute, int64_t second = 0) {
  const int64_t minutes = kDay * 1'440 + hour * 60 + minute + 194'074'560;
  return minutes * 600'000'000 + second * 10'000'000;
}

int g_runs = 0;
std::string g_console_at_run;
std::vector<int64_t> g_exchange;
uint8_t g_low_byte = 0xFF;

int64_t counting_job(const Memory& m) {
  ++g_runs;
  g_console_at_run = test::scripted_host().console;
  g_exchange.clear();
  for (uint64_t w = 0; w < 11; ++w) g_exchange.push_back(m.load_i64(8 * w));
  g_low_byte = m.load_u8(kRegions.low_area.end() - 1);
  return 7;  // ignored
}

int64_t faulting_job(const Memory& m) {
  ++g_runs;
  m.load_u8(m.size());  // a bounds fault
  return 0;
}

constexpr ScheduledJob kCounting[] = {&counting_job};
constexpr ScheduledJob kFaulting[] = {&faulting_job};

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    g_runs = 0;
    g_console_at_run.clear();
    g_exchange.clear();
    ASSERT_EQ(scheduler_init(sm.mem()), 0);
    sm.host().clock_step = 0;
  }
  // One tick with the clock at the given reading.
  int64_t tick_at(int64_t ticks) {
    sm.host().clock = ticks;
    return scheduler_tick(sm.mem(), kChannelConsoleOut, kChannelClock, kCounting);
  }
  ScriptedMemory sm;
};

TEST_F(Scheduler, TheFirstTickOnlyNotesTheTimeEvenAtMinuteZero) {
  EXPECT_EQ(tick_at(at(11, 0, 0)), 0);
  EXPECT_EQ(tick_at(at(11, 0, 30)), 0);
  EXPECT_EQ(g_runs, 0);
  EXPECT_EQ(sm.host().console, "");
  EXPECT_EQ(tick_at(at(12, 0, 0)), 1);
}

TEST_F(Scheduler, TicksEverySecondAcrossTheHourRunOnceAtTheFirstTickOfMinuteZero) {
  std::vector<int64_t> fired_at;
  for (int64_t s = at(10, 0, 20); s <= at(11, 1, 30); s += 10'000'000)
    if (tick_at(s) == 1) fired_at.push_back(s);
  ASSERT_EQ(fired_at.size(), 1u);
  EXPECT_EQ(fired_at[0], at(11, 0, 0));
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(sm.host().console, kStartLine);
  EXPECT_EQ(g_console_at_run, kStartLine) << "the line comes before the job";
}

TEST_F(Scheduler, HoursOfMissedFiringMinutesRunTheJobOnceLate) {
  tick_at(at(11, 59, 50));
  EXPECT_EQ(tick_at(at(12, 2, 0)), 1);
  EXPECT_EQ(tick_at(at(12, 2, 1)), 0);
  // The clock moved forward by days: still one run.
  EXPECT_EQ(tick_at(at(12, 2, 0) + 3 * kTicksPerDay), 1);
  EXPECT_EQ(tick_at(at(12, 2, 5) + 3 * kTicksPerDay), 0);
  EXPECT_EQ(g_runs, 2);
}

TEST_F(Scheduler, AClockSetBackWaitsForTheNextFiringMinuteByTheNewClock) {
  tick_at(at(12, 29));
  EXPECT_EQ(tick_at(at(12, 30)), 0);
  EXPECT_EQ(tick_at(at(11, 10)), 0);
  EXPECT_EQ(tick_at(at(11, 59, 59)), 0);
  EXPECT_EQ(tick_at(at(12, 0, 0)), 1);
}

TEST_F(Scheduler, AShortClockReadingSkipsTheTickAndChangesNothing) {
  sm.host().clock_bytes = 4;
  EXPECT_EQ(tick_at(at(11, 0)), kClockUnavailable);  // not even the first tick
  sm.host().clock_bytes = 8;
  EXPECT_EQ(tick_at(at(11, 59)), 0);
  sm.host().clock_bytes = 0;
  EXPECT_EQ(tick_at(at(12, 0, 5)), kClockUnavailable);
  EXPECT_EQ(clock_now_minutes(sm.mem(), kChannelClock), kClockUnavailable);
  sm.host().clock_bytes = 8;
  EXPECT_EQ(tick_at(at(12, 0, 10)), 1);  // measured from 11:59, not from the failed reading
  EXPECT_EQ(clock_now_minutes(sm.mem(), kChannelClock), kDay * 1'440 + 12 * 60);
}

TEST_F(Scheduler, AFailedClockCallIsAChannelFault) {
  sm.host().clock_bytes = -1;
  EXPECT_EQ(test::fault_of([&] { tick_at(at(11, 0)); }),
            static_cast<int>(FaultCode::kChannelFailed));
}

TEST_F(Scheduler, TheJobSeesAClearedLowAreaAndAFreshJobExchange) {
  sm.mem().store_u8(kRegions.low_area.end() - 1, 0xAB);
  sm.mem().store_i64(0, 12345);
  tick_at(at(10, 59));
  ASSERT_EQ(tick_at(at(11, 0)), 1);
  // request 88 (length 0), span 96 to the built-in top 65,472 less 64 reserved.
  EXPECT_EQ(g_exchange, (std::vector<int64_t>{88, 0, 96, 65'312, 0, 0, 65'408, 64, 0, 0, 0}));
  EXPECT_EQ(g_low_byte, 0);
}

TEST_F(Scheduler, WithoutADeclaredTopTheJobSpanEndsBelow32KiB) {
  sm.set_manifest(kManifestSmallMemoryTop, 0);
  tick_at(at(10, 59));
  ASSERT_EQ(tick_at(at(11, 0)), 1);
  EXPECT_EQ(g_exchange[3], 32'768 - 160);
  EXPECT_EQ(g_exchange[6], 32'768 - 64);
}

TEST_F(Scheduler, ACronTextThatDoesNotParseIsReportedByItsNumber) {
  const uint64_t cron_text = kWork.schedule_set.offset + 8 + 16 + kScheduleNameMax;
  sm.mem().copy_in(cron_text, "0 * * * x", 9);
  EXPECT_EQ(scheduler_parse_all(sm.mem()), 1);
}

// The schedule registered and a connection waiting for each request, for a
// loop that ends after them; one clock reading per pass, a minute apart
// (10:59:30, 11:00:30, ...), so the schedule fires once, at the second pass.
void connect_a_minute_apart(ScriptedMemory& sm, const std::vector<std::string>& requests) {
  g_runs = 0;
  ASSERT_EQ(scheduler_init(sm.mem()), 0);
  sm.host().clock = at(10, 58, 30);
  sm.host().clock_step = 600'000'000;
  sm.set_manifest(kManifestMaxConnections, static_cast<int64_t>(requests.size()));
  for (const std::string& r : requests) sm.connect({r});
}

TEST(SchedulerInTheLoop, AFaultingJobEndsOnlyTheJobAndTheLoopServesOn) {
  ScriptedMemory sm;
  ASSERT_NO_FATAL_FAILURE(connect_a_minute_apart(sm, {"GET /a HTTP/1.1\r\n\r\n", "GET /b HTTP/1.1\r\n\r\n"}));
  auto answer = [](const Memory& m) -> int64_t {
    RequestExchange(m).set(ExchangeWord::kBodyLength, 0);
    return 0;
  };
  EXPECT_EQ(run_service_host(sm.mem(), answer, kChannelConsoleOut, kChannelNetwork,
                             kChannelClock, kFaulting),
            2);
  EXPECT_EQ(g_runs, 1);
  ASSERT_EQ(sm.host().done.size(), 2u);
  for (const auto& c : sm.host().done)
    EXPECT_EQ(test::parse_response(c.written).status_line, "HTTP/1.1 200 OK");
  const std::string& console = sm.host().console;
  EXPECT_NE(console.find(kStartLine), std::string::npos) << console;
}

int g_after_calls = 0;
// Counts its calls, then faults.
void faulting_after(const Memory& m) {
  ++g_after_calls;
  m.load_u8(m.size());
}

TEST(SchedulerInTheLoop, TheAfterEntryRunsAfterEveryAnswerAndEveryJobAndItsFaultEndsOnlyIt) {
  ScriptedMemory sm;
  g_after_calls = 0;
  // An answer, an answer the service refuses and a fault inside the entry.
  ASSERT_NO_FATAL_FAILURE(connect_a_minute_apart(
      sm, {"GET /a HTTP/1.1\r\n\r\n", "GET /b HTTP/1.1\r\n\r\n", "GET /c HTTP/1.1\r\n\r\n"}));
  static int answers = 0;
  answers = 0;
  auto answer = [](const Memory& m) -> int64_t {
    ++answers;
    if (answers == 3) m.load_u8(m.size());
    RequestExchange(m).set(ExchangeWord::kStatus, answers == 2 ? 999 : 0);
    return 0;
  };
  EXPECT_EQ(run_service_host(sm.mem(), answer, kChannelConsoleOut, kChannelNetwork, kChannelClock, kFaulting,
                             &faulting_after),
            3);
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(g_after_calls, 4) << "after each of the three requests and the job";
  // And after each of them the host zero-fills the stack their frames used.
  EXPECT_EQ(sm.host().stack_wipes, 4);
  ASSERT_EQ(sm.host().done.size(), 3u);
  EXPECT_EQ(test::parse_response(sm.host().done[0].written).status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(test::parse_response(sm.host().done[1].written).status_line, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(test::parse_response(sm.host().done[2].written).status_line, "HTTP/1.1 500 Internal Server Error");
}

TEST(SchedulerInTheLoop, StartUpRegistersTheScheduleBeforeTheLoop) {
  ScriptedMemory sm;
  g_runs = 0;
  // The first reading comes one step after the start: 10:59, then 11:00.
  sm.host().clock = at(10, 58, 0);
  sm.host().clock_step = 600'000'000;
  sm.connect({"GET / HTTP/1.1\r\n\r\n"});
  sm.connect({"GET / HTTP/1.1\r\n\r\n"});
  auto answer = [](const Memory&) -> int64_t { return 0; };
  sm.set_manifest(kManifestMaxConnections, 2);
  EXPECT_EQ(service_start(sm.mem(), answer, kCounting), 2);
  EXPECT_EQ(g_runs, 1);
}

}  // namespace
}  // namespace vh
