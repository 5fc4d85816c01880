// The channel table and the small channels: argument rule, clock, random
// request, random bytes, environment keys, console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/host.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

class Channels : public testing::Test {
 protected:
  void SetUp() override { host::attach_memory(t.raw(), t.size()); }
  void TearDown() override { host::attach_memory(nullptr, 0); }
  int64_t write(uint64_t ch, uint64_t off, uint64_t len) {
    return host::host_write(ch, t.raw(off), len, off);
  }
  int64_t read(uint64_t ch, uint64_t off, uint64_t cap) {
    return host::host_read(ch, t.raw(off), cap, off);
  }
  void put_random_request(uint64_t first, uint64_t n) {
    t.mem().store_u64(0, first);
    t.mem().store_u64(8, n);
  }
  test::TestMemory t{1 << 20};
};

TEST_F(Channels, OperationsAChannelDoesNotOfferAnswerMinusOne) {
  struct Case {
    uint64_t channel;
    bool write;
  } cases[] = {{3, true}, {11, true}, {13, true}, {14, true}, {16, true}, {16, false},
               {17, true}, {17, false}, {99, false}, {UINT64_MAX, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << (c.write ? " write" : " read"));
    EXPECT_EQ(c.write ? write(c.channel, 64, 8) : read(c.channel, 64, 8), -1);
  }
}

TEST_F(Channels, CommonArgumentRuleAndRangesOutsideTheMemory) {
  // A null address, an oversized length, or a range past the memory's end.
  EXPECT_EQ(host::host_write(kChannelOwnFolder, nullptr, 8, 0), -1);
  EXPECT_EQ(host::host_read(kChannelClock, nullptr, 8, 0), -1);
  EXPECT_EQ(host::host_read(kChannelRandomBytes, t.raw(), 2'147'483'648ULL, 0), -1);
  EXPECT_EQ(host::host_read(kChannelClock, t.raw(t.size() - 4), 8, 0), -1);
  uint8_t outside[16];
  EXPECT_EQ(host::host_read(kChannelClock, outside, 8, 0), -1);
  EXPECT_EQ(host::host_write(kChannelConsoleOut, outside, 1, 0), -1);
  // A rejected write leaves a pending random request as it was.
  put_random_request(0, 5);
  ASSERT_EQ(write(kChannelRandomRequest, 0, 16), 16);
  EXPECT_EQ(host::host_write(kChannelRandomRequest, nullptr, 16, 0), -1);
  EXPECT_EQ(read(kChannelRandomRequest, 64, 24), 24);
}

TEST_F(Channels, ClockNeedsEightBytesAndReadsTicksSince1601) {
  std::memset(t.raw(64), 0xEE, 16);
  EXPECT_EQ(read(kChannelClock, 64, 7), -1);
  EXPECT_EQ(read(kChannelClock, 64, 8), 8);
  uint64_t ticks = t.mem().load_u64(64);
  uint64_t unix_seconds = static_cast<uint64_t>(time(nullptr));
  EXPECT_NEAR(static_cast<double>(ticks / 10'000'000 - 11'644'473'600ULL),
              static_cast<double>(unix_seconds), 5.0);
  EXPECT_EQ(t.raw(72)[0], 0xEE);  // only one word is written
}

TEST_F(Channels, RandomRequestStateMachine) {
  const uint64_t reply = 64;
  // Refused requests: too many bytes, a nonzero first word, the wrong length.
  for (auto [first, n, len] : {std::tuple{0ull, 4097ull, 16ull}, {1ull, 5ull, 16ull},
                               {0ull, 0ull, 16ull}, {0ull, 5ull, 24ull}}) {
    put_random_request(first, n);
    EXPECT_EQ(write(kChannelRandomRequest, 0, len), -1);
    EXPECT_EQ(read(kChannelRandomRequest, reply, 4096 + 16), -1);
  }
  put_random_request(0, 5);
  ASSERT_EQ(write(kChannelRandomRequest, 0, 16), 16);
  std::memset(t.raw(reply), 0xEE, 32);
  EXPECT_EQ(read(kChannelRandomRequest, reply, 16), -1);  // too small: stays pending
  EXPECT_EQ(read(kChannelRandomRequest, reply, 24), 24);
  EXPECT_EQ(t.mem().load_u64(reply), 0u);
  EXPECT_EQ(t.mem().load_u64(reply + 8), 5u);
  EXPECT_EQ(t.raw(reply)[21], 0);  // the fill is zero
  EXPECT_EQ(t.raw(reply)[23], 0);
  EXPECT_EQ(t.raw(reply)[24], 0xEE);
  EXPECT_EQ(read(kChannelRandomRequest, reply, 24), 0);  // delivered
  put_random_request(0, 4096);
  ASSERT_EQ(write(kChannelRandomRequest, 0, 16), 16);
  EXPECT_EQ(read(kChannelRandomRequest, reply, 4096 + 16), 4096 + 16);
  // An invalid write clears the pending request.
  put_random_request(0, 8);
  ASSERT_EQ(write(kChannelRandomRequest, 0, 16), 16);
  EXPECT_EQ(write(kChannelRandomRequest, 0, 8), -1);
  EXPECT_EQ(read(kChannelRandomRequest, reply, 64), -1);
}

TEST_F(Channels, RandomBytesFillTheWholeRange) {
  EXPECT_EQ(read(kChannelRandomBytes, 64, 0), 0);
  EXPECT_EQ(read(kChannelRandomBytes, 64, 4096), 4096);
  int zeros = 0;
  for (int i = 0; i < 4096; ++i) zeros += t.raw(64)[i] == 0;
  EXPECT_LT(zeros, 64);
}

TEST_F(Channels, EnvironmentKeys) {
  const std::string k255(255, 'k');
  struct Case {
    const char* value;  // nullptr: unset
    uint64_t capacity;
    int64_t answer;
  } cases[] = {
      {nullptr, 512, -1},
      {"", 512, -1},
      {k255.c_str(), 255, 255},
      {k255.c_str(), 254, -1},
      {"abc", 3, 3},
      {"abc", 2, -1},
      {"ab\xC3\xA9z", 512, -1},  // one non-ASCII character
      // Bytes that are no well-formed UTF-8 are not ASCII either.
      {"ab\xC1\x81", 512, -1},  // an overlong form of "A"
      {"ab\xC0z", 512, -1},
      {"abc\xC3", 512, -1},  // cut off by the end
      {"ab\xE0\x80\x81", 512, -1},
      {"ab\x80z", 512, -1},
  };
  const std::string k256(256, 'k');
  for (uint64_t channel : {kChannelLogKey, kChannelDatabaseKey}) {
    const char* name = channel == kChannelLogKey ? "VARNHOLT_LOG_KEY" : "VARNHOLT_DB_KEY";
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << name << " capacity " << c.capacity);
      if (c.value) setenv(name, c.value, 1); else unsetenv(name);
      std::memset(t.raw(64), 0, 512);
      EXPECT_EQ(read(channel, 64, c.capacity), c.answer);
      if (c.answer > 0) {
        EXPECT_EQ(std::memcmp(t.raw(64), c.value, static_cast<size_t>(c.answer)), 0);
      }
    }
    setenv(name, k256.c_str(), 1);
    EXPECT_EQ(read(channel, 64, 512), -1);
    // The bytes before a non-ASCII character are copied, the answer is still -1.
    setenv(name, "ab\xC3\xA9z", 1);
    EXPECT_EQ(read(channel, 64, 512), -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.raw(64)), 2), "ab");
    unsetenv(name);
  }
}

TEST_F(Channels, ConsoleReadOfAClosedPipeAnswersZero) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(read(kChannelConsoleIn, 64, 16), 0);
  dup2(saved, 0);
  close(saved);
}

TEST_F(Channels, AConsoleWriteThatFindsNoRoomAnswersMinusOne) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int saved = dup(1);
  dup2(full, 1);
  close(full);
  t.put(64, "hello");
  const int64_t answer = write(kChannelConsoleOut, 64, 5);
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(answer, -1);
}

TEST_F(Channels, ConsoleWriteTakesTheLengthAsThirtyTwoBits) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int saved = dup(1);
  dup2(fds[1], 1);
  t.put(64, "hello");
  int64_t answer = write(kChannelConsoleOut, 64, (1ULL << 32) + 5);
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  char got[8] = {};
  ASSERT_EQ(::read(fds[0], got, sizeof got), 5);
  close(fds[0]);
  EXPECT_EQ(answer, 5);
  EXPECT_STREQ(got, "hello");
}

}  // namespace
}  // namespace vh
