// Start-up and the main loop through a scripted host: the order of the
// start-up steps, the TLS refusal, the address line, the posture report and
// the connection cap.
#include "service/loop/main_loop.hpp"

#include <gtest/gtest.h>

#include <string>

#include "host/api/memory_map.hpp"
#include "service/layout.hpp"
#include "service/loop/loop_state.hpp"
#include "service/loop/manifest.hpp"
#include "service/scripted_host.hpp"

namespace vh {
namespace {

using namespace service_layout;

using test::parse_response;
using test::ScriptedMemory;

int64_t empty_answer(const Memory&) { return 0; }

constexpr char kRequest[] = "GET / HTTP/1.1\r\n\r\n";
constexpr char kPostureLoopback[] =
    "posture: the client address is 127.0.0.1, which EVERY caller of this host shares, so one "
    "client cannot be told from another -- the per-client rate limit is SKIPPED rather than "
    "applied, because one bucket keyed here would be one bucket for the whole site. Declare "
    "`behindProxy` if something in front sets `X-Forwarded-For`, or `perIp` for a limit "
    "deliberately shared by everything that connects.\n";

TEST(ServiceStart, AFailedTlsSetUpEndsTheStartWithCodeSixBeforeAnyListener) {
  ScriptedMemory sm;
  sm.mem().store_u64(memory_map::kTlsStateWord, memory_map::kTlsStateFailed);
  sm.connect({kRequest});
  EXPECT_EQ(service_start(sm.mem(), &empty_answer), kExitTlsNotReady);
  EXPECT_EQ(sm.host().network_calls, 0);
  // The grant report, then the refusal as the one line after it.
  EXPECT_EQ(sm.host().console,
            std::string(test::kScriptedGrantReport) +
            "Varnholt could not set up TLS for its HTTPS address, so it did not start.\n");
}

TEST(ServiceStart, AConsoleThatCannotBeWrittenEndsTheStartButNotTheServing) {
  // The scripted grant report takes four writes, the address line one more.
  struct Case {
    const char* what;
    int writes;            // the console refuses every write after these
    bool grant_file;       // present
    int64_t exit_code;
    int database_reads;    // the probe opens the database
    int network_calls;     // -1: any
  } cases[] = {
      {"no console at all", 0, true, kExitConsoleLost, 0, 0},
      {"a grant refusal keeps its own code", 0, false, 3, 0, 0},
      {"the console goes during the grant report", 2, true, kExitConsoleLost, 0, 0},
      {"the address line cannot be shown", 4, true, kExitConsoleLost, 1, 1},
      {"once serving, the posture line is lost", 5, true, 1, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMemory sm;
    sm.host().console_writes_left = c.writes;
    sm.host().grant_file_present = c.grant_file;
    sm.set_manifest(kManifestMaxConnections, 1);
    sm.connect({kRequest});
    EXPECT_EQ(service_start(sm.mem(), &empty_answer), c.exit_code);
    EXPECT_EQ(sm.host().database_reads, c.database_reads);
    if (c.network_calls >= 0) {
      EXPECT_EQ(sm.host().network_calls, c.network_calls);
    }
    if (c.exit_code == 1) {
      EXPECT_EQ(parse_response(sm.host().done.at(0).written).status_line, "HTTP/1.1 200 OK");
    }
  }
}

TEST(ServiceStart, AFailedDatabaseProbeIsAFailedChannelCall) {
  ScriptedMemory sm;
  sm.host().database_answer = -1;
  EXPECT_EQ(test::fault_of([&] { service_start(sm.mem(), &empty_answer); }),
            static_cast<int>(FaultCode::kChannelFailed));
  EXPECT_EQ(sm.host().network_calls, 0);
}

TEST(ServiceStart, AMissingOrMalformedDatabaseKeyEndsTheStartWithCodeOneBeforeAnyListener) {
  for (const char* key : {"", "not a key"}) {
    ScriptedMemory sm;
    sm.host().database_key = key;
    sm.connect({kRequest});
    EXPECT_EQ(service_start(sm.mem(), &empty_answer), 1);
    EXPECT_EQ(sm.host().network_calls, 0);
    EXPECT_EQ(sm.host().console,
              std::string(test::kScriptedGrantReport) +
              "This program's database key, the environment variable VARNHOLT_DB_KEY, is not set or is not 64 "
              "hex digits or base64 of 32 bytes, so it did not start.\r\n");
    // Neither the key text nor a decoded key is left in the crypto window.
    for (uint64_t i = 0; i < kTrustedArea.crypto_window.size; ++i)
      ASSERT_EQ(sm.raw(kTrustedArea.crypto_window.offset)[i], 0) << i;
  }
}

TEST(ServiceStart, ReadyOrUnreportedTlsStartsTheLoop) {
  for (uint64_t tls : {memory_map::kTlsStateNone, memory_map::kTlsStateReady}) {
    ScriptedMemory sm;
    sm.mem().store_u64(memory_map::kTlsStateWord, tls);
    sm.set_manifest(kManifestMaxConnections, 2);
    sm.connect({kRequest});
    sm.connect({});
    EXPECT_EQ(service_start(sm.mem(), &empty_answer), 2);
    EXPECT_EQ(sm.host().done.size(), 2u);
  }
}

TEST(MainLoop, AddressLineThenPostureOnceAtTheFirstAcceptedRequest) {
  ScriptedMemory sm;
  sm.set_manifest(kManifestTls, 1);
  sm.set_manifest(kManifestMaxConnections, 4);
  sm.connect({"GET / HTTP/1.1\r\n"});  // refused: prints nothing
  sm.connect({kRequest});
  sm.connect({kRequest});
  sm.connect({});
  EXPECT_EQ(run_service_host(sm.mem(), &empty_answer, kChannelConsoleOut, kChannelNetwork,
                             kChannelClock),
            4);
  EXPECT_EQ(sm.host().console, std::string("https://127.0.0.1:5185\n") + kPostureLoopback);
  EXPECT_EQ(parse_response(sm.host().done[1].written).status_line, "HTTP/1.1 200 OK");
}

TEST(MainLoop, NoAddressLineWithoutAPort) {
  ScriptedMemory sm;
  sm.host().port = -1;
  sm.set_manifest(kManifestMaxConnections, 1);
  sm.connect({});
  EXPECT_EQ(run_service_host(sm.mem(), &empty_answer, kChannelConsoleOut, kChannelNetwork,
                             kChannelClock),
            1);
  EXPECT_EQ(sm.host().console, "");
}

TEST(MainLoop, ProxyWarningAndPostureShareOneWrite) {
  ScriptedMemory sm;
  sm.set_manifest(kManifestBehindProxy, 1);
  sm.set_manifest(kManifestTrustForwardedFor, 1);
  sm.set_manifest(kManifestRateLimitDeclared, 0);
  sm.set_manifest(kManifestMaxConnections, 2);
  sm.connect({kRequest});
  sm.connect({kRequest});
  run_service_host(sm.mem(), &empty_answer, kChannelConsoleOut, kChannelNetwork, kChannelClock);
  const std::string& console = sm.host().console;
  EXPECT_EQ(console.substr(console.find('\n') + 1),
            "posture: this service declares a proxy trusting `X-Forwarded-For` and the first "
            "request did not carry one, so the client is its socket (127.0.0.1) -- which every "
            "caller shares. Either the proxy in front is not setting that header, or something "
            "else is reaching this port.\n"
            "posture: the client address is 127.0.0.1, which EVERY caller of this host shares, so "
            "one client cannot be told from another -- and no limit is declared, so there is no "
            "flood protection at this layer.\n");
}

TEST(MainLoop, ARefusedAddressLineEndsTheLoopAsALostConsoleBeforeAnyPoll) {
  ScriptedMemory sm;
  sm.connect({kRequest});
  // The scripted host refuses every channel it does not know.
  EXPECT_EQ(run_service_host(sm.mem(), &empty_answer, 99, kChannelNetwork, kChannelClock),
            kExitConsoleLost);
  EXPECT_EQ(sm.host().network_calls, 1);  // the listener, and no poll
  EXPECT_TRUE(sm.host().done.empty());
}

}  // namespace
}  // namespace vh
