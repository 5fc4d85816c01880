// The client of the relay outbox store: the folder where the separately
// installed relay puts its marker and reads the outbox that the application
// writes. One StoreRequest at a time, laid out in the request's arena, then
// its StoreReply. Every refusal of the store is an answer the pages and the
// scheduled job tell (web/store_answer.hpp): a folder the relay filled, a
// disk with no room, and a folder that cannot be used (one renamed away,
// replaced or deleted since the store opened it among them). A reply that
// breaks the channel's rules is a fault.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "web/request.hpp"
#include "web/store_answer.hpp"

namespace vh::web {

// Whether the store holds a file of that name: done when it does, absent
// when the folder holds none, refused when the folder could not be asked.
// Only the file's size is asked for, never its bytes, so a file of any size
// answers.
StoreAnswer relay_file_lookup(const Memory& m, std::string_view name);

// Writes the whole file (the store replaces it through a temporary file, so
// a reader never sees half of it): done; full (the folder's quota or file
// count reached, which the relay's own files may fill); disk full; or
// refused (a folder that cannot be used). Each but done leaves the old file
// as it was.
StoreAnswer relay_store_write_file(const Memory& m, std::string_view name, Bytes data);

}  // namespace vh::web
