// The five file stores behind channels 4 (own folder), 8 (uploads), 9 (relay
// outbox), 10 (static) and 12 (logs).
#pragma once

#include <cstdint>

namespace vh::host {

// Reserves the store block (once per process) and sets the five stores up
// under root, the program's folder: the own-folder store is opened at once,
// the other four are prepared at their first use. An empty root leaves every
// store disabled.
void stores_setup(const char* root);
// Closes every store; until the next set-up every store channel answers -1.
void stores_reset();

// host_write and host_read on a store channel, after the common argument rule.
int64_t store_write(uint64_t channel, const uint8_t* bytes, uint64_t length);
int64_t store_read(uint64_t channel, uint8_t* buffer, uint64_t capacity);

}  // namespace vh::host
