// The uploads store client: the application's whole access to the uploads
// folder, where the documents and disclosures are kept. Each call builds one
// StoreRequest, hands it to the store in one write through the service's
// uploads calls and reads the StoreReply in one read. A refusal of the store
// (a name it does not take, a write over its limits, a failing disk) is a
// failed channel call and so a fault that ends the request with 500; a file
// the store does not have is an ordinary answer.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "web/layout.hpp"
#include "web/request.hpp"

namespace vh::web {

// The largest file the store keeps, and so the largest file an upload takes.
using web_layout::kUploadFileBytesMax;

// Stores the bytes under the name, replacing a file of that name; answers
// the reply's status word (0 stored). A file over kUploadFileBytesMax, or a
// name too long for the transfer area beside it, is a fault: an action
// refuses such a file before it asks.
int64_t upload_store_write(const Memory& m, Bytes name, Bytes data);
// Reads the named file into the transfer area; answers its length, or -1
// when the store has no such file. Its bytes are then upload_store_file.
int64_t upload_store_read(const Memory& m, Bytes name);
// The bytes of the file read last (valid after upload_store_read answered n).
Bytes upload_store_file(uint64_t length);
// Deletes the named file; answers the status word: 0 deleted, 1 no such file.
int64_t upload_store_delete(const Memory& m, Bytes name);
// Zero-fills the transfer area as far as the previous request's uploads and
// downloads used it; run as each request or job begins.
void uploads_clear_previous(const Memory& m);

}  // namespace vh::web
