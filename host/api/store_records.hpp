// StoreRequest and StoreReply: the records of the five file-store channels
// (own folder, uploads, relay outbox, static, logs), as both sides read and
// write them. Every word is a little-endian u64; every byte field is
// zero-filled to a multiple of 8 and its length word does not count the fill.
//
// A request, written to the store's channel in one or more writes:
//   {op, name length, name}           read, delete, stat
//   {op, name length, name, n, data}  write (the whole file)
//   {op}                              list
// Its reply, read once: {status, payload length, payload}, where the payload
// is, for a found file: read, the file's bytes; stat {size}; delete {1};
// write {bytes written, 1 when a file was replaced else 0}; list {count, then
// for each file {size, name length, name}}. An absent file answers
// {absent, 0}; a write the store has no room for (its file count or its
// quota reached) {full, 0}, and one the disk has no room for (the file
// system full, or its owner's quota on it reached) {disk full, 0}, neither
// adding a file. Every other outcome makes the read answer -1.
#pragma once

#include <cstdint>

namespace vh {

enum StoreOp : uint64_t {
  kStoreOpWrite = 0,
  kStoreOpRead = 1,
  kStoreOpDelete = 2,
  kStoreOpList = 3,
  kStoreOpStat = 4,
};
enum StoreStatus : uint64_t {
  kStoreStatusOk = 0,
  kStoreStatusAbsent = 1,
  kStoreStatusFull = 2,      // a write only: the store's file count or quota
  kStoreStatusDiskFull = 3,  // a write only: no room on the disk
};

// A store file's name: 1 to 128 bytes.
inline constexpr uint64_t kStoreNameMax = 128;
// The request's op and name length words, before the name.
inline constexpr uint64_t kStoreRequestHeadBytes = 16;
// The reply's status and payload length words, before the payload.
inline constexpr uint64_t kStoreReplyHeadBytes = 16;
// The whole reply of a stat and of a write.
inline constexpr uint64_t kStoreStatReplyBytes = kStoreReplyHeadBytes + 8;
inline constexpr uint64_t kStoreWriteReplyBytes = kStoreReplyHeadBytes + 16;

// The folders beside the program that the application's pages and the log
// service name when one of them cannot be used (the host's store table holds
// them as the folders it opens).
inline constexpr char kUploadsStoreFolder[] = "uploads";
inline constexpr char kRelayOutboxStoreFolder[] = "relay/outbox";
inline constexpr char kLogsStoreFolder[] = "logs";

// The uploads store's limits: the largest file, all files' bytes together and
// the number of files. The store refuses a write past any of them; the
// application sizes its uploads by the first and names the other two when
// the store answers that it is full.
inline constexpr uint64_t kUploadsStoreFileBytesMax = 31'457'280;
inline constexpr uint64_t kUploadsStoreQuotaBytes = 536'870'912;
inline constexpr uint64_t kUploadsStoreFilesMax = 2'000;

}  // namespace vh
