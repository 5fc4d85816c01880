#include "service/loop/scheduler.hpp"

#include <string_view>

#include "core/cron.hpp"
#include "host/api/memory_map.hpp"
#include "service/contract/exchange.hpp"
#include "service/layout.hpp"
#include "service/loop/loop_state.hpp"
#include "service/loop/manifest.hpp"
#include "service/loop/serving.hpp"
#include "service/text.hpp"
#include "service/trusted/crypto_service.hpp"

namespace vh {
namespace {

using namespace service_layout;
using std::string_view;

constexpr string_view kNightlyName = "nightly";
constexpr string_view kNightlyCron = "0 * * * *";
constexpr string_view kLeadText = "schedule ";
constexpr string_view kTailText = " started\n";
static_assert(kNightlyName.size() <= 48 && kNightlyCron.size() <= 64);
static_assert(kLeadText.size() <= kWork.scheduler_lead_text.size &&
              kTailText.size() <= kWork.scheduler_tail_text.size);
static_assert(kLeadText.size() + kScheduleNameMax + kTailText.size() <= kWork.scheduler_line.size);
static_assert(kScheduleEntrySize == 16 + kScheduleNameMax + kScheduleCronMax);

constexpr int64_t kTicksPerMinute = 600'000'000;
// Minutes from 1601-01-01 to 1970-01-01.
constexpr int64_t kMinutes1601To1970 = 194'074'560;
constexpr int64_t kMinutesPerDay = 1'440;
constexpr uint64_t kClockReadingBytes = 8;

// The job RequestExchange: no request bytes, the answer span from 96.
constexpr int64_t kJobRequestAddress = static_cast<int64_t>(kLowArea.request_bytes.offset);
constexpr int64_t kJobSpanStart = kJobRequestAddress + 8;
static_assert(kJobSpanStart == 96);

// A ScheduleEntry: name length, cron length, name, cron text.
struct ScheduleEntryView {
  const Memory& m;
  uint64_t at;
  ScheduleEntryView(const Memory& mem, uint64_t index)
      : m(mem), at(kWork.schedule_set.offset + 8 + index * kScheduleEntrySize) {}
  uint64_t name_length() const { return m.load_u64(at); }
  uint64_t cron_length() const { return m.load_u64(at + 8); }
  uint64_t name() const { return at + 16; }
  uint64_t cron() const { return at + 16 + kScheduleNameMax; }
  void set(string_view name_text, string_view cron_text) const {
    m.fill(at, kScheduleEntrySize, 0);
    m.store_u64(at, name_text.size());
    m.store_u64(at + 8, cron_text.size());
    put_text(m, name(), name_text);
    put_text(m, cron(), cron_text);
  }
};

uint64_t schedule_count(const Memory& m) { return m.load_u64(kWork.schedule_set.offset); }
// The stored count, never more than the set has room for.
uint64_t bounded_schedule_count(const Memory& m) {
  uint64_t n = schedule_count(m);
  return n < kScheduleCapacity ? n : kScheduleCapacity;
}
uint64_t cron_of(uint64_t index) { return kWork.schedule_crons.offset + index * kCronScheduleRecordSize; }

constexpr uint64_t kTickStarted = kWork.scheduler_tick.offset;
constexpr uint64_t kTickLast = kWork.scheduler_tick.offset + 8;

// Floor division by a positive divisor, so that minutes before 1970 split too.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0 ? 1 : 0); }

// One clock reading in minutes; false when it did not deliver exactly 8 bytes.
bool read_minutes(const Memory& m, uint64_t clock_channel, int64_t* minutes) {
  int64_t n = read_or_fault(m, clock_channel, kWork.scheduler_clock.offset, kClockReadingBytes);
  if (n != static_cast<int64_t>(kClockReadingBytes)) return false;
  const uint64_t ticks = m.load_u64(kWork.scheduler_clock.offset);
  *minutes = static_cast<int64_t>(ticks / kTicksPerMinute) - kMinutes1601To1970;
  return true;
}

void write_job_exchange(const Memory& m) {
  const int64_t top = manifest_small_memory_top(m);
  const int64_t usable_end = top - static_cast<int64_t>(kExchangeReserve);
  RequestExchange x(m);
  x.set(ExchangeWord::kRequestAddress, kJobRequestAddress);
  x.set(ExchangeWord::kRequestLength, 0);
  x.set(ExchangeWord::kSpanStart, kJobSpanStart);
  x.set(ExchangeWord::kSpanLength, usable_end - kJobSpanStart);
  x.set(ExchangeWord::kUsableEnd, usable_end);
  x.set(ExchangeWord::kReserve, static_cast<int64_t>(kExchangeReserve));
}

}  // namespace

int64_t scheduler_init(const Memory& m) {
  m.store_u64(kWork.schedule_set.offset, 1);
  ScheduleEntryView(m, 0).set(kNightlyName, kNightlyCron);
  m.fill(kWork.scheduler_lead_text.offset, kWork.scheduler_lead_text.size, 0);
  m.fill(kWork.scheduler_tail_text.offset, kWork.scheduler_tail_text.size, 0);
  put_text(m, kWork.scheduler_lead_text.offset, kLeadText);
  put_text(m, kWork.scheduler_tail_text.offset, kTailText);
  m.fill(kWork.scheduler_tick.offset, kWork.scheduler_tick.size, 0);
  return scheduler_parse_all(m);
}

int64_t scheduler_parse_all(const Memory& m) {
  const uint64_t count = bounded_schedule_count(m);
  for (uint64_t i = 0; i < count; ++i) {
    ScheduleEntryView e(m, i);
    const uint64_t length = e.cron_length() < kScheduleCronMax ? e.cron_length() : kScheduleCronMax;
    if (cron_parse(m, e.cron(), length, cron_of(i), kWork.scheduler_status.offset) != 1)
      return static_cast<int64_t>(i) + 1;
  }
  return 0;
}

int64_t clock_now_minutes(const Memory& m, uint64_t clock_channel) {
  int64_t minutes = 0;
  return read_minutes(m, clock_channel, &minutes) ? minutes : kClockUnavailable;
}

int64_t scheduler_tick(const Memory& m, uint64_t console_channel, uint64_t clock_channel,
                       ScheduledJobs jobs, AfterEntry after) {
  int64_t now = 0;
  if (!read_minutes(m, clock_channel, &now)) return kClockUnavailable;
  if (m.load_u64(kTickStarted) == 0) {
    m.store_u64(kTickStarted, 1);
    m.store_i64(kTickLast, now);
  }
  const int64_t last = m.load_i64(kTickLast);
  // After the clock stepped back, the search starts from the new, earlier time.
  const int64_t from = last < now ? last : now;
  const int64_t day = floor_div(from, kMinutesPerDay);
  const int64_t minute = from - day * kMinutesPerDay;

  int64_t runs = 0;
  const uint64_t count = bounded_schedule_count(m);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t fire = kWork.scheduler_fire_time.offset;
    if (cron_next_fire(m, cron_of(i), day, minute, fire, kWork.scheduler_status.offset) != 1) continue;
    if (now >= fire_time_day(m, fire) * kMinutesPerDay + fire_time_minute(m, fire)) {
      scheduler_run_job(m, console_channel, i, jobs, after);
      ++runs;
    }
  }
  m.store_i64(kTickLast, now);
  return runs;
}

void scheduler_log_start(const Memory& m, uint64_t console_channel, uint64_t index) {
  ScheduleEntryView e(m, index);
  const uint64_t name_length =
      e.name_length() < kScheduleNameMax ? e.name_length() : kScheduleNameMax;
  AreaText line(m, kWork.scheduler_line);
  line.bytes(kWork.scheduler_lead_text.offset, kLeadText.size()).bytes(e.name(), name_length);
  line.bytes(kWork.scheduler_tail_text.offset, kTailText.size());
  // A line the console cannot take is lost; the job runs all the same.
  console_write_span(m, console_channel, line.start(), line.length());
}

int64_t scheduler_run_job(const Memory& m, uint64_t console_channel, uint64_t index,
                          ScheduledJobs jobs, AfterEntry after) {
  scheduler_log_start(m, console_channel, index);
  m.fill(kRegions.low_area.offset, kRegions.low_area.size, 0);
  crypto_service_reset(m, kRegions.service_area.offset);
  write_job_exchange(m);
  if (index < jobs.size() && jobs[index] != nullptr) {
    try {
      jobs[index](m);
    } catch (const Fault&) {
      // A fault ends the job where it happened; the loop goes on as if it had finished.
    }
  }
  call_after_entry(m, after);
  wipe_finished_frames(m);
  return 0;
}

}  // namespace vh
