// The host layer's state and its two calls.
#pragma once

#include <cstdint>

#include "host/api/host_api.hpp"

namespace vh::host {

// Binds the host calls to a working memory (done once by the process entry; the
// tests bind their own). Resets every channel's state.
void attach_memory(uint8_t* base, uint64_t size);

// True when [p, p + length) lies wholly inside the attached working memory.
bool range_in_memory(const uint8_t* p, uint64_t length);

int64_t host_write(uint64_t channel, const uint8_t* bytes, uint64_t length, uint64_t offset);
int64_t host_read(uint64_t channel, uint8_t* buffer, uint64_t capacity, uint64_t offset);

const HostCallTable* call_table();

// Network channel (channel 2).
int64_t network_write(const uint8_t* bytes, uint64_t length);
int64_t network_read(uint8_t* buffer, uint64_t capacity);
void network_reset();

// The attached working memory, for the one word the host writes on its own.
uint8_t* memory_base();

}  // namespace vh::host
