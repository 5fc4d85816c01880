// The uploads store client: the application's whole access to the uploads
// folder, where the documents and disclosures are kept. Each call builds one
// StoreRequest, hands it to the store in one write through the service's
// uploads calls and reads the StoreReply in one read. Every refusal of the
// store is an answer the pages show: a write past the folder's file count or
// quota, and one the disk has no room for, which the store tells as such,
// and every other refusal, which it does not tell apart: a folder that cannot
// be used (not a folder, one the program may not change, or one no longer at
// its path), a disk that fails, a name it does not take.
// A reply that breaks the channel's rules, and a request too large for the
// client's own areas, are faults that end the request with 500. A file the
// store does not have is an ordinary answer.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "web/layout.hpp"
#include "web/request.hpp"
#include "web/store_answer.hpp"

namespace vh::web {

// The largest file the store keeps, and so the largest file an upload takes.
using web_layout::kUploadFileBytesMax;

// What the store answered: done; no such file (a read or a delete); no room
// in the folder, in files or in bytes (a write); no room on the disk that
// holds it (a write); or refused (web/store_answer.hpp).
using UploadAnswer = StoreAnswer;
// A read's answer and, when done, the file's length.
struct UploadRead {
  UploadAnswer answer;
  uint64_t length;
};

// Stores the bytes under the name, replacing a file of that name: done,
// full, disk full or refused; each refusal leaves no new file in the folder. A file
// over kUploadFileBytesMax, or a name too long for the transfer area beside
// it, is a fault: an action refuses such a file before it asks.
UploadAnswer upload_store_write(const Memory& m, Bytes name, Bytes data);
// Reads the named file into the transfer area; when done, its bytes are then
// upload_store_file(length).
UploadRead upload_store_read(const Memory& m, Bytes name);
// The bytes of the file read last (valid after upload_store_read was done).
Bytes upload_store_file(uint64_t length);
// Deletes the named file: done, no such file, or refused (the file stays).
UploadAnswer upload_store_delete(const Memory& m, Bytes name);
// Zero-fills the transfer area as far as the previous request's uploads and
// downloads used it; run as each request or job begins.
void uploads_clear_previous(const Memory& m);

}  // namespace vh::web
