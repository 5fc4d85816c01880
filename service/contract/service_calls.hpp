// The service calls: the only way the application reaches the database
// bridge, the crypto service, the log service, the uploads and relay outbox
// stores and the console. Each is a thin, fixed entry point that names the
// channel, catalog or area itself, so the application never does.
//
// Fault rules: the database and crypto calls turn a failure that the service
// reports by a negative result into fault 1, so the application never has to
// handle a half-finished exchange. The uploads and relay outbox calls answer
// every refusal of their store as a value. A fault inside a call made for a
// request ends that request; inside the scheduled job it ends the job.
//
// The records these calls move are the host's (QueryRequest and QueryResult,
// StoreRequest and StoreReply, CryptoRequest and CryptoReply), included here
// for the application together with the statements by name.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "host/api/crypto_records.hpp"
#include "host/api/query_records.hpp"
#include "host/api/store_records.hpp"
#include "service/contract/statements.hpp"

namespace vh {

// Database: one send, then one receive on the same catalog, nothing between.
// A send answers the request length when the statement ran, 0 when the bridge
// refused it or it failed in the host; a refusal shows as the failure result
// {3, 0, 0} (24 bytes) of the receive. A result larger than the capacity is
// fault 1; a failed channel call fault 3.
int64_t db_read_send(const Memory& m, uint64_t request, uint64_t length);
int64_t db_read_receive(const Memory& m, uint64_t dest, uint64_t capacity);
int64_t db_write_send(const Memory& m, uint64_t request, uint64_t length);
int64_t db_write_receive(const Memory& m, uint64_t dest, uint64_t capacity);

// Uploads store: one write of a whole StoreRequest, then one read of the
// StoreReply. Each answers the channel's count, or -1 when the store refused
// the request, never a fault: the household's own folder is what the store
// refuses for (one that is not a folder or may not be changed, a disk that
// fails, the file count and the quota the uploads fill), and the pages say so.
int64_t uploads_write(const Memory& m, uint64_t request, uint64_t length);
int64_t uploads_read(const Memory& m, uint64_t dest, uint64_t capacity);

// Relay outbox store, the folder the separately installed relay reads: the
// same exchange as the uploads store, and the same answers. The store refuses
// for the household's folder too (one the relay filled, one that cannot be
// used, or one renamed away or deleted since it was opened), and the pages
// and the scheduled job say so.
int64_t relay_store_send(const Memory& m, uint64_t request, uint64_t length);
int64_t relay_store_receive(const Memory& m, uint64_t dest, uint64_t capacity);

// Console: one line of text for the person watching the program (a
// scheduled job's report of a step that failed). A line the console cannot
// take is lost: answers the count, or -1 then.
int64_t console_line(const Memory& m, uint64_t text, uint64_t length);

// Crypto service: any number of sends that together deliver one whole
// CryptoRequest, then one receive, which runs it once and copies the
// CryptoReply {status, length, payload}. A send with a negative count or more
// than 4,096 bytes pending is fault 1; so is a receive with nothing pending, a
// request the service refuses or a reply larger than the capacity. A second
// receive without a new send answers 0.
int64_t crypto_send(const Memory& m, uint64_t source, int64_t count);
int64_t crypto_receive(const Memory& m, uint64_t dest, uint64_t capacity);

// The crypto client, over the crypto request and reply areas: one send and
// one receive per call, every refusal already a fault.
// The first request_length bytes of the request area, sent; answers the
// length of the reply now in the reply area.
int64_t crypto_call(const Memory& m, uint64_t request_length);
// 32 random bytes as 64 lower-case hex characters at dest; answers 64.
int64_t new_random_token(const Memory& m, uint64_t dest);
// A new PasswordHashText at dest; answers its length (91).
int64_t hash_password(const Memory& m, uint64_t password, uint64_t password_length,
                      uint64_t dest);
// 1 when the password matches the stored PasswordHashText, else 0; a stored
// text that cannot be parsed is refused by the service, hence a fault.
int64_t verify_password(const Memory& m, uint64_t password, uint64_t password_length,
                        uint64_t stored, uint64_t stored_length);

// Log: one line of the tamper-evident log. log_service_write answers the
// message length when the line was written, -1 when it was not; the log
// service's faults pass through. log_event builds text + the number in
// decimal (nothing for a negative number) in the request state's scratch
// buffer, which it re-binds and clears, logs it, drops the log service's -1
// and answers the length of the message built.
int64_t log_service_write(const Memory& m, uint64_t message, uint64_t length);
int64_t log_event(const Memory& m, uint64_t text, uint64_t length, int64_t number);

}  // namespace vh
