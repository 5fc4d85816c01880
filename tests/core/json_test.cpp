/*
 * Tests the JSON reader, which builds a tree of linked nodes in a heap region. parse() sets up a
 * fresh heap at kHeap over kRegion every time, copies the document to kText, and parses through a
 * parser record at kParser. On failure it checks the parser's error and position and that the heap
 * is one free block again. On success it renders the tree, frees it and makes the same heap check.
 * Further tests cover string compaction, lookups, heap exhaustion, the nesting limit and the stack
 * guard.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/heap.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::fault_of;
using test::TestMemory;

constexpr uint64_t kHeap = 0;
constexpr uint64_t kParser = 64;
constexpr uint64_t kStatus = 160;
constexpr uint64_t kFound = 168;
constexpr uint64_t kRegion = 4096;
constexpr uint64_t kRegionSize = 200'000;
// The text lies just past the heap region, so allocations cannot overwrite the document being
// parsed.
constexpr uint64_t kText = kRegion + kRegionSize;

// A compact rendering of a tree: literals as written, int:V for a number that
// is an integer, num:TEXT for one that is not, strings quoted with bytes outside
// the printable range as \xHH, members as key:value.
std::string render(const Memory& m, uint64_t node) {
  JsonValueView v(m, node);
  // A backslash is also written as \x5C, so a literal backslash can be told apart from the escape
  // marker in expected trees.
  auto bytes = [&](uint64_t at, uint64_t len) {
    std::string s = "\"";
    for (uint64_t i = 0; i < len; ++i) {
      uint8_t b = m.load_u8(at + i);
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      s += (b >= 0x20 && b < 0x7F && b != '\\') ? std::string(1, static_cast<char>(b))
                                                : std::string(hex);
    }
    return s + "\"";
  };
  switch (v.kind()) {
    case JsonKind::kNull: return "null";
    case JsonKind::kFalse: return "false";
    case JsonKind::kTrue: return "true";
    case JsonKind::kNumber:
      // A number that is not an integer keeps its source text through data() and length(), and its
      // integer() must read 0.
      if (v.is_integer()) return "int:" + std::to_string(v.integer());
      EXPECT_EQ(v.integer(), 0);
      return "num:" + std::string(reinterpret_cast<const char*>(m.bytes(v.data(), v.length())),
                                  v.length());
    case JsonKind::kString:
      // Strings are stored with a NUL after their bytes, which is not counted in length().
      EXPECT_EQ(m.load_u8(v.data() + v.length()), 0);  // NUL after the bytes
      return bytes(v.data(), v.length());
    case JsonKind::kArray:
    case JsonKind::kObject: {
      const bool object = v.kind() == JsonKind::kObject;
      std::string s = object ? "{" : "[";
      uint64_t count = 0;
      // Children form a list that starts at data() and follows next() until 0. The container's
      // length() must equal the number of children walked.
      for (uint64_t c = v.data(); c != 0; c = JsonValueView(m, c).next(), ++count) {
        if (count) s += ",";
        if (object) s += bytes(JsonValueView(m, c).key(), JsonValueView(m, c).key_length()) + ":";
        s += render(m, c);
      }
      EXPECT_EQ(count, v.length());
      return s + (object ? "}" : "]");
    }
  }
  return "?";
}

// True when the heap is one free block over its whole region again.
bool heap_is_empty(const Memory& m) {
  HeapView h(m, kHeap);
  HeapBlockView first(m, h.start());
  return first.size() == h.size() && !first.in_use();
}

struct Outcome {
  uint64_t error;
  uint64_t error_offset;
  std::string tree;
};

Outcome parse(const TestMemory& t, const std::string& doc) {
  const Memory& m = t.mem();
  heap_init(m, kHeap, kRegion, kRegionSize, kStatus);
  std::memcpy(t.raw(kText), doc.data(), doc.size());
  uint64_t root = json_parse_document(m, kHeap, kParser, kText, doc.size(), kStatus);
  JsonParserView p(m, kParser);
  EXPECT_EQ(m.load_u8(kStatus), root != 0 ? 1 : 0);
  EXPECT_EQ(p.root(), root);
  if (root == 0) {
    EXPECT_TRUE(heap_is_empty(m)) << "a failed parse left blocks allocated";
    // The error position is an absolute address, so subtracting kText makes it an offset into the
    // document.
    return {static_cast<uint64_t>(p.error()), p.error_position() - kText, ""};
  }
  EXPECT_EQ(p.error(), JsonError::kNone);
  std::string tree = render(m, root);
  // The free call returns how many blocks it released, which must be more than zero for any tree.
  EXPECT_GT(json_free_tree(m, kHeap, root, kStatus), 0u);
  EXPECT_EQ(m.load_u8(kStatus), 1);
  EXPECT_TRUE(heap_is_empty(m)) << "freeing the tree left blocks allocated";
  return {0, 0, tree};
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Nesting counts arrays and objects together. In the third nesting case the opening bracket at
// depth 33 sits at offset 1 + 1 + 4 + 30 = 36. Integers are kept as int only inside the signed
// 64-bit range, and beyond it they become num with their text. Duplicate keys are kept in document
// order.
TEST(JsonReader, TableOfDocumentsAndResults) {
  constexpr uint64_t kAny = UINT64_MAX;  // error position not pinned
  struct Case {
    std::string doc;
    uint64_t error;
    uint64_t at;  // error offset, or the tree when there is no error
    std::string tree;
  } cases[] = {
      // Documents.
      {" {\"a\": 1} ", 0, 0, "{\"a\":int:1}"},
      {" {\"a\": 1} x", 11, 10, ""},
      {"", 1, 0, ""},
      {"   ", 1, 3, ""},
      {"{\"grants\":[\"files\",\"net\"],\"n\":null,\"t\":true,\"f\":false,\"e\":{},\"l\":[]}", 0, 0,
       "{\"grants\":[\"files\",\"net\"],\"n\":null,\"t\":true,\"f\":false,\"e\":{},\"l\":[]}"},
      {"\t\r\n[ 1 , 2 ]\n", 0, 0, "[int:1,int:2]"},
      {"{\"k\":1,\"k\":2}", 0, 0, "{\"k\":int:1,\"k\":int:2}"},
      // Nesting.
      {nested(32), 0, 0, nested(32)},
      {nested(33), 9, 32, ""},
      {"[{\"a\":" + nested(31) + "}]", 9, 36, ""},
      // Literals.
      {"tru", 1, kAny, ""},
      {"trux", 3, 0, ""},
      {"[nul]", 3, 1, ""},
      {"falsy", 3, 0, ""},
      {"falsex", 11, 5, ""},
      {"[truex]", 8, 5, ""},
      // Numbers.
      {"9223372036854775807", 0, 0, "int:9223372036854775807"},
      {"9223372036854775808", 0, 0, "num:9223372036854775808"},
      {"-9223372036854775808", 0, 0, "int:-9223372036854775808"},
      {"-9223372036854775809", 0, 0, "num:-9223372036854775809"},
      {"99999999999999999999", 0, 0, "num:99999999999999999999"},
      {"-0", 0, 0, "int:0"},
      {"[1.0,1e2,-0.5E-3,2E+1]", 0, 0, "[num:1.0,num:1e2,num:-0.5E-3,num:2E+1]"},
      {"+1", 2, 0, ""},
      {".5", 2, 0, ""},
      {"-", 4, 1, ""},
      {"-x", 4, 1, ""},
      {"1.", 4, 2, ""},
      {"1.e5", 4, 2, ""},
      {"1e", 4, 2, ""},
      {"1e+", 4, 3, ""},
      {"01", 11, 1, ""},
      {"[01]", 8, 2, ""},
      // Strings.
      {"\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", 0, 0, "\"a\"b\\x5Cc/d\\x08\\x0C\\x0A\\x0D\\x09\""},
      {"\"\\ud83d\\ude00\"", 0, 0, "\"\\xF0\\x9F\\x98\\x80\""},
      {"\"\\u00e9\\u20AC\\u0041\\u0000\"", 0, 0, "\"\\xC3\\xA9\\xE2\\x82\\xACA\\x00\""},
      {"\"\xff\xc3\"", 0, 0, "\"\\xFF\\xC3\""},
      {"\"a\tb\"", 5, 2, ""},
      {"\"\\x\"", 5, 2, ""},
      {"\"\\", 5, 1, ""},
      {"\"abc", 1, 4, ""},
      {"\"\\ude00\"", 6, 1, ""},
      {"\"\\ud83d\"", 6, 1, ""},
      {"\"\\ud83d\\u0041\"", 6, 1, ""},
      {"\"\\ud83dxxxxxx\"", 6, 1, ""},
      {"\"\\u12\"", 6, 1, ""},
      {"\"\\u12g4\"", 6, 1, ""},
      // Arrays and objects.
      {"[1,]", 2, 3, ""},
      {"[1 2]", 8, 3, ""},
      {"[1,", 1, 3, ""},
      {"[", 1, 1, ""},
      {"]", 2, 0, ""},
      {"{\"a\" 1}", 7, 5, ""},
      {"{\"a\"", 7, 4, ""},
      {"{,}", 12, 1, ""},
      {"{\"a\":1,", 12, 7, ""},
      {"{\"a\":1,}", 12, 7, ""},
      {"{", 1, 1, ""},
      {"{\"a\":}", 2, 5, ""},
      {"{\"a\":1 \"b\":2}", 8, 7, ""},
      {"{1:2}", 12, 1, ""},
      {"{\"a\\u0000b\":[]}", 0, 0, "{\"a\\x00b\":[]}"},
  };
  // The 4,096 bytes after kText bound the length of any document in the table.
  TestMemory t(kText + 4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Outcome o = parse(t, c.doc);
    EXPECT_EQ(o.error, c.error);
    // A zero error means success, so its offset is checked only for failures whose position is
    // pinned.
    if (c.error != 0 && c.at != kAny) {
      EXPECT_EQ(o.error_offset, c.at);
    }
    EXPECT_EQ(o.tree, c.tree);
  }
}

TEST(JsonReader, StringsThatShrankByEscapesAreCompacted) {
  TestMemory t(kText + 4096);
  const Memory& m = t.mem();
  std::string doc = "\"";
  for (int i = 0; i < 8; ++i) doc += "\\u0041";  // 48 raw bytes, 8 decoded
  doc += "\"";
  heap_init(m, kHeap, kRegion, kRegionSize, kStatus);
  std::memcpy(t.raw(kText), doc.data(), doc.size());
  uint64_t root = json_parse_document(m, kHeap, kParser, kText, doc.size(), kStatus);
  ASSERT_NE(root, 0u);
  JsonParserView p(m, kParser);
  // The parser records the raw and decoded lengths of the string it parsed.
  EXPECT_EQ(p.raw_length(), 48u);
  EXPECT_EQ(p.decoded_length(), 8u);
  EXPECT_EQ(render(m, root), "\"AAAAAAAA\"");
  // The string block holds 9 bytes (8 + NUL) in a 40-byte block now.
  EXPECT_EQ(HeapBlockView(m, json_string_data(m, root) - kHeapHeaderSize).size(), 40u);
}

TEST(JsonReader, LookupsByIndexAndKey) {
  TestMemory t(kText + 4096);
  const Memory& m = t.mem();
  heap_init(m, kHeap, kRegion, kRegionSize, kStatus);
  // Keys are matched case-sensitively, so "K" stays separate from the two "k" members.
  const std::string doc = "{\"k\":1,\"K\":3,\"k\":2,\"list\":[\"x\",\"y\"]}";
  std::memcpy(t.raw(kText), doc.data(), doc.size());
  uint64_t root = json_parse_document(m, kHeap, kParser, kText, doc.size(), kStatus);
  ASSERT_NE(root, 0u);
  const uint64_t kKey = kText + 1024;
  t.put(kKey, "klist");
  // A key length of 1 takes only "k" from "klist", and the lookup returns the first of the two
  // members with that key.
  uint64_t k = json_object_get(m, root, kKey, 1, kFound);
  EXPECT_EQ(m.load_u8(kFound), 1);
  EXPECT_EQ(JsonValueView(m, k).integer(), 1);  // the first of two
  // "kl" matches no key. kKey + 1 with length 4 reads "list".
  EXPECT_EQ(json_object_get(m, root, kKey, 2, kFound), 0u);
  EXPECT_EQ(m.load_u8(kFound), 0);
  uint64_t list = json_object_get(m, root, kKey + 1, 4, kFound);
  ASSERT_EQ(json_kind(m, list), JsonKind::kArray);
  EXPECT_EQ(json_child_count(m, list), 2u);
  uint64_t y = json_array_get(m, list, 1, kFound);
  EXPECT_EQ(m.load_u8(kFound), 1);
  EXPECT_EQ(json_string_length(m, y), 1u);
  EXPECT_EQ(m.load_u8(json_string_data(m, y)), 'y');
  // Index -1 and index 2, one past the last element, both miss, and the found flag is cleared.
  for (int64_t bad : {int64_t{-1}, int64_t{2}}) {
    EXPECT_EQ(json_array_get(m, list, bad, kFound), 0u);
    EXPECT_EQ(m.load_u8(kFound), 0);
  }
  EXPECT_EQ(json_array_get(m, root, 0, kFound), 0u);  // an object is no array
  EXPECT_EQ(json_object_get(m, list, kKey, 1, kFound), 0u);
  EXPECT_EQ(m.load_u8(kFound), 0);
  // Five nodes (root and four members), four key blocks, two string nodes and
  // their two blocks.
  EXPECT_EQ(json_free_tree(m, kHeap, root, kStatus), 13u);
  // Freeing a null tree releases nothing and reports status 0.
  EXPECT_EQ(json_free_tree(m, kHeap, 0, kStatus), 0u);
  EXPECT_EQ(m.load_u8(kStatus), 0);
}

TEST(JsonReader, RunningOutOfHeapIsErrorTenAndLeaksNothing) {
  TestMemory t(kText + 4096);
  const Memory& m = t.mem();
  const std::string doc = "[\"grant-one\",\"grant-two\",\"grant-three\"]";
  std::memcpy(t.raw(kText), doc.data(), doc.size());
  // Grow the heap until the document fits; every smaller heap must fail
  // cleanly with error 10.
  bool parsed = false;
  // Heap sizes grow in steps of 8 from 32 bytes. The loop stops at the first size that parses, and
  // every size before it must fail with kHeapExhausted and leave the heap empty.
  for (uint64_t size = 32; size <= 2048 && !parsed; size += 8) {
    SCOPED_TRACE(size);
    heap_init(m, kHeap, kRegion, size, kStatus);
    uint64_t root = json_parse_document(m, kHeap, kParser, kText, doc.size(), kStatus);
    if (root != 0) {
      parsed = true;
      break;
    }
    EXPECT_EQ(JsonParserView(m, kParser).error(), JsonError::kHeapExhausted);
    EXPECT_TRUE(heap_is_empty(m));
  }
  EXPECT_TRUE(parsed);
}

TEST(JsonReader, NestingLimitComesLongBeforeTheStackBudget) {
  constexpr uintptr_t kStackBudget = 1024 * 1024;
  // The memory holds the million-byte document past kText.
  TestMemory t(kText + 1'100'000);
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // The memory is built with its fourth argument one MiB below this frame, the budget the nesting
  // limit has to beat.
  Memory m(t.raw(), t.size(), nullptr, here - kStackBudget);
  heap_init(m, kHeap, kRegion, kRegionSize, kStatus);
  // The document is only opening brackets. Up to kJsonMaxDepth the parser reaches the end and
  // reports kUnexpectedEnd, and beyond it reports kTooDeep. The million-deep case returning
  // without a fault shows that the depth check stops the recursion first.
  for (uint64_t depth : {uint64_t{32}, uint64_t{33}, uint64_t{1'000'000}}) {
    SCOPED_TRACE(depth);
    std::memset(t.raw(kText), '[', depth);
    uint64_t root = 0;
    EXPECT_EQ(fault_of([&] { root = json_parse_document(m, kHeap, kParser, kText, depth, kStatus); }), 0);
    EXPECT_EQ(root, 0u);
    EXPECT_EQ(JsonParserView(m, kParser).error(),
              depth <= kJsonMaxDepth ? JsonError::kUnexpectedEnd : JsonError::kTooDeep);
    EXPECT_TRUE(heap_is_empty(m));
  }
}

TEST(JsonReader, TheRecursionConsultsTheStackGuard) {
  TestMemory t(kText + 4096);
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // Here the fourth argument is only 256 bytes below this frame, so 32 levels, which the depth
  // limit allows, reach it, and fault_of reports fault code 4.
  Memory m(t.raw(), t.size(), nullptr, here - 256);
  heap_init(m, kHeap, kRegion, kRegionSize, kStatus);
  const std::string doc = nested(32);
  std::memcpy(t.raw(kText), doc.data(), doc.size());
  EXPECT_EQ(fault_of([&] { json_parse_document(m, kHeap, kParser, kText, doc.size(), kStatus); }), 4);
}

}  // namespace
}  // namespace vh
