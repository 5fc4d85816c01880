// The built-in image: the first bytes of the working memory as the program
// starts, with the service manifest and the security-header block in place.
#include <array>
#include <string_view>

#include "host/api/host_api.hpp"
#include "host/api/memory_map.hpp"
#include "host/api/store_records.hpp"
#include "service/grant_digest.hpp"
#include "service/layout.hpp"
#include "service/loop/manifest.hpp"

namespace vh {
namespace {

using namespace service_layout;

using Image = std::array<uint8_t, kBuiltInImageSize>;

constexpr std::string_view kSecurityHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: frame-ancestors 'self'\r\n"
    "Referrer-Policy: strict-origin-when-cross-origin\r\n"
    "Strict-Transport-Security: max-age=31536000\r\n";
static_assert(kSecurityHeaders.size() == 177);
static_assert(kSecurityHeaders.size() <= kRegions.security_headers.size);

// The grant file beside the program, checked first at every start against the
// digest the build computed from the grant file it shipped.
constexpr std::string_view kGrantFileName = "Varnholt.grants.json";
static_assert(8 + round_up8(kGrantFileName.size()) <= kConstants.grant_name_record.size);
// The check reads the file whole into its reply buffer, after the reply's two
// words; a file that does not fit there is taken for another file.
static_assert(kStoreReplyHeadBytes + round_up8(kGrantFileBytes) <= kGrantScratch.reply.size,
              "the grant file is too large for the grant check's reply buffer");

constexpr void put_word(Image& image, ManifestWord w, int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i)
    image[manifest_word(w) + i] = static_cast<uint8_t>(u >> (8 * i));
}

constexpr Image make_image() {
  Image image{};
  put_word(image, kManifestMaxBodyBytes, static_cast<int64_t>(memory_map::kMaxBodyBytes));
  put_word(image, kManifestMaxConnections, 0);
  put_word(image, kManifestRateLimitDeclared, 1);
  put_word(image, kManifestPerIp, 0);
  put_word(image, kManifestRateRequests, 300);
  put_word(image, kManifestRateWindowSeconds, 10);
  put_word(image, kManifestRateBurst, 300);
  put_word(image, kManifestBehindProxy, 0);
  put_word(image, kManifestTrustForwardedFor, 0);
  put_word(image, kManifestSecurityHeadersLength, static_cast<int64_t>(kSecurityHeaders.size()));
  put_word(image, kManifestSmallMemoryTop, 65'472);
  put_word(image, kManifestListenPort, 0);
  // The network channel carries TLS records.
  put_word(image, kManifestTls, 1);
  put_word(image, kManifestLargeRequestBuffer,
           static_cast<int64_t>(kRegions.large_request_buffer.offset));
  put_word(image, kManifestAppConstantsStart,
           static_cast<int64_t>(kRegions.application_area.offset));
  put_word(image, kManifestCurrentRequestBuffer, 0);
  const uint64_t name_record = kConstants.grant_name_record.offset;
  for (int i = 0; i < 8; ++i)
    image[name_record + i] = static_cast<uint8_t>(kGrantFileName.size() >> (8 * i));
  for (size_t i = 0; i < kGrantFileName.size(); ++i)
    image[name_record + 8 + i] = static_cast<uint8_t>(kGrantFileName[i]);
  for (size_t i = 0; i < kGrantFileDigest.size(); ++i)
    image[kConstants.grant_digest.offset + i] = kGrantFileDigest[i];
  for (size_t i = 0; i < kSecurityHeaders.size(); ++i)
    image[kRegions.security_headers.offset + i] = static_cast<uint8_t>(kSecurityHeaders[i]);
  return image;
}

constexpr Image kImage = make_image();

}  // namespace

const uint8_t* application_image() { return kImage.data(); }

}  // namespace vh
