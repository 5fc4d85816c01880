// The relay outbox: the file through which reminders leave the system. A
// separately installed relay announces itself with its marker file in the
// relay outbox store and sends what "outbox.json" there lists; while the
// marker is present the application rewrites that file, whole, from the
// reminders the user switched on.
#pragma once

#include <cstdint>

#include "web/page.hpp"

namespace vh::pages {

// Whether the relay is installed: its marker is in the store, whatever it
// holds (only its presence is asked for, so a marker of any size answers).
bool relay_installed(Page& p);

// What rebuilding the outbox did.
enum class OutboxWrite : uint8_t {
  // The relay is not installed: nothing was written.
  kNoRelay,
  // The outbox now lists every switched-on reminder.
  kWritten,
  // The list of switched-on reminders could not be read, or its text did not
  // fit: the outbox was left as it was, never rewritten empty or cut short.
  kNotRead,
  kTooLong,
  // The store refused the file: the old one stays.
  kRefused,
};
// Rebuilds "outbox.json" from the switched-on reminders when the relay is
// installed. Replaces the current result.
OutboxWrite write_outbox_json(Page& p);

}  // namespace vh::pages
