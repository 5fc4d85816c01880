// The client of the relay outbox store: the folder where the separately
// installed relay puts its marker and reads the outbox that the application
// writes. One StoreRequest at a time, laid out in the request's arena, then
// its StoreReply; a failed channel call is a fault (the service call's), but
// for a write the store refused.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "web/request.hpp"

namespace vh::web {

// Whether the store holds a file of that name. Only the file's size is asked
// for, never its bytes, so a file of any size answers.
bool relay_file_present(const Memory& m, std::string_view name);

// Writes the whole file (the store replaces it through a temporary file, so
// a reader never sees half of it); true when it was written, false when the
// store refused it (its quota or its file count reached, the folder
// unusable), which leaves the old file as it was.
bool relay_store_write_file(const Memory& m, std::string_view name, Bytes data);

}  // namespace vh::web
