#include "core/mime.hpp"

#include <array>
#include <string_view>

#include "core/bytes.hpp"

namespace vh {

namespace {

struct ContentTypeEntry {
  std::string_view extension;  // lower case
  std::string_view media_type;
};

constexpr std::array<ContentTypeEntry, 31> kContentTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"xml", "application/xml"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"csv", "text/csv"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"avif", "image/avif"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"wasm", "application/wasm"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
}};

constexpr std::string_view kDefaultContentType = "application/octet-stream";

constexpr bool longest_type_fits() {
  if (kDefaultContentType.size() > kContentTypeMaxLength) return false;
  for (const ContentTypeEntry& e : kContentTypes)
    if (e.media_type.size() > kContentTypeMaxLength ||
        e.extension.size() > kContentTypeMaxExtension)
      return false;
  return true;
}
static_assert(longest_type_fits());

// The table's media type for the path's extension, or an empty view.
std::string_view lookup(const uint8_t* p, uint64_t len) {
  uint64_t base = 0;
  for (uint64_t i = 0; i < len; ++i)
    if (p[i] == '/' || p[i] == '\\') base = i + 1;
  uint64_t dot = len;
  for (uint64_t i = len; i > base; --i) {
    if (p[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  // No dot, or only a leading one (".htaccess"): no extension.
  if (dot == len || dot == base) return {};
  uint64_t ext_len = len - dot - 1;
  if (ext_len == 0 || ext_len > kContentTypeMaxExtension) return {};
  char ext[kContentTypeMaxExtension];
  for (uint64_t i = 0; i < ext_len; ++i) ext[i] = static_cast<char>(ascii_to_lower(p[dot + 1 + i]));
  std::string_view wanted(ext, ext_len);
  for (const ContentTypeEntry& e : kContentTypes)
    if (e.extension == wanted) return e.media_type;
  return {};
}

}  // namespace

uint64_t content_type_for_path(const Memory& m, uint64_t path, uint64_t path_len,
                               uint64_t output, uint64_t known_out) {
  std::string_view type = lookup(m.bytes(path, path_len), path_len);
  uint8_t known = type.empty() ? 0 : 1;
  if (type.empty()) type = kDefaultContentType;
  m.copy_in(output, type.data(), type.size());
  m.store_u8(known_out, known);
  return type.size();
}

}  // namespace vh
