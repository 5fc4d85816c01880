#include "service/host_loop.hpp"
#include "service/log_service.hpp"

#include <string_view>

#include "host/api/memory_map.hpp"
#include "service/column_crypto_hooks.hpp"
#include "service/db_key.hpp"
#include "service/grant_check.hpp"
#include "service/host_state.hpp"
#include "service/intake.hpp"
#include "service/manifest.hpp"
#include "service/rate_limit.hpp"
#include "service/static_files.hpp"
#include "service/scheduler.hpp"
#include "service/text.hpp"

namespace vh {
namespace {

using namespace memory_map;
using std::string_view;

constexpr int64_t kStatusTooManyRequests = 429;
constexpr int64_t kTicksPerMillisecond = 10'000;
constexpr uint64_t kDrainMaxBytes = 67'108'864;   // 64 MiB
constexpr int64_t kDrainMaxTicks = 50'000'000;    // 5 seconds
// The drain lasts while the connection's own deadline runs, and at least this
// long after the refusal, so a client whose time ran out can still read it.
constexpr int64_t kDrainGraceTicks = 2'500'000;  // 250 ms
// Every zero-length network call still names a valid place.
constexpr uint64_t kZeroLengthAt = kReceiveBuffer.offset;

constexpr string_view kTlsRefusal =
    "Varnholt could not set up TLS for its HTTPS address, so it did not start.\n";

void network_close(const Memory& m, uint64_t network_channel) {
  if (m.host_write(network_channel, kZeroLengthAt, 0) < 0) raise_fault(FaultCode::kChannelFailed);
}

void print_address_line(const Memory& m, uint64_t console_channel) {
  int64_t port = manifest_get(m, kManifestListenPort);
  if (port < 1) return;
  uint64_t c = put_text(m, kMessageArea.offset,
                        manifest_get(m, kManifestTls) != 0 ? "https://127.0.0.1:" : "http://127.0.0.1:");
  c = put_decimal(m, c, static_cast<uint64_t>(port));
  c = put_text(m, c, "\n");
  startup_console_write(m, console_channel, kMessageArea.offset, c - kMessageArea.offset);
}

void send_rate_refusal(const Memory& m, uint64_t network_channel, int64_t wait) {
  uint64_t c = put_text(m, kMessageArea.offset,
                        "Refused: too many requests from this client. Retry in ");
  c = put_signed_decimal(m, c, wait);
  c = put_text(m, c, " second(s).\r\n");
  uint64_t h = put_text(m, kHostLineArea.offset, "Retry-After: ");
  h = put_signed_decimal(m, h, wait);
  h = put_text(m, h, "\r\n");
  send_text_response(m, network_channel, kStatusTooManyRequests, kMessageArea.offset,
                     c - kMessageArea.offset, kHostLineArea.offset, h - kHostLineArea.offset);
}

}  // namespace

int64_t service_start(const Memory& m, RequestEntry entry, ScheduledJobs jobs) {
  if (int64_t r = start_up_steps(m); r != 0) return r;
  return run_service_host(m, entry, kChannelConsoleOut, kChannelNetwork, kChannelClock, jobs);
}

int64_t start_up_steps(const Memory& m) {
  // A step that refuses ends the start with its own code, whether or not its
  // sentence reached the console; a step that passed but could not write its
  // lines ends it as a lost console.
  auto or_console_lost = [&](int64_t r) {
    return r != 0 ? r : console_lost(m) ? kExitConsoleLost : 0;
  };
  const int64_t grants = check_grants_at_startup(m, kChannelConsoleOut, kChannelOwnFolder);
  if (int64_t r = or_console_lost(grants); r != 0) return r;
  // The database's first use: the host opens the file and runs the schema
  // script, or ends the process with its own message.
  read_or_fault(m, kChannelDatabaseRead, HostState(m).address(HostStateWord::kProbeWord), 8);
  init_column_crypto_map(m);
  if (int64_t r = check_database_key(m, kChannelConsoleOut); r != 0) return r;
  // A log key that cannot chain the log ends the start before the listener exists.
  const int64_t log_key = log_key_check(m, kChannelConsoleOut, kChannelLogKey);
  if (int64_t r = or_console_lost(log_key); r != 0) return r;
  if (int64_t r = scheduler_init(m); r != 0) return r;
  // Without TLS the listener would only ever see handshakes it cannot answer.
  if (static_cast<uint64_t>(m.load_u64(kTlsStateWord)) == kTlsStateFailed) {
    uint64_t end = put_text(m, kMessageArea.offset, kTlsRefusal);
    startup_console_write(m, kChannelConsoleOut, kMessageArea.offset, end - kMessageArea.offset);
    return kExitTlsNotReady;
  }
  return 0;
}

int64_t run_service_host(const Memory& m, RequestEntry entry, uint64_t console_channel,
                         uint64_t network_channel, uint64_t clock_channel, ScheduledJobs jobs) {
  HostState state(m);
  network_close(m, network_channel);  // the first network call creates the listener
  // The address line is the start's last: without it nobody finds the service.
  print_address_line(m, console_channel);
  if (console_lost(m)) return kExitConsoleLost;
  state.set(HostStateWord::kConnectionCount, 0);
  for (;;) {
    if (idle_tick_and_poll(m, console_channel, clock_channel, network_channel, jobs) == 1) {
      int64_t intake = read_request(m, network_channel);
      if (intake == kIntakeNothingReceived) {
        network_close(m, network_channel);
      } else if (intake != kIntakeComplete) {
        uint64_t length = static_cast<uint64_t>(state.get(HostStateWord::kRefusalTextLength));
        uint64_t end = put_text(m, kMessageArea.offset + length, "\r\n");
        state.set(HostStateWord::kDrainFlag, 1);
        send_text_response(m, network_channel, intake, kMessageArea.offset,
                           end - kMessageArea.offset, 0, 0);
      } else {
        const uint64_t length = static_cast<uint64_t>(state.get(HostStateWord::kRequestLength));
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
          serve_request(m, entry, network_channel, length);
      }
      int64_t count = state.get(HostStateWord::kConnectionCount) + 1;
      state.set(HostStateWord::kConnectionCount, count);
      int64_t cap = manifest_get(m, kManifestMaxConnections);
      if (cap != 0 && count >= cap) return count;
    }
  }
}

uint64_t idle_tick_and_poll(const Memory& m, uint64_t console_channel, uint64_t clock_channel,
                            uint64_t network_channel, ScheduledJobs jobs) {
  scheduler_tick(m, console_channel, clock_channel, jobs);
  return read_or_fault(m, network_channel, kZeroLengthAt, 0) == 1 ? 1 : 0;
}

void report_posture(const Memory& m, uint64_t console_channel, bool forwarded, bool loopback) {
  HostState state(m);
  const bool rate_limited = manifest_get(m, kManifestRateLimitDeclared) != 0;
  uint64_t c = kMessageArea.offset;
  if (manifest_get(m, kManifestBehindProxy) != 0 && manifest_get(m, kManifestTrustForwardedFor) != 0 &&
      !forwarded && state.get(HostStateWord::kProxyWarningPrinted) == 0) {
    state.set(HostStateWord::kProxyWarningPrinted, 1);
    c = put_text(m, c,
                 "posture: this service declares a proxy trusting `X-Forwarded-For` and the first "
                 "request did not carry one, so the client is its socket (127.0.0.1) -- which every "
                 "caller shares. Either the proxy in front is not setting that header, or something "
                 "else is reaching this port.\n");
  }
  if (state.get(HostStateWord::kPostureLinePrinted) == 0) {
    state.set(HostStateWord::kPostureLinePrinted, 1);
    if (loopback) {
      c = put_text(m, c,
                   "posture: the client address is 127.0.0.1, which EVERY caller of this host "
                   "shares, so one client cannot be told from another");
      if (!rate_limited)
        c = put_text(m, c,
                     " -- and no limit is declared, so there is no flood protection at this "
                     "layer.\n");
      else if (manifest_get(m, kManifestPerIp) != 0)
        // perIp limits the shared client after all: saying it is skipped would be false.
        c = put_text(m, c,
                     " -- the per-client rate limit is applied to it as one bucket shared by "
                     "everything that connects, as `perIp` declares.\n");
      else
        c = put_text(m, c,
                     " -- the per-client rate limit is SKIPPED rather than applied, because one "
                     "bucket keyed here would be one bucket for the whole site. Declare "
                     "`behindProxy` if something in front sets `X-Forwarded-For`, or `perIp` "
                     "for a limit deliberately shared by everything that connects.\n");
    } else {
      c = put_text(m, c, "posture: the client address names one client");
      c = put_text(m, c, forwarded ? " (forwarded by the declared proxy)" : " (the socket's own peer)");
      c = put_text(m, c, rate_limited ? " -- the per-client rate limit is live.\n"
                                      : " -- no per-client rate limit is declared.\n");
    }
  }
  // Serving goes on when the console cannot take the text.
  if (c != kMessageArea.offset)
    console_write_span(m, console_channel, kMessageArea.offset, c - kMessageArea.offset);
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
  for (;;) {
    int64_t n = read_or_fault(m, network_channel, kDrainScratch.offset, kDrainScratch.size);
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total >= kDrainMaxBytes) break;
    if (read_clock(m, kChannelClock) > end) break;
  }
  return total;
}

int64_t drain_end(int64_t start, int64_t deadline) {
  const int64_t end = deadline > start + kDrainGraceTicks ? deadline : start + kDrainGraceTicks;
  return end < start + kDrainMaxTicks ? end : start + kDrainMaxTicks;
}

}  // namespace vh
