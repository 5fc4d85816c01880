// Replays every committed fuzz corpus through its target in the ordinary test
// run, so an input that once broke a parser keeps being checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_target.hpp"

namespace vh::fuzz {

const Target*& registered_targets() {
  static const Target* head = nullptr;
  return head;
}

namespace {

TEST(FuzzCorpus, EveryTargetRunsItsWholeCorpus) {
  const std::filesystem::path root = VARNHOLT_FUZZ_CORPUS;
  for (const Target* t = registered_targets(); t != nullptr; t = t->next) {
    SCOPED_TRACE(t->name);
    const std::filesystem::path dir = root / t->name;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << "no corpus for " << t->name;
    size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      SCOPED_TRACE(entry.path().filename().string());
      EXPECT_EQ(t->fn(bytes.data(), bytes.size()), 0);
      ++inputs;
    }
    EXPECT_GT(inputs, 0u);
  }
}

}  // namespace
}  // namespace vh::fuzz
