// A strict JSON reader (RFC 8259 syntax: no comments, trailing commas, leading
// "+" or ".", or single quotes) that builds a tree of nodes in a Heap.
// Differences from the RFC: bytes inside strings are taken without a UTF-8
// test, a \u escape of an unpaired surrogate is refused, and nesting is
// limited to kJsonMaxDepth containers. Integers are kept exactly as signed
// 64-bit values; other numbers keep only their text (which stays in the
// source, so the source must outlive the tree). On any error the first
// error's code and position are recorded, whatever was built is freed, and no
// tree is returned.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "core/word_record.hpp"

namespace vh {

inline constexpr uint64_t kJsonMaxDepth = 32;

enum class JsonKind : uint64_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kNumber = 3,
  kString = 4,
  kArray = 5,
  kObject = 6,
};

enum class JsonError : uint64_t {
  kNone = 0,
  kUnexpectedEnd = 1,
  kUnexpectedCharacter = 2,
  kBadLiteral = 3,
  kBadNumber = 4,
  kBadStringByte = 5,  // a control character inside a string, or a bad escape
  kBadUnicodeEscape = 6,
  kColonExpected = 7,
  kCommaOrCloseExpected = 8,
  kTooDeep = 9,
  kHeapExhausted = 10,
  kTrailingText = 11,
  kKeyExpected = 12,
};

// One node: eight little-endian words in a 64-byte heap block.
inline constexpr uint64_t kJsonValueSize = 64;

enum class JsonValueWord : uint64_t {
  kKind,
  kNext,
  kKey,
  kKeyLength,
  kInteger,
  kData,
  kLength,
  kIsInteger,
  kCount
};

class JsonValueView : WordRecord<JsonValueWord, kJsonValueSize> {
  using W = JsonValueWord;

 public:
  JsonValueView(const Memory& m, uint64_t node) : WordRecord(m, node) {}
  using WordRecord::address;
  JsonKind kind() const { return static_cast<JsonKind>(word(W::kKind)); }
  // The next element of the same array or member of the same object, 0 for the last.
  uint64_t next() const { return word(W::kNext); }
  // An object member's key: its decoded bytes (followed by a NUL) and length.
  uint64_t key() const { return word(W::kKey); }
  uint64_t key_length() const { return word(W::kKeyLength); }
  int64_t integer() const { return get(W::kInteger); }
  // A string's decoded bytes; a container's first child; a number's source text.
  uint64_t data() const { return word(W::kData); }
  // A string's decoded length; a container's child count; a number's text length.
  uint64_t length() const { return word(W::kLength); }
  bool is_integer() const { return word(W::kIsInteger) != 0; }

  void set_kind(JsonKind k) const { set_word(W::kKind, static_cast<uint64_t>(k)); }
  void set_next(uint64_t v) const { set_word(W::kNext, v); }
  void set_key(uint64_t at, uint64_t len) const {
    set_word(W::kKey, at);
    set_word(W::kKeyLength, len);
  }
  void set_integer(int64_t v) const { set(W::kInteger, v); }
  void set_data(uint64_t v) const { set_word(W::kData, v); }
  void set_length(uint64_t v) const { set_word(W::kLength, v); }
  void set_is_integer(bool v) const { set_word(W::kIsInteger, v ? 1 : 0); }
};

// The reader's context, owned by the caller: ten words and then the status
// byte the reader hands to the heap operations.
inline constexpr uint64_t kJsonParserSize = 88;

enum class JsonParserWord : uint64_t {
  kHeap,
  kText,
  kTextLength,
  kPosition,
  kErrorPosition,
  kDepth,
  kError,
  kRoot,
  kRawLength,
  kDecodedLength,
  kCount
};

class JsonParserView : WordRecord<JsonParserWord, kJsonParserSize> {
  using W = JsonParserWord;

 public:
  JsonParserView(const Memory& m, uint64_t parser) : WordRecord(m, parser) {}
  uint64_t heap() const { return word(W::kHeap); }
  uint64_t text() const { return word(W::kText); }
  uint64_t text_length() const { return word(W::kTextLength); }
  uint64_t position() const { return word(W::kPosition); }
  uint64_t error_position() const { return word(W::kErrorPosition); }
  uint64_t depth() const { return word(W::kDepth); }
  JsonError error() const { return static_cast<JsonError>(word(W::kError)); }
  uint64_t root() const { return word(W::kRoot); }
  uint64_t raw_length() const { return word(W::kRawLength); }
  uint64_t decoded_length() const { return word(W::kDecodedLength); }
  uint64_t heap_status() const { return address() + 8 * static_cast<uint64_t>(W::kCount); }

  void set_heap(uint64_t v) const { set_word(W::kHeap, v); }
  void set_text(uint64_t at, uint64_t len) const {
    set_word(W::kText, at);
    set_word(W::kTextLength, len);
  }
  void set_position(uint64_t v) const { set_word(W::kPosition, v); }
  void set_error(JsonError e, uint64_t at) const {
    set_word(W::kError, static_cast<uint64_t>(e));
    set_word(W::kErrorPosition, at);
  }
  void set_depth(uint64_t v) const { set_word(W::kDepth, v); }
  void set_root(uint64_t v) const { set_word(W::kRoot, v); }
  void set_string_lengths(uint64_t raw, uint64_t decoded) const {
    set_word(W::kRawLength, raw);
    set_word(W::kDecodedLength, decoded);
  }
};

// Parses [text, text + len) into a tree in the heap. Answers the root node,
// status 1; or 0, status 0, with the first error and its position in the parser.
uint64_t json_parse_document(const Memory& m, uint64_t heap, uint64_t parser, uint64_t text,
                             uint64_t len, uint64_t status);

JsonKind json_kind(const Memory& m, uint64_t node);
// A string node's decoded bytes and length (read whatever the kind; test it first).
uint64_t json_string_data(const Memory& m, uint64_t node);
uint64_t json_string_length(const Memory& m, uint64_t node);
uint64_t json_child_count(const Memory& m, uint64_t node);
// The element at index of an array, found 1; 0 and found 0 when the node is
// not an array or the index is out of range.
uint64_t json_array_get(const Memory& m, uint64_t node, int64_t index, uint64_t found);
// The first member of an object whose key is exactly these bytes, found 1;
// 0 and found 0 when the node is not an object or has no such key.
uint64_t json_object_get(const Memory& m, uint64_t node, uint64_t key, uint64_t key_len,
                         uint64_t found);
// Returns every block of the tree to the heap, children first; answers the
// number of blocks freed. A 0 node frees nothing and sets status 0.
uint64_t json_free_tree(const Memory& m, uint64_t heap, uint64_t node, uint64_t status);

}  // namespace vh
