// The scheduled job of the schedule "nightly", run at minute 0 of every hour.
//
// In this order: queues the requirements, direct deposits and bonuses that
// fall due, sweeps reminders dismissed 90 days ago, expired sessions and
// sign-in attempts a day old, queues the annual fees about to land, rewrites
// the relay's outbox while the relay is installed, and logs one line. A step
// that fails leaves its table (or the outbox) as it was and the job goes on
// with the next; each failed step prints one console line naming it (an
// outbox the relay's folder refused names the folder and the restart too),
// and the log line then names every failed step in place of
// "nightly: outbox filled and swept". A fault ends the job where it happens;
// the next run starts again from the first step, which the fills allow.
//
// Statements: the queue's fills and sweep (pages/reports/reminder_queue.hpp),
//   W99_sweep_expired_sessions, W102_sweep_old_failed_sign_ins, and the
//   outbox's (pages/reports/relay_outbox.cpp)
#include "pages/reports/nightly_job.hpp"

#include <array>
#include <string_view>

#include "pages/reports/relay_outbox.hpp"
#include "pages/reports/reminder_queue.hpp"

namespace vh {
namespace {

using pages::QueueStep;

constexpr std::array<QueueStep, 7> kSteps = {{
    pages::kQueueRequirementsDue,
    pages::kQueueDirectDepositsToTurnOff,
    pages::kQueueBonusesNotPosted,
    pages::kSweepDismissedReminders,
    {stmt::W99_sweep_expired_sessions, "sessions sweep"},
    {stmt::W102_sweep_old_failed_sign_ins, "sign-in attempts sweep"},
    pages::kQueueAnnualFees,
}};
constexpr std::string_view kOutboxStep = "outbox";
constexpr uint64_t kStepCount = kSteps.size() + 1;

constexpr std::string_view kLogDone = "nightly: outbox filled and swept";
constexpr std::string_view kLogFailed = "nightly: these steps failed: ";
constexpr std::string_view kLogSeparator = ", ";
constexpr std::string_view kConsoleFailed = "nightly: step failed: ";
// After the outbox step's name, when the relay's folder could not be used.
constexpr std::string_view kConsoleNotWrittenIn = ": the outbox could not be written in the folder named ";
constexpr std::string_view kConsoleRestart =
    " beside Varnholt; once Varnholt can read and change that folder, restart Varnholt";
constexpr std::string_view kConsoleEnd = "\n";
// A console line or the log line naming every step fits in this many bytes.
constexpr uint64_t kLineBytes = 512;

// The names of the steps that failed, in the order they ran.
struct FailedSteps {
  std::array<std::string_view, kStepCount> names;
  uint64_t count = 0;
};

// Notes the step and prints its line; a folder it could not write in is named.
void step_failed(web::Page& p, FailedSteps& failed, std::string_view name, std::string_view folder = {}) {
  failed.names[failed.count++] = name;
  web::ArenaText line = p.text(kLineBytes);
  line.append(kConsoleFailed).append(name);
  if (!folder.empty()) line.append(kConsoleNotWrittenIn).append(folder).append(kConsoleRestart);
  p.console(line.append(kConsoleEnd).bytes());
}

void rewrite_outbox(web::Page& p, FailedSteps& failed) {
  switch (pages::write_outbox_json(p)) {
    case pages::OutboxWrite::kNoRelay:
    case pages::OutboxWrite::kWritten: return;
    case pages::OutboxWrite::kFolderRefused: return step_failed(p, failed, kOutboxStep, kRelayOutboxStoreFolder);
    default: return step_failed(p, failed, kOutboxStep);
  }
}

void log_outcome(web::Page& p, const FailedSteps& failed) {
  if (failed.count == 0) return p.log(kLogDone);
  web::ArenaText line = p.text(kLineBytes);
  line.append(kLogFailed);
  for (uint64_t i = 0; i < failed.count; ++i) line.append(i == 0 ? "" : kLogSeparator).append(failed.names[i]);
  p.log(line.bytes());
}

}  // namespace

int64_t nightly_job(const Memory& m) {
  web::job_begin(m);
  web::Page p(m);
  FailedSteps failed;
  for (const QueueStep& step : kSteps)
    if (!p.write(step.statement).ok) step_failed(p, failed, step.name);
  rewrite_outbox(p, failed);
  log_outcome(p, failed);
  return 0;
}

}  // namespace vh
