// The JSON reader on arbitrary bytes, under a real stack budget: it must never
// fault, must record an error exactly when it returns no tree, and must leave
// the heap as it found it once the tree (if any) is freed.
#include <cstring>
#include <vector>

#include "core/heap.hpp"
#include "core/json.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

constexpr uint64_t kHeap = 0;
constexpr uint64_t kParser = 64;
constexpr uint64_t kStatus = 160;
constexpr uint64_t kRegion = 4096;
constexpr uint64_t kRegionSize = 200'000;
constexpr uint64_t kText = kRegion + kRegionSize;
constexpr uintptr_t kStackBudget = 1024 * 1024;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool heap_is_empty(const vh::Memory& m) {
  vh::HeapView h(m, kHeap);
  vh::HeapBlockView first(m, h.start());
  return first.size() == h.size() && !first.in_use();
}

// Walks a tree and checks what every node claims about itself.
void check_tree(const vh::Memory& m, uint64_t node, uint64_t depth) {
  check(depth <= vh::kJsonMaxDepth + 1);
  vh::JsonValueView v(m, node);
  switch (v.kind()) {
    case vh::JsonKind::kString:
      check(m.load_u8(v.data() + v.length()) == 0);
      break;
    case vh::JsonKind::kNumber:
      check(v.data() >= kText && v.length() > 0);
      check(v.is_integer() || v.integer() == 0);
      break;
    case vh::JsonKind::kArray:
    case vh::JsonKind::kObject: {
      uint64_t count = 0;
      for (uint64_t c = v.data(); c != 0; c = vh::JsonValueView(m, c).next(), ++count) {
        check((vh::JsonValueView(m, c).key() != 0) == (v.kind() == vh::JsonKind::kObject));
        check_tree(m, c, depth + 1);
      }
      check(count == v.length());
      break;
    }
    default:
      check(v.kind() <= vh::JsonKind::kTrue);
  }
}

}  // namespace

VARNHOLT_FUZZ_TARGET(json) {
  static std::vector<uint8_t> block;
  if (block.size() < kText + size) block.resize(kText + size);
  if (size) std::memcpy(block.data() + kText, data, size);
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  vh::Memory m(block.data(), block.size(), nullptr, here - kStackBudget);

  vh::heap_init(m, kHeap, kRegion, kRegionSize, kStatus);
  uint64_t root = vh::json_parse_document(m, kHeap, kParser, kText, size, kStatus);
  vh::JsonParserView p(m, kParser);
  check(m.load_u8(kStatus) == (root != 0 ? 1 : 0));
  if (root == 0) {
    const uint64_t error = static_cast<uint64_t>(p.error());
    check(error >= 1 && error <= 12);
    check(p.error_position() >= kText && p.error_position() <= kText + size);
    check(heap_is_empty(m));
    return 0;
  }
  check(p.error() == vh::JsonError::kNone);
  check_tree(m, root, 0);
  check(vh::json_free_tree(m, kHeap, root, kStatus) > 0);
  check(m.load_u8(kStatus) == 1);
  check(heap_is_empty(m));
  return 0;
}
