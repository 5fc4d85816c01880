// The service calls: the only way the application reaches the database
// bridge, the crypto service, the log service and the uploads store. Each is a
// thin, fixed entry point that names the channel, catalog or area itself, so
// the application never does.
//
// Fault rules: the database and crypto calls turn a failure that the service
// reports by a negative result into fault 1, and the uploads calls turn a
// failed channel call into fault 3, so the application never has to handle a
// half-finished exchange. A fault inside a call made for a request ends that
// request; inside the scheduled job it ends the job.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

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
// StoreReply. Each answers the channel's count; -1 from the channel is fault 3.
int64_t uploads_write(const Memory& m, uint64_t request, uint64_t length);
int64_t uploads_read(const Memory& m, uint64_t dest, uint64_t capacity);

// Log: one line of the tamper-evident log. log_service_write answers the
// message length when the line was written, -1 when it was not; the log
// service's faults pass through. log_event builds text + the number in
// decimal (nothing for a negative number) in the request state's scratch
// buffer, which it re-binds and clears, logs it, drops the log service's -1
// and answers the length of the message built.
int64_t log_service_write(const Memory& m, uint64_t message, uint64_t length);
int64_t log_event(const Memory& m, uint64_t text, uint64_t length, int64_t number);

}  // namespace vh
