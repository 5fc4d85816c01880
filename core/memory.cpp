#include "core/memory.hpp"

namespace vh {

void raise_fault(FaultCode code) { throw Fault{code}; }

int64_t Memory::host_write(uint64_t channel, uint64_t at, uint64_t length) const {
  const uint8_t* p = bytes(at, length);
  if (calls_ == nullptr) raise_fault(FaultCode::kChannelFailed);
  return calls_->host_write(channel, p, length, at);
}

int64_t Memory::host_read(uint64_t channel, uint64_t at, uint64_t capacity) const {
  uint8_t* p = bytes(at, capacity);
  if (calls_ == nullptr) raise_fault(FaultCode::kChannelFailed);
  return calls_->host_read(channel, p, capacity, at);
}

}  // namespace vh
