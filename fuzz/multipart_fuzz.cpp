// The multipart form reader on arbitrary bytes. The first byte gives the
// boundary's length (1 to 16) and the second the wanted name's (0 to 7);
// then come the boundary, the name and the body. The body is read as it is,
// and is also wrapped as the value of a well-formed part, which must come
// back whole unless it holds a delimiter itself. The body is also read as a
// Content-Type value and as a record id.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "web/multipart.hpp"

namespace {

using vh::web::Bytes;

constexpr uint64_t kBoundaryAt = 0;
constexpr uint64_t kBodyAt = 64;
constexpr std::string_view kHead = "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\n\r\n";

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool has(const std::string& text, size_t at, std::string_view what) { return text.compare(at, what.size(), what) == 0; }

// Whether the text holds CR LF "--" boundary followed by "--", or by spaces
// and tabs and CR LF: a delimiter, which no client may put inside a value.
bool holds_delimiter(const std::string& text, const std::string& boundary) {
  const std::string delimiter = "\r\n--" + boundary;
  for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, at + 1)) {
    size_t after = at + delimiter.size();
    if (has(text, after, "--")) return true;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
    if (has(text, after, "\r\n")) return true;
  }
  return false;
}

// A found part lies inside the body, after a blank line, and ends at the
// body's end or at a delimiter.
void check_part(const std::vector<uint8_t>& block, Bytes body, const std::string& boundary,
                const vh::web::MultipartPart& part) {
  if (!part.found) return;
  const uint64_t end = body.address + body.length;
  check(part.value.address >= body.address + 4 && part.value.address + part.value.length <= end);
  check(part.file_name.length == 0 || part.file_name.address + part.file_name.length <= part.value.address);
  check(std::memcmp(block.data() + part.value.address - 4, "\r\n\r\n", 4) == 0);
  const uint64_t value_end = part.value.address + part.value.length;
  if (value_end != end) {
    const std::string rest(block.begin() + static_cast<long>(value_end), block.begin() + static_cast<long>(end));
    check(has(rest, 0, "\r\n--" + boundary));
  }
}

}  // namespace

VARNHOLT_FUZZ_TARGET(multipart) {
  if (size < 2) return 0;
  const uint64_t boundary_length = (data[0] & 15u) + 1;
  const uint64_t name_length = data[1] & 7u;
  if (size < 2 + boundary_length + name_length) return 0;
  const std::string boundary(reinterpret_cast<const char*>(data + 2), boundary_length);
  const std::string name(reinterpret_cast<const char*>(data + 2 + boundary_length), name_length);
  const std::string raw(reinterpret_cast<const char*>(data + 2 + boundary_length + name_length),
                        size - 2 - boundary_length - name_length);
  const std::string wrapped = "--" + boundary + std::string(kHead) + raw + "\r\n--" + boundary + "--\r\n";

  std::vector<uint8_t> block(kBodyAt + raw.size() + wrapped.size(), 0);
  std::memcpy(block.data() + kBoundaryAt, boundary.data(), boundary.size());
  std::memcpy(block.data() + kBodyAt, raw.data(), raw.size());
  std::memcpy(block.data() + kBodyAt + raw.size(), wrapped.data(), wrapped.size());
  vh::Memory m(block.data(), block.size());
  const Bytes b{kBoundaryAt, boundary_length};
  const Bytes raw_body{kBodyAt, raw.size()};
  const Bytes wrapped_body{kBodyAt + raw.size(), wrapped.size()};

  check_part(block, raw_body, boundary, vh::web::multipart_part_in(m, raw_body, b, name));

  const vh::web::MultipartPart file = vh::web::multipart_part_in(m, wrapped_body, b, "file");
  check_part(block, wrapped_body, boundary, file);
  // The blank line before the value and the CR LF after it take part too; a
  // boundary holding a line break could also meet the part's head and tail.
  const bool one_line = boundary.find_first_of("\r\n") == std::string::npos;
  if (one_line && !holds_delimiter("\r\n" + raw + "\r\n", boundary)) {
    check(file.found && file.value.length == raw.size());
    check(raw.empty() || std::memcmp(block.data() + file.value.address, raw.data(), raw.size()) == 0);
    check(file.file_name.length == 5 && std::memcmp(block.data() + file.file_name.address, "f.bin", 5) == 0);
  }

  const Bytes found = vh::web::multipart_boundary_in(m, raw_body);
  check(found.length == 0 || (found.address >= raw_body.address &&
                                found.address + found.length <= raw_body.address + raw_body.length));
  for (uint64_t i = 0; i < found.length; ++i) {
    const uint8_t c = block[found.address + i];
    check(c != ';' && c != '"' && c != ' ');
  }

  const int64_t id = vh::web::parse_record_id(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  check(id >= 0);
  const bool digits = !raw.empty() && raw.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) check(id == 0);
  if (digits && raw.size() <= 18) check(id == std::stoll(raw));
  return 0;
}
