// The service's declared settings: sixteen signed little-endian words in the
// built-in image, read by the service host and (one word) written by the host.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "host/api/memory_map.hpp"

namespace vh {

enum ManifestWord : uint64_t {
  kManifestMaxBodyBytes = 0,
  kManifestMaxConnections = 1,
  kManifestRateLimitDeclared = 2,
  kManifestPerIp = 3,
  kManifestRateRequests = 4,
  kManifestRateWindowSeconds = 5,
  kManifestRateBurst = 6,
  kManifestBehindProxy = 7,
  kManifestTrustForwardedFor = 8,
  kManifestSecurityHeadersLength = 9,
  kManifestSmallMemoryTop = 10,
  kManifestListenPort = 11,
  kManifestTls = 12,
  kManifestLargeRequestBuffer = 13,
  kManifestAppConstantsStart = 14,
  kManifestCurrentRequestBuffer = 15,
};

inline int64_t manifest_get(const Memory& m, ManifestWord w) {
  return m.load_i64(memory_map::manifest_word(w));
}
inline void manifest_set(const Memory& m, ManifestWord w, int64_t v) {
  m.store_i64(memory_map::manifest_word(w), v);
}

}  // namespace vh
