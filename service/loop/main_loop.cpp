#include "service/loop/main_loop.hpp"

#include <string_view>

#include "host/api/memory_map.hpp"
#include "service/contract/exchange.hpp"
#include "service/layout.hpp"
#include "service/loop/grant_check.hpp"
#include "service/loop/intake.hpp"
#include "service/loop/loop_state.hpp"
#include "service/loop/manifest.hpp"
#include "service/loop/rate_limit.hpp"
#include "service/loop/scheduler.hpp"
#include "service/loop/static_files.hpp"
#include "service/text.hpp"
#include "service/trusted/column_crypto_hooks.hpp"
#include "service/trusted/db_key.hpp"
#include "service/trusted/log_service.hpp"

namespace vh {
namespace {

using namespace service_layout;
using std::string_view;

constexpr int64_t kStatusTooManyRequests = 429;
constexpr int64_t kTicksPerMillisecond = 10'000;
constexpr uint64_t kDrainMaxBytes = 67'108'864;   // 64 MiB
constexpr int64_t kDrainMaxTicks = 50'000'000;    // 5 seconds
// The drain lasts while the connection's own deadline runs, and at least this
// long after the refusal, so a client whose time ran out can still read it.
constexpr int64_t kDrainGraceTicks = 2'500'000;  // 250 ms
// Every zero-length network call still names a valid place.
constexpr uint64_t kZeroLengthAt = kRegions.receive_buffer.offset;

constexpr string_view kTlsRefusal =
    "Varnholt could not set up TLS for its HTTPS address, so it did not start.\n";

void network_close(const Memory& m, uint64_t network_channel) {
  if (m.host_write(network_channel, kZeroLengthAt, 0) < 0) raise_fault(FaultCode::kChannelFailed);
}

void print_address_line(const Memory& m, uint64_t console_channel) {
  int64_t port = manifest_get(m, kManifestListenPort);
  if (port < 1) return;
  AreaText line(m, kWork.message);
  line.text(manifest_get(m, kManifestTls) != 0 ? "https://127.0.0.1:" : "http://127.0.0.1:");
  line.decimal(static_cast<uint64_t>(port)).text("\n");
  startup_console_write(m, console_channel, line.start(), line.length());
}

void send_rate_refusal(const Memory& m, uint64_t network_channel, int64_t wait) {
  AreaText body(m, kWork.message);
  body.text("Refused: too many requests from this client. Retry in ").signed_decimal(wait);
  body.text(" second(s).\r\n");
  AreaText line(m, kWork.own_line);
  line.text("Retry-After: ").signed_decimal(wait).text("\r\n");
  send_text_response(m, network_channel, kStatusTooManyRequests, body.start(), body.length(),
                     line.start(), line.length());
}

}  // namespace

int64_t service_start(const Memory& m, RequestEntry entry, ScheduledJobs jobs, AfterEntry after) {
  if (int64_t r = start_up_steps(m); r != 0) return r;
  return run_service_host(m, entry, kChannelConsoleOut, kChannelNetwork, kChannelClock, jobs, after);
}

int64_t start_up_steps(const Memory& m) {
  // A step that refuses ends the start with its own code, whether or not its
  // sentence reached the console; a step that passed but could not write its
  // lines ends it as a lost console.
  auto or_console_lost = [&](int64_t r) {
    return r != 0 ? r : console_lost(m) ? int64_t{kExitConsoleLost} : 0;
  };
  const int64_t grants = check_grants_at_startup(m, kChannelConsoleOut, kChannelOwnFolder);
  if (int64_t r = or_console_lost(grants); r != 0) return r;
  // The database's first use: the host opens the file and runs the schema
  // script, or ends the process with its own message.
  read_or_fault(m, kChannelDatabaseRead, LoopState(m).address(LoopWord::kProbeWord), 8);
  init_column_crypto_map(m);
  if (int64_t r = check_database_key(m, kChannelConsoleOut); r != 0) return r;
  // A log key that cannot chain the log ends the start before the listener exists.
  const int64_t log_key = log_key_check(m, kChannelConsoleOut, kChannelLogKey);
  if (int64_t r = or_console_lost(log_key); r != 0) return r;
  if (int64_t r = scheduler_init(m); r != 0) return r;
  // Without TLS the listener would only ever see handshakes it cannot answer.
  if (static_cast<uint64_t>(m.load_u64(memory_map::kTlsStateWord)) == memory_map::kTlsStateFailed) {
    AreaText text(m, kWork.message);
    startup_console_write(m, kChannelConsoleOut, text.start(), text.text(kTlsRefusal).length());
    return kExitTlsNotReady;
  }
  return 0;
}

int64_t run_service_host(const Memory& m, RequestEntry entry, uint64_t console_channel,
                         uint64_t network_channel, uint64_t clock_channel, ScheduledJobs jobs,
                         AfterEntry after) {
  LoopState state(m);
  network_close(m, network_channel);  // the first network call creates the listener
  // The address line is the start's last: without it nobody finds the service.
  print_address_line(m, console_channel);
  if (console_lost(m)) return kExitConsoleLost;
  state.set(LoopWord::kConnectionCount, 0);
  for (;;) {
    if (idle_tick_and_poll(m, console_channel, clock_channel, network_channel, jobs, after) == 1) {
      int64_t intake = read_request(m, network_channel);
      if (intake == kIntakeNothingReceived) {
        network_close(m, network_channel);
      } else if (intake != kIntakeComplete) {
        AreaText refusal(m, kWork.message, static_cast<uint64_t>(state.get(LoopWord::kRefusalTextLength)));
        refusal.text("\r\n");
        state.set(LoopWord::kDrainFlag, 1);
        send_text_response(m, network_channel, intake, refusal.start(), refusal.length(), 0, 0);
      } else {
        const uint64_t length = static_cast<uint64_t>(state.get(LoopWord::kRequestLength));
        const bool forwarded = identify_client(m, length);
        const ClientKeyView client(m);
        const bool loopback = client.loopback() != 0;
        report_posture(m, console_channel, forwarded, loopback);
        uint64_t wait = 0;
        if (manifest_get(m, kManifestRateLimitDeclared) != 0 &&
            (manifest_get(m, kManifestPerIp) != 0 || !loopback)) {
          const int64_t now_ms = read_clock(m, clock_channel) / kTicksPerMillisecond;
          wait = rate_limit_take(m, client.key_hi(), client.key_lo(), static_cast<uint64_t>(now_ms));
        }
        if (wait > 0)
          send_rate_refusal(m, network_channel, static_cast<int64_t>(wait));
        else
          serve_request(m, entry, network_channel, length, after);
      }
      // Answered, refused or closed: nothing of what arrived stays, in the
      // buffers it arrived in or on the stack below this loop, where the
      // frames of intake, the application and the host ran.
      clear_received(m);
      wipe_finished_frames(m);
      int64_t count = state.get(LoopWord::kConnectionCount) + 1;
      state.set(LoopWord::kConnectionCount, count);
      int64_t cap = manifest_get(m, kManifestMaxConnections);
      if (cap != 0 && count >= cap) return count;
    }
  }
}

uint64_t idle_tick_and_poll(const Memory& m, uint64_t console_channel, uint64_t clock_channel,
                            uint64_t network_channel, ScheduledJobs jobs, AfterEntry after) {
  scheduler_tick(m, console_channel, clock_channel, jobs, after);
  return read_or_fault(m, network_channel, kZeroLengthAt, 0) == 1 ? 1 : 0;
}

namespace {

constexpr string_view kProxyWarning =
    "posture: this service declares a proxy trusting `X-Forwarded-For` and the first request did not "
    "carry one, so the client is its socket (127.0.0.1) -- which every caller shares. Either the proxy "
    "in front is not setting that header, or something else is reaching this port.\n";
constexpr string_view kSharedClient =
    "posture: the client address is 127.0.0.1, which EVERY caller of this host shares, so one client "
    "cannot be told from another";
constexpr string_view kSharedNoLimit =
    " -- and no limit is declared, so there is no flood protection at this layer.\n";
// perIp limits the shared client after all: saying it is skipped would be false.
constexpr string_view kSharedPerIp =
    " -- the per-client rate limit is applied to it as one bucket shared by everything that connects, "
    "as `perIp` declares.\n";
constexpr string_view kSharedSkipped =
    " -- the per-client rate limit is SKIPPED rather than applied, because one bucket keyed here would "
    "be one bucket for the whole site. Declare `behindProxy` if something in front sets "
    "`X-Forwarded-For`, or `perIp` for a limit deliberately shared by everything that connects.\n";

// The posture line for the first request's client.
void posture_line(const Memory& m, AreaText& text, bool forwarded, bool loopback) {
  const bool rate_limited = manifest_get(m, kManifestRateLimitDeclared) != 0;
  if (loopback) {
    text.text(kSharedClient);
    if (!rate_limited)
      text.text(kSharedNoLimit);
    else
      text.text(manifest_get(m, kManifestPerIp) != 0 ? kSharedPerIp : kSharedSkipped);
    return;
  }
  text.text("posture: the client address names one client");
  text.text(forwarded ? " (forwarded by the declared proxy)" : " (the socket's own peer)");
  text.text(rate_limited ? " -- the per-client rate limit is live.\n" : " -- no per-client rate limit is declared.\n");
}

}  // namespace

void report_posture(const Memory& m, uint64_t console_channel, bool forwarded, bool loopback) {
  LoopState state(m);
  AreaText text(m, kWork.message);
  if (manifest_get(m, kManifestBehindProxy) != 0 && manifest_get(m, kManifestTrustForwardedFor) != 0 &&
      !forwarded && state.get(LoopWord::kProxyWarningPrinted) == 0) {
    state.set(LoopWord::kProxyWarningPrinted, 1);
    text.text(kProxyWarning);
  }
  if (state.get(LoopWord::kPostureLinePrinted) == 0) {
    state.set(LoopWord::kPostureLinePrinted, 1);
    posture_line(m, text, forwarded, loopback);
  }
  // Serving goes on when the console cannot take the text.
  if (text.length() != 0) console_write_span(m, console_channel, text.start(), text.length());
}

uint64_t try_serve_static(const Memory& m, uint64_t network_channel, uint64_t request_length) {
  if (handle_static_request(m, network_channel, kChannelStatic, request_length) != 1) return 0;
  network_close(m, network_channel);
  return 1;
}

uint64_t drain_connection_input(const Memory& m, uint64_t network_channel) {
  const int64_t start = read_clock(m, kChannelClock);
  // The bound holds for the read in progress too: the host ends it there.
  const int64_t end = drain_end(start, read_receive_deadline(m));
  set_receive_deadline(m, end);
  uint64_t total = 0;
  // The most any read wrote: what is cleared once the drain ends, so that
  // nothing of the refused request stays.
  uint64_t reached = 0;
  for (;;) {
    const uint64_t n = static_cast<uint64_t>(
        read_or_fault(m, network_channel, kWork.drain_scratch.offset, kWork.drain_scratch.size));
    if (n == 0) break;
    reached = n > reached ? n : reached;
    total += n;
    if (total >= kDrainMaxBytes) break;
    if (read_clock(m, kChannelClock) > end) break;
  }
  if (reached > kWork.drain_scratch.size) raise_fault(FaultCode::kBounds);
  m.fill(kWork.drain_scratch.offset, reached, 0);
  return total;
}

int64_t drain_end(int64_t start, int64_t deadline) {
  const int64_t end = deadline > start + kDrainGraceTicks ? deadline : start + kDrainGraceTicks;
  return end < start + kDrainMaxTicks ? end : start + kDrainMaxTicks;
}

}  // namespace vh
