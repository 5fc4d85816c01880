// The service's declared settings: sixteen signed little-endian words in the
// built-in image, read by the service and (one word) written by the host.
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
static_assert(kManifestCurrentRequestBuffer + 1 == memory_map::kManifestWords);

// The place of a manifest word; the host writes the listening port into its own.
constexpr uint64_t manifest_word(uint64_t index) {
  return memory_map::kRegions.manifest_area.offset + 8 * index;
}
static_assert(manifest_word(kManifestListenPort) == memory_map::kListenPortWord);

inline int64_t manifest_get(const Memory& m, ManifestWord w) {
  return m.load_i64(manifest_word(w));
}
// The top of the small working area, which the manifest may leave 0.
inline constexpr int64_t kDefaultSmallMemoryTop = 32'768;
inline int64_t manifest_small_memory_top(const Memory& m) {
  int64_t top = manifest_get(m, kManifestSmallMemoryTop);
  return top != 0 ? top : kDefaultSmallMemoryTop;
}
inline void manifest_set(const Memory& m, ManifestWord w, int64_t v) {
  m.store_i64(manifest_word(w), v);
}

}  // namespace vh
