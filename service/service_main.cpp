// The application entry. For now it opens the listener, prints the address
// line, waits for one connection, reads what arrives, closes it and returns 0.
#include "core/buffer.hpp"
#include "core/memory.hpp"
#include "host/api/memory_map.hpp"
#include "service/log_service.hpp"
#include "service/manifest.hpp"

namespace vh {
namespace {

// Scratch for the address line and the one connection, in the service's work area.
constexpr uint64_t kLineBuffer = memory_map::kServiceWorkArea.offset;
constexpr uint64_t kLineStatus = kLineBuffer + kByteBufferRecordSize;
constexpr uint64_t kLineArea = kLineBuffer + 32;
constexpr uint64_t kLineCapacity = 64;

int64_t run(const Memory& m) {
  // A log key that cannot chain the log ends the start before the listener exists.
  if (int64_t r = log_key_check(m, kChannelConsoleOut, kChannelLogKey); r != 0) return r;
  if (m.host_write(kChannelNetwork, memory_map::kReceiveBuffer.offset, 0) < 0)
    raise_fault(FaultCode::kChannelFailed);
  int64_t port = manifest_get(m, kManifestListenPort);
  if (port >= 1) {
    buffer_init_with_capacity(m, kLineBuffer, kLineArea, kLineCapacity);
    constexpr char kHttps[] = "https://127.0.0.1:";
    constexpr char kHttp[] = "http://127.0.0.1:";
    if (manifest_get(m, kManifestTls) != 0)
      buffer_append_raw(m, kLineBuffer, kHttps, sizeof kHttps - 1, kLineStatus);
    else
      buffer_append_raw(m, kLineBuffer, kHttp, sizeof kHttp - 1, kLineStatus);
    buffer_append_int(m, kLineBuffer, port, 10, kLineStatus);
    buffer_push_byte(m, kLineBuffer, '\n', kLineStatus);
    if (m.host_write(kChannelConsoleOut, kLineArea, buffer_length(m, kLineBuffer)) < 0)
      raise_fault(FaultCode::kChannelFailed);
  }
  for (;;) {
    int64_t waiting = m.host_read(kChannelNetwork, memory_map::kReceiveBuffer.offset, 0);
    if (waiting < 0) raise_fault(FaultCode::kChannelFailed);
    if (waiting == 1) break;
  }
  m.host_read(kChannelNetwork, memory_map::kReceiveBuffer.offset,
              memory_map::kReceiveBuffer.size);
  m.host_write(kChannelNetwork, memory_map::kReceiveBuffer.offset, 0);
  return 0;
}

}  // namespace

int64_t service_main(uint8_t* memory, uint64_t size, const HostCallTable* calls,
                     uintptr_t stack_limit) {
  Memory m(memory, size, calls, stack_limit);
  try {
    return run(m);
  } catch (const Fault& f) {
    return f.value();
  }
}

}  // namespace vh
