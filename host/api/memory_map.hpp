// The working memory's top-level regions and the host's own words in it.
//
// Every region belongs to one layer, which lays out its own places inside it
// (service/layout.hpp, service/contract/places.hpp, web/layout.hpp). The host
// itself touches only its two words in the manifest area.
#pragma once

#include <cstdint>

#include "host/api/host_api.hpp"
#include "host/api/layout.hpp"

namespace vh::memory_map {

// The largest request body the service accepts (its manifest's maximum body):
// 30 MiB for an upload and 64 KiB for the rest of its form.
inline constexpr uint64_t kMaxBodyBytes = 31'522'816;
// The receive buffer holds any request head; the large-request buffer a head
// of that size and the largest body.
inline constexpr uint64_t kReceiveBufferBytes = 16'384;
inline constexpr uint64_t kTopGuardBytes = 4'096;
// The service's area starts here and runs to the top guard.
inline constexpr uint64_t kServiceAreaAt = 68'009'984;
// The log service's file buffer and store areas: too large for the service's
// work area, so given a region of their own just below the service area.
inline constexpr uint64_t kLogFileBlockBytes = 614'400;

struct Regions {
  Layout layout{Region{0, kGuestMemorySize}};
  // Zeroed before every request and every scheduled job: the RequestExchange
  // and an ordinary request's bytes (service/contract/exchange.hpp).
  Region low_area = layout.take(65'536);
  // The service's declared settings: sixteen words, then zero but for the
  // host's TLS state word.
  Region manifest_area = layout.take(256);
  // The four security header lines sent with every response.
  Region security_headers = layout.take(256);
  // The rest of the built-in image: the service's own constants.
  Region service_constants = layout.take_until(kBuiltInImageSize);
  // Every request starts here.
  Region receive_buffer = layout.take_at(131'072, kReceiveBufferBytes);
  // The service's fixed working buffers.
  Region work_area = layout.take_until(1'048'576);
  // A request larger than the receive buffer is gathered here; also where an
  // ordinary request's answer span starts.
  Region large_request_buffer = layout.take(kReceiveBufferBytes + kMaxBodyBytes);
  // The application's constants and state: no answer span reaches here.
  Region application_area = layout.take_at(33'554'432, kServiceAreaAt - kLogFileBlockBytes - 33'554'432);
  Region log_file_block = layout.take(kLogFileBlockBytes);
  // The service's bridge, crypto and database areas.
  Region service_area = layout.take_until(kGuestMemorySize - kTopGuardBytes);
  // Never used.
  Region top_guard = layout.take_rest();
};
inline constexpr Regions kRegions{};

// The host's two words. The host writes the listening TCP port into the
// manifest's word 11 (0 none tried yet, -1 the listener failed). In the zero
// fill after the manifest's sixteen words it writes the TLS state before the
// application runs: 0 no TLS set-up ran, 1 TLS ready, 2 TLS set-up failed.
inline constexpr uint64_t kManifestWords = 16;
inline constexpr uint64_t kListenPortWord = kRegions.manifest_area.offset + 8 * 11;
inline constexpr uint64_t kTlsStateWord = kRegions.manifest_area.offset + 8 * kManifestWords;
inline constexpr uint64_t kTlsStateNone = 0;
inline constexpr uint64_t kTlsStateReady = 1;
inline constexpr uint64_t kTlsStateFailed = 2;

// The addresses that the service, the application and the host rely on.
static_assert(kRegions.manifest_area.offset == 65'536);
static_assert(kRegions.security_headers.offset == 65'792);
static_assert(kListenPortWord == 65'624);
static_assert(kTlsStateWord + 8 <= kRegions.manifest_area.end());
static_assert(kRegions.service_constants.end() == kBuiltInImageSize);
static_assert(kRegions.large_request_buffer.offset == 1'048'576 &&
              kRegions.large_request_buffer.end() == 32'587'776);
static_assert(kRegions.service_area.offset == 68'009'984);
static_assert(kRegions.top_guard.size == kTopGuardBytes);

}  // namespace vh::memory_map
