/*
 * Tests the log chain. It computes a tag over a key, the previous tag and a line, seals a buffered
 * line by appending a space, the tag and a line feed, and writes the text that starts a chain. The
 * Chain fixture gives fixed places in 32 KiB for the key, previous tag, line, output, status,
 * buffer record and buffer area. It fills the scratch with 0xAA so tests can check that computing
 * a tag zeroes the scratch it used. Expected tags come from oracle_tag.
 */
#include "core/log_chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/buffer.hpp"
#include "support/log_chain_oracle.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::oracle_tag;
using test::TestMemory;

constexpr uint64_t kKey = 0;
constexpr uint64_t kPrev = 512;
constexpr uint64_t kLine = 1024;
constexpr uint64_t kOut = 4096;
constexpr uint64_t kStatus = 4200;
constexpr uint64_t kBuffer = 4224;
constexpr uint64_t kArea = 8192;
constexpr uint64_t kScratch = 16384;
constexpr uint64_t kScratchBytes = 8192;
constexpr uint8_t kDirty = 0xAA;

// 32 bytes, the shortest key accepted: log_key_length_ok gives 1 for 32 and 0 for 31.
const std::string kKey32 = "0123456789abcdef0123456789abcdef";
// Longer than a hash block, so HMAC hashes it first.
const std::string kKey100(100, 'k');

struct Chain {
  TestMemory t{32768};
  const Memory& m = t.mem();
  // Every Chain starts with a dirty scratch, so a zero byte there can only come from the code
  // under test.
  Chain() { std::memset(t.raw(kScratch), kDirty, kScratchBytes); }
  void put(uint64_t at, const std::string& s) const { std::memcpy(t.raw(at), s.data(), s.size()); }
  std::string text(uint64_t at, uint64_t n) const {
    return std::string(reinterpret_cast<const char*>(t.raw(at)), n);
  }
  // Copies the three inputs to their places and returns the number of tag bytes written at kOut,
  // using kScratch as working space.
  uint64_t tag(const std::string& key, const std::string& prev, const std::string& line) {
    put(kKey, key);
    put(kPrev, prev);
    put(kLine, line);
    return log_chain_compute_tag(m, kKey, key.size(), kPrev, prev.size(), kLine, line.size(), kOut,
                                 kScratch);
  }
  // A buffer of the given capacity holding text.
  void bind(uint64_t capacity, const std::string& content) {
    buffer_init_with_capacity(m, kBuffer, kArea, capacity);
    put(kArea, content);
    buffer_set_length(m, kBuffer, content.size());
  }
  // Reads the area only up to the buffer's current length, so bytes past it do not count.
  std::string buffer_text() const { return text(kArea, buffer_length(m, kBuffer)); }
  // Checks only the first n scratch bytes, the size log_chain_scratch_size gives for the inputs.
  bool scratch_zero(uint64_t n) const {
    return std::all_of(t.raw(kScratch), t.raw(kScratch + n), [](uint8_t b) { return b == 0; });
  }
};

TEST(LogChain, TagsMatchTheDefinitionAndTheScratchIsLeftZero) {
  const std::string tag34 = "#k0123456789abcdef0123456789abcdef";
  struct Case {
    const char* what;
    std::string key, prev, line;
  } cases[] = {
      {"first line of a chain", kKey32, "", "2026-01-02T03:04:05.006Z host ! log chain begins"},
      {"chained line", kKey32, tag34, "2026-01-02T03:04:05.006Z Varnholt | entities added, id 7"},
      {"empty line", kKey32, tag34, ""},
      {"a CR is an ordinary byte", kKey32, tag34, "a\rb"},
      {"long key", kKey100, tag34, "x"},
      {"long line", kKey32, tag34, std::string(1200, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain ch;
    // Each case must write exactly kLogChainTagLength bytes, which must equal the oracle's tag,
    // and must leave the scratch it used zero.
    ASSERT_EQ(ch.tag(c.key, c.prev, c.line), kLogChainTagLength);
    EXPECT_EQ(ch.text(kOut, kLogChainTagLength), oracle_tag(c.key, c.prev, c.line));
    EXPECT_TRUE(ch.scratch_zero(log_chain_scratch_size(c.prev.size(), c.line.size())));
  }
  EXPECT_EQ(log_chain_scratch_size(34, 1200), 2988u);
  EXPECT_EQ(log_chain_message_length(34, 1200), 1252u);
}

// Flipping the low bit of any single byte of the line, or of the previous tag, must change the
// tag.
TEST(LogChain, EveryByteOfLineAndPreviousTagCounts) {
  const std::string prev = oracle_tag(kKey32, "", "first");
  const std::string line = "2026-01-02T03:04:05.006Z Varnholt | hello";
  Chain ch;
  ch.tag(kKey32, prev, line);
  const std::string base = ch.text(kOut, kLogChainTagLength);
  for (size_t i = 0; i < line.size(); ++i) {
    std::string changed = line;
    changed[i] ^= 1;
    ch.tag(kKey32, prev, changed);
    EXPECT_NE(ch.text(kOut, kLogChainTagLength), base) << "line byte " << i;
  }
  for (size_t i = 0; i < prev.size(); ++i) {
    std::string changed = prev;
    changed[i] ^= 1;
    ch.tag(kKey32, changed, line);
    EXPECT_NE(ch.text(kOut, kLogChainTagLength), base) << "tag byte " << i;
  }
}

TEST(LogChain, ShortKeysAreRefusedByEveryWriter) {
  for (const std::string& key : {std::string(), std::string(31, 'k')}) {
    SCOPED_TRACE(key.size());
    Chain ch;
    // The output is dirtied first, so an unchanged first byte shows that the refused tag wrote
    // nothing.
    std::memset(ch.t.raw(kOut), kDirty, kLogChainTagLength);
    EXPECT_EQ(ch.tag(key, "", "line"), 0u);
    EXPECT_EQ(ch.t.raw(kOut)[0], kDirty);

    ch.bind(256, "line");
    ch.t.raw(kStatus)[0] = 1;
    // The status is preset to 1 so that the refusal's 0 is visible. The buffer keeps "line"
    // untouched.
    EXPECT_EQ(log_chain_seal_line(ch.m, kBuffer, 0, kKey, key.size(), kPrev, 0, kScratch, kStatus), 0u);
    EXPECT_EQ(ch.t.raw(kStatus)[0], 0);
    EXPECT_EQ(ch.buffer_text(), "line");

    ch.put(kLine, "2026-01-02T03:04:05.006Z");
    ch.t.raw(kStatus)[0] = 1;
    // The start writer takes only the key's length, and a short length alone is refused.
    EXPECT_EQ(log_chain_write_start(ch.m, kBuffer, kLine, 24, key.size(), kStatus), 0u);
    EXPECT_EQ(ch.t.raw(kStatus)[0], 0);
    EXPECT_EQ(ch.buffer_text(), "line");
  }
  EXPECT_EQ(log_key_length_ok(32), 1u);
  EXPECT_EQ(log_key_length_ok(31), 0u);
}

// Sealing needs room for exactly the tag plus 2 bytes, the space and the line feed. The tag covers
// only the line from the given start, not the bytes before it. A line feed inside the line is
// refused, while a CR is an ordinary byte.
TEST(LogChain, SealAppendsSpaceTagAndLineFeedOrNothing) {
  const std::string prev = oracle_tag(kKey32, "", "head");
  struct Case {
    const char* what;
    std::string before, line;
    uint64_t spare;  // free room beyond the line
    bool sealed;
  } cases[] = {
      {"room for exactly the tag, space and LF", "head ", "the line", kLogChainTagLength + 2, true},
      {"one byte short", "head ", "the line", kLogChainTagLength + 1, false},
      {"empty line", "", "", kLogChainTagLength + 2, true},
      {"a line feed inside the line", "", "a\nb", 64, false},
      {"a CR inside the line", "", "a\rb", 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain ch;
    const std::string content = c.before + c.line;
    ch.bind(content.size() + c.spare, content);
    ch.put(kKey, kKey32);
    ch.put(kPrev, prev);
    uint64_t at = log_chain_seal_line(ch.m, kBuffer, c.before.size(), kKey, kKey32.size(), kPrev,
                                      prev.size(), kScratch, kStatus);
    EXPECT_EQ(ch.t.raw(kStatus)[0], c.sealed ? 1 : 0);
    if (c.sealed) {
      const std::string tag = oracle_tag(kKey32, prev, c.line);
      EXPECT_EQ(ch.buffer_text(), content + " " + tag + "\n");
      // The returned address is where the tag starts, one byte past the space after the content.
      EXPECT_EQ(at, kArea + content.size() + 1);
    } else {
      EXPECT_EQ(at, 0u);
      EXPECT_EQ(ch.buffer_text(), content);
    }
  }
  // A line start beyond the buffer's length is refused.
  Chain ch;
  ch.bind(256, "abc");
  ch.put(kKey, kKey32);
  // Start 4 is past the length 3 of "abc", so the seal is refused.
  EXPECT_EQ(log_chain_seal_line(ch.m, kBuffer, 4, kKey, 32, kPrev, 0, kScratch, kStatus), 0u);
}

TEST(LogChain, ChainStartTextFollowsThePrefix) {
  const std::string prefix = "2026-01-02T03:04:05.006Z";
  const std::string text = prefix + " host ! log chain begins (hmac-sha256)";
  // A capacity of exactly the text's size succeeds. One byte less is refused and leaves the buffer
  // empty.
  for (uint64_t capacity : {text.size(), text.size() - 1}) {
    Chain ch;
    ch.bind(capacity, "");
    ch.put(kLine, prefix);
    uint64_t r = log_chain_write_start(ch.m, kBuffer, kLine, prefix.size(), 32, kStatus);
    bool fits = capacity == text.size();
    EXPECT_EQ(r, fits ? text.size() : 0u);
    EXPECT_EQ(ch.t.raw(kStatus)[0], fits ? 1 : 0);
    EXPECT_EQ(ch.buffer_text(), fits ? text : "");
  }
}

TEST(LogChain, InputsInsideTheOutputAreRefused) {
  Chain ch;
  ch.put(kKey, kKey32);
  ch.put(kLine, "line");
  // The tag would overwrite the line it is computed over.
  EXPECT_EQ(log_chain_compute_tag(ch.m, kKey, 32, kPrev, 0, kLine, 4, kLine + 2, kScratch), 0u);
  // A key inside the buffer's area is refused by the seal.
  ch.bind(512, "line");
  ch.put(kArea + 256, kKey32);
  // The key lies inside the buffer's area, where the seal would write, so the seal is refused and
  // the buffer is left as it was.
  EXPECT_EQ(log_chain_seal_line(ch.m, kBuffer, 0, kArea + 256, 32, kPrev, 0, kScratch, kStatus), 0u);
  EXPECT_EQ(ch.buffer_text(), "line");
}

}  // namespace
}  // namespace vh
