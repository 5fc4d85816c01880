// The boundary between the host layer and the application: the working
// memory's shape, the channel numbers and the two host calls. This header is
// the only part of host/ that code above the host layer may include.
#pragma once

#include <cstdint>

namespace vh {

// The application's working memory: one block for the life of the process.
inline constexpr uint64_t kGuestMemorySize = 71'446'528;
// Its first bytes start from the image built into the program; the rest is zero.
inline constexpr uint64_t kBuiltInImageSize = 68'592;
// The application may use this much stack below the point where the host calls it.
inline constexpr uint64_t kApplicationStackBytes = 1'048'576;

enum HostChannel : uint64_t {
  kChannelConsoleOut = 0,
  kChannelConsoleIn = 1,
  kChannelNetwork = 2,
  kChannelClock = 3,
  kChannelOwnFolder = 4,
  kChannelDatabaseRead = 5,
  kChannelDatabaseWrite = 6,
  kChannelRandomRequest = 7,
  kChannelUploads = 8,
  kChannelRelayOutbox = 9,
  kChannelStatic = 10,
  kChannelLogKey = 11,
  kChannelLogs = 12,
  kChannelRandomBytes = 13,
  kChannelDatabaseKey = 14,
  // The open connection's receive deadline: a read gives it, a write of one
  // word moves it (both as ClockTicks, the clock channel's units).
  kChannelNetworkDeadline = 15,
  // The application's stack: a write of length 0 zero-fills what the frames
  // below the caller left there, down to the application's stack limit, and
  // answers 0 (the host, not the application, reaches the process's stack).
  kChannelStack = 16,
};
inline constexpr uint64_t kChannelCount = 17;

// (channel, address of bytes, length, offset of the same range in the working
// memory) -> count, or -1. The host ignores the offset; it answers -1 for any
// range that does not lie wholly inside the working memory.
using HostWriteFn = int64_t (*)(uint64_t channel, const uint8_t* bytes, uint64_t length,
                                uint64_t offset);
using HostReadFn = int64_t (*)(uint64_t channel, uint8_t* buffer, uint64_t capacity,
                               uint64_t offset);

struct HostCallTable {
  HostWriteFn host_write;
  HostReadFn host_read;
};

// Defined by the application: its entry, called once by the process entry, and
// the image its working memory starts from. The process ends with the low 32
// bits of the result as its exit code.
int64_t service_main(uint8_t* memory, uint64_t size, const HostCallTable* calls,
                     uintptr_t stack_limit);
const uint8_t* application_image();

}  // namespace vh
