#include "web/kit.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/buffer.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

constexpr uint64_t kBuf = 0;
constexpr uint64_t kOk = 24;
constexpr uint64_t kArea = 64;
constexpr uint64_t kMemory = 256 * 1024;
// What the page holds before the element: it must survive a rollback.
constexpr std::string_view kBefore = "<!doctype html><head>";

const std::string kStyleOpen = "<style>";
const std::string kStyleClose = "</style>";

std::string style_element(std::string_view extra) {
  return kStyleOpen + std::string(assets::kKitStylesheet) + std::string(extra) + kStyleClose;
}

std::string script_element() {
  return "<script>" + std::string(assets::kPageScript) + "</script>";
}

// A page buffer of the given capacity that already holds kBefore.
void start_page(const TestMemory& t, uint64_t capacity) {
  const Memory& m = t.mem();
  buffer_init_with_capacity(m, kBuf, kArea, capacity);
  buffer_append_raw(m, kBuf, kBefore.data(), kBefore.size(), kOk);
  m.store_u8(kOk, 0);  // the emitter sets it itself
}

std::string contents(const TestMemory& t) {
  const Memory& m = t.mem();
  return std::string(reinterpret_cast<const char*>(t.raw(buffer_data(m, kBuf))),
                     buffer_length(m, kBuf));
}

TEST(KitStylesheet, ElementStandsWholeOrNotAtAll) {
  const std::string small = "p{margin:0}";  // fits where the kit stylesheet does not
  const uint64_t kit = assets::kKitStylesheet.size();
  const uint64_t before = kBefore.size();
  struct Case {
    const char* name;
    std::string extra;
    uint64_t capacity;  // 0: exactly what the whole element needs
    bool whole;
  };
  const Case cases[] = {
      {"the application stylesheet, exact room", std::string(assets::kAppStylesheet), 0, true},
      {"no extra stylesheet", "", 0, true},
      {"a '<' at the start", "<b{}", 0, false},
      {"a '<' inside a comment", "a{}/* </style><script> */b{}", 0, false},
      {"a '<' as the last byte", "a{}<", 0, false},
      {"short by the closing tag's last byte", small, before + style_element(small).size() - 1,
       false},
      {"room for the closing tag but not the extra stylesheet", std::string(assets::kAppStylesheet),
       before + kStyleOpen.size() + kit + kStyleClose.size(), false},
      {"no room for the kit stylesheet, room for the rest", small,
       before + kStyleOpen.size() + kit - 1, false},
      {"no room for the opening tag", "", before + kStyleOpen.size() - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMemory t(kMemory);
    const Memory& m = t.mem();
    const std::string element = style_element(c.extra);
    start_page(t, c.capacity != 0 ? c.capacity : before + element.size());
    const uint64_t appended = emit_kit_stylesheet(m, kBuf, c.extra, kOk);
    if (c.whole) {
      EXPECT_EQ(appended, element.size());
      EXPECT_EQ(m.load_u8(kOk), 1);
      EXPECT_EQ(contents(t), std::string(kBefore) + element);
    } else {
      EXPECT_EQ(appended, 0u);
      EXPECT_EQ(m.load_u8(kOk), 0);
      EXPECT_EQ(contents(t), kBefore);
    }
  }
}

TEST(KitScript, ElementStandsWholeOrNotAtAll) {
  const uint64_t element = script_element().size();
  const uint64_t before = kBefore.size();
  struct Case {
    const char* name;
    uint64_t capacity;
    bool whole;
  };
  const Case cases[] = {
      {"exact room", before + element, true},
      {"ample room", before + element + 100, true},
      {"short by the closing tag's last byte", before + element - 1, false},
      {"room for the opening tag only", before + 8, false},
      {"no room at all", before, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMemory t(kMemory);
    const Memory& m = t.mem();
    start_page(t, c.capacity);
    const uint64_t appended = emit_kit_script(m, kBuf, kOk);
    EXPECT_EQ(appended, c.whole ? element : 0u);
    EXPECT_EQ(m.load_u8(kOk), c.whole ? 1 : 0);
    EXPECT_EQ(contents(t), std::string(kBefore) + (c.whole ? script_element() : ""));
  }
}

TEST(KitElements, FollowEachOtherInOneBuffer) {
  // The frame writes the style element and then the script element; a script
  // that does not fit takes only itself out.
  TestMemory t(kMemory);
  const Memory& m = t.mem();
  const std::string style = style_element(assets::kAppStylesheet);
  start_page(t, kBefore.size() + style.size() + script_element().size() - 1);
  EXPECT_EQ(emit_kit_stylesheet(m, kBuf, assets::kAppStylesheet, kOk), style.size());
  EXPECT_EQ(m.load_u8(kOk), 1);
  EXPECT_EQ(emit_kit_script(m, kBuf, kOk), 0u);
  EXPECT_EQ(m.load_u8(kOk), 0);
  EXPECT_EQ(contents(t), std::string(kBefore) + style);
}

}  // namespace
}  // namespace vh
