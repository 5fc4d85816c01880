/*
 * Checks content_type_for_path over a table of paths and the types the code must give them. The
 * table expects matching on the extension of the last path component, case-insensitive, with slash
 * or backslash as separators, and application/octet-stream with the known flag 0 for anything not
 * recognised. Each case copies the path in, presets the flag byte, and compares the returned
 * length of text at kOut.
 */
#include "core/mime.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

TEST(ContentType, TableOfPathsAndTypes) {
  struct Case {
    std::string path;
    std::string type;
    uint8_t known;
  } cases[] = {
      {"index.html", "text/html", 1},
      {"INDEX.HTML", "text/html", 1},
      {"index.Html", "text/html", 1},
      {"page.htm", "text/html", 1},
      {"archive.tar.gz", "application/gzip", 1},
      {"app.mjs", "text/javascript", 1},
      {"photo.jpg", "image/jpeg", 1},
      {"photo.jpeg", "image/jpeg", 1},
      {"favicon.ico", "image/vnd.microsoft.icon", 1},
      {"font.woff", "font/woff", 1},
      {"font.woff2", "font/woff2", 1},
      {"clip.wav", "audio/wav", 1},
      {"C:\\site\\logo.PNG", "image/png", 1},
      {"a/b\\c.css", "text/css", 1},
      {"a\\b/c.svg", "image/svg+xml", 1},
      {"..x.txt", "text/plain", 1},
      {".htaccess", "application/octet-stream", 0},
      {"dir/.hidden", "application/octet-stream", 0},
      {"notes.", "application/octet-stream", 0},
      {"old.d/readme", "application/octet-stream", 0},
      {"file.abcdefghi", "application/octet-stream", 0},
      {"file.exe", "application/octet-stream", 0},
      {"README", "application/octet-stream", 0},
      {"", "application/octet-stream", 0},
      {"html", "application/octet-stream", 0},
  };
  TestMemory t(4096);
  const Memory& m = t.mem();
  const uint64_t kPath = 0, kOut = 1024, kKnown = 2048;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The path area is not cleared between cases, so bytes of a longer earlier path lie past the
    // given length and must be ignored.
    std::memcpy(t.raw(kPath), c.path.data(), c.path.size());
    // 7 is neither 0 nor 1, so the flag check fails unless the call writes the flag for known and
    // unknown paths alike.
    m.store_u8(kKnown, 7);
    uint64_t n = content_type_for_path(m, kPath, c.path.size(), kOut, kKnown);
    EXPECT_LE(n, kContentTypeMaxLength);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.raw(kOut)), n), c.type);
    EXPECT_EQ(m.load_u8(kKnown), c.known);
  }
}

}  // namespace
}  // namespace vh
