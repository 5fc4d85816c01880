// The multipart reader's cases as tables: the boundary of a Content-Type
// value, a part found by name in a body (its value and file name), and a
// record id read strictly.
#include "web/multipart.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;
using web::Bytes;

// One mebibyte (1,048,576 bytes) of test memory, enough for every body in the tables below once it
// is placed at kTextAt.
constexpr uint64_t kMemory = 1 << 20;
// Bodies and Content-Type values go at offset 64 so the bytes before it stay free; find() writes
// the three-byte boundary "BND" at offset 0, which never reaches 64.
constexpr uint64_t kTextAt = 64;

// Copies a span the reader returned out of the test memory into a std::string, so the result
// survives the memory, which each helper destroys on return.
std::string text_of(const TestMemory& t, Bytes b) {
  return std::string(reinterpret_cast<const char*>(t.raw(b.address)), b.length);
}

// The boundary the reader finds in a Content-Type value; nullopt for none.
std::optional<std::string> boundary_of(const std::string& content_type) {
  // Each call gets fresh memory, so no case can see bytes left by another.
  TestMemory t(kMemory);
  std::memcpy(t.raw(kTextAt), content_type.data(), content_type.size());
  const Bytes b = web::multipart_boundary_in(t.mem(), {kTextAt, content_type.size()});
  // A zero-length span is how the reader answers "no boundary", so a missing parameter and an
  // empty one such as "boundary=" both come out as nullopt.
  if (b.length == 0) return std::nullopt;
  return text_of(t, b);
}

// The value ends at ";" or a space ("abc def" gives "abc"), surrounding quotes are dropped, the
// name must be written "boundary" in lower case, and an empty value counts as none.
TEST(MultipartBoundary, IsTheParameterWrittenPlainlyOrQuotedUpToItsEnd) {
  const struct {
    const char* content_type;
    std::optional<std::string> boundary;
  } cases[] = {
      {"multipart/form-data; boundary=----WebKitFormBoundaryA1b2", "----WebKitFormBoundaryA1b2"},
      {"multipart/form-data; boundary=\"----WebKitFormBoundaryA1b2\"", "----WebKitFormBoundaryA1b2"},
      {"multipart/form-data; boundary=----WebKitFormBoundaryA1b2; charset=utf-8", "----WebKitFormBoundaryA1b2"},
      {"multipart/form-data; boundary=abc def", "abc"},
      {"multipart/form-data; Boundary=abc", std::nullopt},
      {"multipart/form-data; boundary=; x=1", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data", std::nullopt},
      {"text/plain; boundary=xyz", "xyz"},  // the media type is not checked
  };
  for (const auto& c : cases) {
    // Every case shares one EXPECT, so the trace names the Content-Type that failed.
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(boundary_of(c.content_type), c.boundary);
  }
}

// One part as a browser writes it: its delimiter line, its headers and its value.
std::string part(const std::string& disposition, const std::string& value, const std::string& more_headers = "") {
  // For example, part("name=\"a\"", "1") gives "--BND\r\nContent-Disposition: form-data;
  // name=\"a\"\r\n\r\n1\r\n"; the blank line closes the headers, and the final CR LF belongs to
  // the next delimiter, not to the value.
  return "--BND\r\nContent-Disposition: form-data; " + disposition + "\r\n" + more_headers + "\r\n" + value +
         "\r\n";
}
// Two dashes after the boundary close the body; the case "nothing after the last delimiter is
// read" relies on it.
const std::string kEnd = "--BND--\r\n";

// The expected value and file name are empty whenever found is false.
struct Found {
  bool found;
  std::string value;
  std::string file_name;
};

Found find(const std::string& body, const std::string& name) {
  TestMemory t(kMemory);
  const std::string boundary = "BND";
  // The boundary is passed as a span of the memory, not as a string, so it must be written there
  // before the call.
  std::memcpy(t.raw(0), boundary.data(), boundary.size());
  std::memcpy(t.raw(kTextAt), body.data(), body.size());
  const web::MultipartPart p = web::multipart_part_in(t.mem(), {kTextAt, body.size()}, {0, boundary.size()}, name);
  // Spans are read only when found is set, so a miss compares as two empty strings whatever the
  // reader left in them.
  return {p.found, p.found ? text_of(t, p.value) : "", p.found ? text_of(t, p.file_name) : ""};
}

TEST(MultipartPart, IsFoundByItsExactNameAndEndsOnlyAtADelimiter) {
  // Part "a" has no blank line after its header, so its headers run straight into the delimiter of
  // part "b"; the cases check that "a" is skipped while "b" is still found.
  const std::string kNoBlankLine = "--BND\r\nContent-Disposition: form-data; name=\"a\"\r\n" +
                                   part("name=\"b\"", "2") + kEnd;
  // The file's value holds its own CR LF, so the case for "file" shows that a value ends only at a
  // CR LF followed by a delimiter line, not at the first CR LF.
  const std::string form = part("name=\"account\"", "12") + part("name=\"csrf\"", "tok") +
                           part("name=\"label\"", "") +
                           part("name=\"file\"; filename=\"terms.pdf\"", "%PDF\r\nbytes",
                                "Content-Type: application/pdf\r\n") +
                           kEnd;
  const struct {
    const char* what;
    std::string body, name;
    Found expected;
  } cases[] = {
      {"the first part", form, "account", {true, "12", ""}},
      {"a part after others", form, "csrf", {true, "tok", ""}},
      {"an empty value", form, "label", {true, "", ""}},
      {"a file with its name", form, "file", {true, "%PDF\r\nbytes", "terms.pdf"}},
      {"no such part", form, "offer_id", {false, "", ""}},
      {"names compare with letter case", form, "File", {false, "", ""}},
      {"a name is whole, not a prefix", form, "acc", {false, "", ""}},
      // A value may hold the boundary text anywhere, even after CR LF "--",
      // unless a line of its own follows it.
      {"the boundary text inside a file",
       part("name=\"file\"; filename=\"b.bin\"", "a--BND b\r\n--BNDx\r\n--BND-x\r\nBND--\r\n") + kEnd, "file",
       {true, "a--BND b\r\n--BNDx\r\n--BND-x\r\nBND--\r\n", "b.bin"}},
      {"a delimiter line with white space before its end",
       "--BND \t\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--BND\t\r\n" + kEnd, "b",
       {true, "2", ""}},
      {"the first part name wins", part("name=\"a\"", "1") + part("name=\"a\"", "2") + kEnd, "a", {true, "1", ""}},
      {"a preamble before the first delimiter", "ignore me\r\n" + part("name=\"a\"", "1") + kEnd, "a",
       {true, "1", ""}},
      {"no last delimiter: the rest of the body", part("name=\"a\"", "1") + "--BND\r\n"
                                                  "Content-Disposition: form-data; name=\"b\"\r\n\r\nrest\r\n",
       "b", {true, "rest\r\n", ""}},
      {"nothing after the last delimiter is read", part("name=\"a\"", "1") + kEnd + part("name=\"b\"", "2"), "b",
       {false, "", ""}},
      {"the file name before the name", part("filename=\"x.pdf\"; name=\"file\"", "v") + kEnd, "file",
       {true, "v", "x.pdf"}},
      {"a file name that holds name=", part("name=\"file\"; filename=\"name=a\"", "v") + kEnd, "name=a",
       {false, "", ""}},
      {"an empty file name", part("name=\"file\"; filename=\"\"", "") + kEnd, "file", {true, "", ""}},
      {"a part without a blank line is skipped", kNoBlankLine, "a", {false, "", ""}},
      {"the next part after one without a blank line", kNoBlankLine, "b", {true, "2", ""}},
      {"a part without a name", part("filename=\"x\"", "v") + kEnd, "", {false, "", ""}},
      {"a name without its closing quote", part("name=\"file", "v") + kEnd, "file", {false, "", ""}},
      {"a header name in other letter case", "--BND\r\ncontent-DISPOSITION: form-data; name=\"a\"\r\n\r\n1\r\n" + kEnd,
       "a", {true, "1", ""}},
      {"a body without the boundary", "just text", "a", {false, "", ""}},
      {"an empty body", "", "a", {false, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Found f = find(c.body, c.name);
    EXPECT_EQ(f.found, c.expected.found);
    EXPECT_EQ(f.value, c.expected.value);
    EXPECT_EQ(f.file_name, c.expected.file_name);
  }
}

// A zero-length boundary span makes the lookup fail even though the body holds a well-formed part
// named "a".
TEST(MultipartPart, WithoutABoundaryNothingIsFound) {
  TestMemory t(kMemory);
  const std::string body = part("name=\"a\"", "1") + kEnd;
  std::memcpy(t.raw(kTextAt), body.data(), body.size());
  EXPECT_FALSE(web::multipart_part_in(t.mem(), {kTextAt, body.size()}, {0, 0}, "a").found);
}

// Only plain decimal digits up to INT64_MAX are an id, with leading zeros allowed; one past it, a
// sign, white space, a trailing CR LF or empty text all give 0.
TEST(RecordId, IsDigitsOnlyAndFitsASignedWord) {
  const struct {
    const char* text;
    int64_t id;
  } cases[] = {
      {"12", 12},
      {"0012", 12},
      {"9223372036854775807", 9'223'372'036'854'775'807},
      {"9223372036854775808", 0},
      {"18446744073709551617", 0},
      {"1x2", 0},
      {"-1", 0},
      {"+1", 0},
      {" 1", 0},
      {"1 ", 0},
      {"1\r\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The length comes from strlen, so the reader sees the text without its terminating NUL.
    EXPECT_EQ(web::parse_record_id(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.id);
  }
}

}  // namespace
}  // namespace vh
