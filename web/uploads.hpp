// The uploads store client: the application's whole access to the uploads
// folder, where the documents and disclosures are kept. Each call builds one
// StoreRequest, hands it to the store in one write through the service's
// uploads calls and reads the StoreReply in one read. The store's refusal of
// a write (its file count or its quota reached, a failing disk; the store's
// answer does not say which, nor tell a name it does not take from them) is
// an answer. Every other refusal (a store whose folder cannot be used at
// all, which refuses the request itself; any refusal of a read or a delete;
// a reply that breaks the channel's rules) is a failed channel call and so a
// fault that ends the request with 500. A file the store does not have is an
// ordinary answer.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "web/layout.hpp"
#include "web/request.hpp"

namespace vh::web {

// The largest file the store keeps, and so the largest file an upload takes.
using web_layout::kUploadFileBytesMax;

// Stores the bytes under the name, replacing a file of that name; true when
// stored, false when the store refused the file (a new name while the folder
// holds kUploadsStoreFilesMax files, all files' bytes past
// kUploadsStoreQuotaBytes, a disk that failed), which leaves the folder as it
// was. A file over kUploadFileBytesMax, or a name too long for the transfer
// area beside it, is a fault: an action refuses such a file before it asks.
bool upload_store_write(const Memory& m, Bytes name, Bytes data);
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
