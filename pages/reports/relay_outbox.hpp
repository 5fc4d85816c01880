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
// holds (only its presence is asked for, so a marker of any size answers),
// or not; or the folder could not be asked, so nobody can tell.
enum class Relay : uint8_t { kInstalled, kNotInstalled, kFolderRefused };
Relay relay_installed(Page& p);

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
  // The store had no room for the file, in the folder (which the relay's own
  // files fill) or on its disk: the old one stays, and the next rewrite once
  // there is room writes it.
  kNoRoom,
  // The folder could not be used (neither the marker looked for nor the file
  // written), as for a folder renamed away, replaced or deleted since it was
  // opened: the old file stays, and nothing is written there until a restart
  // opens the folder that is at its path.
  kFolderRefused,
};
// Rebuilds "outbox.json" from the switched-on reminders when the relay is
// installed. Replaces the current result.
OutboxWrite write_outbox_json(Page& p);

}  // namespace vh::pages
