#include "core/json.hpp"

#include <cstring>
#include <string_view>

#include "core/bytes.hpp"
#include "core/heap.hpp"
#include "core/hex.hpp"

namespace vh {

namespace {

// Escapes that save this many bytes or more are worth shrinking the block for.
constexpr uint64_t kStringShrinkThreshold = 32;
// The largest magnitude to which one more decimal digit can still be added.
constexpr uint64_t kMagnitudeLimit = 922'337'203'685'477'580ULL;

constexpr bool is_whitespace(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }
constexpr bool is_high_surrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
constexpr bool is_low_surrogate(uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

// The byte a two-byte escape stands for, or -1 when the letter is not one.
int simple_escape(uint8_t letter) {
  switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    default: return -1;
  }
}

// Writes a code point as UTF-8 when out is not null; answers its byte count.
uint64_t put_utf8(uint8_t* out, uint32_t cp) {
  uint8_t b[4];
  uint64_t n;
  if (cp < 0x80) {
    b[0] = static_cast<uint8_t>(cp);
    n = 1;
  } else if (cp < 0x800) {
    b[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    b[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    b[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
    b[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    n = 4;
  }
  if (out) std::memcpy(out, b, n);
  return n;
}

// The reader's working state. The text is range-checked once and read raw;
// positions are indexes into it. The parser record is written back at the end.
struct Reader {
  const Memory& m;
  JsonParserView parser;
  uint64_t heap;
  uint64_t heap_status;
  const uint8_t* t;
  uint64_t text;
  uint64_t len;
  uint64_t pos = 0;
  uint64_t depth = 0;
  JsonError error = JsonError::kNone;
  uint64_t error_at = 0;

  bool at_end() const { return pos == len; }
  // The first error recorded wins.
  void fail(JsonError e, uint64_t at) {
    if (error != JsonError::kNone) return;
    error = e;
    error_at = at;
  }
  void skip_whitespace() {
    while (pos < len && is_whitespace(t[pos])) ++pos;
  }
  // Four hex digits at index at, when all four lie inside the text.
  bool read_hex4(uint64_t at, uint32_t* value) const {
    if (at > len || len - at < 4) return false;
    uint32_t v = 0;
    for (uint64_t i = 0; i < 4; ++i) {
      if (!hex_is_digit(t[at + i])) return false;
      v = v * 16 + hex_digit_value(t[at + i]);
    }
    *value = v;
    return true;
  }
};

uint64_t parse_value(Reader& r);

uint64_t new_node(Reader& r, JsonKind kind) {
  uint64_t node = heap_alloc_zeroed(r.m, r.heap, kJsonValueSize, r.heap_status);
  if (node == 0) {
    r.fail(JsonError::kHeapExhausted, r.pos);
    return 0;
  }
  JsonValueView(r.m, node).set_kind(kind);
  return node;
}

void free_tree(Reader& r, uint64_t node) { json_free_tree(r.m, r.heap, node, r.heap_status); }

uint64_t parse_literal(Reader& r, std::string_view word, JsonKind kind) {
  if (r.len - r.pos < word.size()) {
    r.fail(JsonError::kUnexpectedEnd, r.len);
    return 0;
  }
  if (std::memcmp(r.t + r.pos, word.data(), word.size()) != 0) {
    r.fail(JsonError::kBadLiteral, r.pos);
    return 0;
  }
  uint64_t node = new_node(r, kind);
  if (node != 0) r.pos += word.size();
  return node;
}

// One walk over a string's bytes after its opening quote at r.pos. With out
// null it checks them (recording the first error) and measures; with out set
// it decodes text already checked into out. Answers false on an error; else
// *raw is the byte count between the quotes and *decoded the decoded length.
bool walk_string(Reader& r, uint8_t* out, uint64_t* raw, uint64_t* decoded) {
  const uint8_t* t = r.t;
  const uint64_t first = r.pos + 1;
  uint64_t p = first, n = 0;
  for (;;) {
    if (p == r.len) {
      r.fail(JsonError::kUnexpectedEnd, p);
      return false;
    }
    const uint8_t b = t[p];
    if (b == '"') break;
    if (b < 0x20) {
      r.fail(JsonError::kBadStringByte, p);
      return false;
    }
    if (b != '\\') {
      if (out) out[n] = b;
      ++n;
      ++p;
      continue;
    }
    if (p + 1 == r.len) {
      r.fail(JsonError::kBadStringByte, p);
      return false;
    }
    const uint8_t letter = t[p + 1];
    if (int simple = simple_escape(letter); simple >= 0) {
      if (out) out[n] = static_cast<uint8_t>(simple);
      ++n;
      p += 2;
      continue;
    }
    if (letter != 'u') {
      r.fail(JsonError::kBadStringByte, p + 1);
      return false;
    }
    uint32_t cp = 0;
    if (!r.read_hex4(p + 2, &cp) || is_low_surrogate(cp)) {
      r.fail(JsonError::kBadUnicodeEscape, p);
      return false;
    }
    uint64_t width = 6;
    if (is_high_surrogate(cp)) {
      uint32_t low = 0;
      if (r.len - p < 12 || t[p + 6] != '\\' || t[p + 7] != 'u' || !r.read_hex4(p + 8, &low) ||
          !is_low_surrogate(low)) {
        r.fail(JsonError::kBadUnicodeEscape, p);
        return false;
      }
      cp = 0x10000 + (cp - 0xD800) * 1024 + (low - 0xDC00);
      width = 12;
    }
    n += put_utf8(out ? out + n : nullptr, cp);
    p += width;
  }
  *raw = p - first;
  *decoded = n;
  return true;
}

// Reads the string whose opening quote is at r.pos into a heap block of its
// decoded bytes and a NUL; answers the block (0 on error) and its length.
uint64_t parse_string_bytes(Reader& r, uint64_t* length) {
  uint64_t raw = 0, decoded = 0;
  if (!walk_string(r, nullptr, &raw, &decoded)) return 0;
  uint64_t block = heap_alloc(r.m, r.heap, raw + 1, r.heap_status);
  if (block == 0) {
    r.fail(JsonError::kHeapExhausted, r.pos);
    return 0;
  }
  uint8_t* out = r.m.bytes(block, raw + 1);
  walk_string(r, out, &raw, &decoded);
  out[decoded] = 0;
  if (raw - decoded >= kStringShrinkThreshold) {
    // A failed shrink keeps the larger block, which holds the same bytes.
    uint64_t smaller = heap_realloc(r.m, r.heap, block, decoded + 1, r.heap_status);
    if (smaller != 0) block = smaller;
  }
  r.parser.set_string_lengths(raw, decoded);
  r.pos += raw + 2;
  *length = decoded;
  return block;
}

uint64_t parse_string(Reader& r) {
  uint64_t length = 0;
  uint64_t bytes = parse_string_bytes(r, &length);
  if (bytes == 0) return 0;
  uint64_t node = new_node(r, JsonKind::kString);
  if (node == 0) {
    heap_free(r.m, r.heap, bytes, r.heap_status);
    return 0;
  }
  JsonValueView v(r.m, node);
  v.set_data(bytes);
  v.set_length(length);
  return node;
}

uint64_t parse_number(Reader& r) {
  const uint64_t start = r.pos;
  const bool negative = r.t[r.pos] == '-';
  if (negative) ++r.pos;
  if (r.at_end() || !ascii_is_digit(r.t[r.pos])) {
    r.fail(JsonError::kBadNumber, r.pos);
    return 0;
  }
  uint64_t magnitude = 0;
  bool integer = true;
  if (r.t[r.pos] == '0') {
    ++r.pos;
  } else {
    const uint64_t last_digit_max = negative ? 8 : 7;
    for (; !r.at_end() && ascii_is_digit(r.t[r.pos]); ++r.pos) {
      const uint64_t d = r.t[r.pos] - '0';
      if (integer && (magnitude < kMagnitudeLimit ||
                      (magnitude == kMagnitudeLimit && d <= last_digit_max)))
        magnitude = magnitude * 10 + d;
      else
        integer = false;
    }
  }
  if (!r.at_end() && r.t[r.pos] == '.') {
    ++r.pos;
    integer = false;
    if (r.at_end() || !ascii_is_digit(r.t[r.pos])) {
      r.fail(JsonError::kBadNumber, r.pos);
      return 0;
    }
    while (!r.at_end() && ascii_is_digit(r.t[r.pos])) ++r.pos;
  }
  if (!r.at_end() && (r.t[r.pos] == 'e' || r.t[r.pos] == 'E')) {
    ++r.pos;
    integer = false;
    if (!r.at_end() && (r.t[r.pos] == '+' || r.t[r.pos] == '-')) ++r.pos;
    if (r.at_end() || !ascii_is_digit(r.t[r.pos])) {
      r.fail(JsonError::kBadNumber, r.pos);
      return 0;
    }
    while (!r.at_end() && ascii_is_digit(r.t[r.pos])) ++r.pos;
  }
  uint64_t node = new_node(r, JsonKind::kNumber);
  if (node == 0) return 0;
  JsonValueView v(r.m, node);
  v.set_data(r.text + start);
  v.set_length(r.pos - start);
  if (integer) {
    // Negating in unsigned arithmetic makes -9223372036854775808 exact.
    v.set_integer(static_cast<int64_t>(negative ? uint64_t{0} - magnitude : magnitude));
    v.set_is_integer(true);
  }
  return node;
}

// Appends child to a container whose last child so far is *tail.
void append_child(Reader& r, const JsonValueView& container, uint64_t* tail, uint64_t child) {
  if (*tail == 0)
    container.set_data(child);
  else
    JsonValueView(r.m, *tail).set_next(child);
  *tail = child;
  container.set_length(container.length() + 1);
}

// After an element or member: "," continues (true), the closing byte ends
// (*done), anything else is an error (false).
bool after_element(Reader& r, uint8_t close, bool* done) {
  r.skip_whitespace();
  if (r.at_end()) {
    r.fail(JsonError::kUnexpectedEnd, r.pos);
    return false;
  }
  const uint8_t b = r.t[r.pos];
  if (b != ',' && b != close) {
    r.fail(JsonError::kCommaOrCloseExpected, r.pos);
    return false;
  }
  ++r.pos;
  *done = b == close;
  return true;
}

// Opens a container at r.pos: the depth rule, then the node.
uint64_t open_container(Reader& r, JsonKind kind) {
  if (r.depth + 1 > kJsonMaxDepth) {
    r.fail(JsonError::kTooDeep, r.pos);
    return 0;
  }
  uint64_t node = new_node(r, kind);
  if (node == 0) return 0;
  ++r.depth;
  ++r.pos;
  r.skip_whitespace();
  return node;
}

// Ends a container: the depth is restored; on failure its partial tree is freed.
uint64_t close_container(Reader& r, uint64_t node, bool ok) {
  --r.depth;
  if (ok) return node;
  free_tree(r, node);
  return 0;
}

uint64_t parse_array(Reader& r) {
  uint64_t node = open_container(r, JsonKind::kArray);
  if (node == 0) return 0;
  JsonValueView array(r.m, node);
  if (!r.at_end() && r.t[r.pos] == ']') {
    ++r.pos;
    return close_container(r, node, true);
  }
  uint64_t tail = 0;
  for (bool done = false; !done;) {
    uint64_t element = parse_value(r);
    if (element == 0) return close_container(r, node, false);
    append_child(r, array, &tail, element);
    if (!after_element(r, ']', &done)) return close_container(r, node, false);
  }
  return close_container(r, node, true);
}

uint64_t parse_object(Reader& r) {
  uint64_t node = open_container(r, JsonKind::kObject);
  if (node == 0) return 0;
  JsonValueView object(r.m, node);
  if (r.at_end()) {
    r.fail(JsonError::kUnexpectedEnd, r.pos);
    return close_container(r, node, false);
  }
  if (r.t[r.pos] == '}') {
    ++r.pos;
    return close_container(r, node, true);
  }
  uint64_t tail = 0;
  for (bool done = false; !done;) {
    r.skip_whitespace();
    if (r.at_end() || r.t[r.pos] != '"') {
      r.fail(JsonError::kKeyExpected, r.pos);
      return close_container(r, node, false);
    }
    uint64_t key_length = 0;
    uint64_t key = parse_string_bytes(r, &key_length);
    if (key == 0) return close_container(r, node, false);
    r.skip_whitespace();
    uint64_t value = 0;
    if (r.at_end() || r.t[r.pos] != ':') {
      r.fail(JsonError::kColonExpected, r.pos);
    } else {
      ++r.pos;
      value = parse_value(r);
    }
    if (value == 0) {
      heap_free(r.m, r.heap, key, r.heap_status);
      return close_container(r, node, false);
    }
    JsonValueView(r.m, value).set_key(key, key_length);
    append_child(r, object, &tail, value);
    if (!after_element(r, '}', &done)) return close_container(r, node, false);
  }
  return close_container(r, node, true);
}

uint64_t parse_value(Reader& r) {
  // Recursion is bounded by the nesting limit; the stack guard backs it up.
  r.m.check_stack();
  r.skip_whitespace();
  if (r.at_end()) {
    r.fail(JsonError::kUnexpectedEnd, r.pos);
    return 0;
  }
  const uint8_t b = r.t[r.pos];
  switch (b) {
    case 'n': return parse_literal(r, "null", JsonKind::kNull);
    case 't': return parse_literal(r, "true", JsonKind::kTrue);
    case 'f': return parse_literal(r, "false", JsonKind::kFalse);
    case '"': return parse_string(r);
    case '[': return parse_array(r);
    case '{': return parse_object(r);
    default:
      if (b == '-' || ascii_is_digit(b)) return parse_number(r);
      r.fail(JsonError::kUnexpectedCharacter, r.pos);
      return 0;
  }
}

uint64_t free_node(const Memory& m, uint64_t heap, uint64_t node, uint64_t status, bool* ok) {
  m.check_stack();
  JsonValueView v(m, node);
  uint64_t freed = 0;
  auto release = [&](uint64_t payload) {
    if (heap_free(m, heap, payload, status) != 0)
      ++freed;
    else
      *ok = false;
  };
  if (v.kind() == JsonKind::kArray || v.kind() == JsonKind::kObject) {
    for (uint64_t child = v.data(); child != 0;) {
      uint64_t next = JsonValueView(m, child).next();
      freed += free_node(m, heap, child, status, ok);
      child = next;
    }
  }
  if (v.key() != 0) release(v.key());
  if (v.kind() == JsonKind::kString && v.data() != 0) release(v.data());
  release(node);
  return freed;
}

}  // namespace

uint64_t json_parse_document(const Memory& m, uint64_t heap, uint64_t parser, uint64_t text,
                             uint64_t len, uint64_t status) {
  JsonParserView p(m, parser);
  m.store_u8(status, 0);
  p.set_heap(heap);
  p.set_text(text, len);
  p.set_position(text);
  p.set_error(JsonError::kNone, 0);
  p.set_depth(0);
  p.set_root(0);
  p.set_string_lengths(0, 0);

  Reader r{m, p, heap, p.heap_status(), m.bytes(text, len), text, len};
  uint64_t root = parse_value(r);
  if (root != 0) {
    r.skip_whitespace();
    if (!r.at_end()) {
      r.fail(JsonError::kTrailingText, r.pos);
      free_tree(r, root);
      root = 0;
    }
  }
  p.set_position(text + r.pos);
  p.set_depth(r.depth);
  if (root == 0) p.set_error(r.error, text + r.error_at);
  p.set_root(root);
  m.store_u8(status, root != 0 ? 1 : 0);
  return root;
}

JsonKind json_kind(const Memory& m, uint64_t node) { return JsonValueView(m, node).kind(); }
uint64_t json_string_data(const Memory& m, uint64_t node) { return JsonValueView(m, node).data(); }
uint64_t json_string_length(const Memory& m, uint64_t node) {
  return JsonValueView(m, node).length();
}
uint64_t json_child_count(const Memory& m, uint64_t node) {
  return JsonValueView(m, node).length();
}

uint64_t json_array_get(const Memory& m, uint64_t node, int64_t index, uint64_t found) {
  m.store_u8(found, 0);
  if (node == 0 || index < 0) return 0;
  JsonValueView v(m, node);
  if (v.kind() != JsonKind::kArray || static_cast<uint64_t>(index) >= v.length()) return 0;
  uint64_t element = v.data();
  for (int64_t i = 0; i < index && element != 0; ++i) element = JsonValueView(m, element).next();
  if (element == 0) return 0;
  m.store_u8(found, 1);
  return element;
}

uint64_t json_object_get(const Memory& m, uint64_t node, uint64_t key, uint64_t key_len,
                         uint64_t found) {
  m.store_u8(found, 0);
  const uint8_t* wanted = m.bytes(key, key_len);
  if (node == 0) return 0;
  JsonValueView v(m, node);
  if (v.kind() != JsonKind::kObject) return 0;
  for (uint64_t member = v.data(); member != 0;) {
    JsonValueView mv(m, member);
    if (mv.key_length() == key_len &&
        (key_len == 0 || std::memcmp(m.bytes(mv.key(), key_len), wanted, key_len) == 0)) {
      m.store_u8(found, 1);
      return member;
    }
    member = mv.next();
  }
  return 0;
}

uint64_t json_free_tree(const Memory& m, uint64_t heap, uint64_t node, uint64_t status) {
  if (node == 0) {
    m.store_u8(status, 0);
    return 0;
  }
  bool ok = true;
  uint64_t freed = free_node(m, heap, node, status, &ok);
  m.store_u8(status, ok ? 1 : 0);
  return freed;
}

}  // namespace vh
