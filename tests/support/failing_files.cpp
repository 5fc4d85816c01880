/*
 * Replaces the file-call table g_file_syscalls with wrappers that count down per kind and fail the
 * armed call, passing every other call to a copy of the system's own entries. fail_file_call takes
 * that copy before swapping in kFailing, and fail_no_file_call clears every counter and restores
 * the copy. The per-kind counters in g_armed are shared by all the wrappers.
 */
#include "support/failing_files.hpp"

#include <cstddef>

#include "host/platform/posix/file_syscalls.hpp"

namespace vh::test {
namespace {

using platform::posix::FileSyscalls;
using platform::posix::g_file_syscalls;

// Sized on kFolderSync being the last enumerator of FileCall; a kind added after it would index
// past g_armed.
constexpr size_t kKinds = static_cast<size_t>(FileCall::kFolderSync) + 1;

struct Armed {
  uint64_t calls_left = 0;  // 0: not armed
  int error = EIO;
};
Armed g_armed[kKinds];

// The system's own entries, taken before the first is replaced.
const FileSyscalls& system_calls() {
  // Copied once, at the first call; fail_file_call calls this before installing kFailing so the
  // copy holds the system's entries and not the wrappers.
  static const FileSyscalls calls = g_file_syscalls;
  return calls;
}

// The errno this call of the kind fails with, or 0 when it is not the armed one.
int failure(FileCall kind) {
  Armed& a = g_armed[static_cast<size_t>(kind)];
  // Counts down on each call of the kind: armed with nth 2, the first call leaves 1 and passes,
  // the second reaches 0 and fails; calls_left is then 0, so later calls pass again.
  if (a.calls_left == 0 || --a.calls_left != 0) return 0;
  return a.error;
}

template <typename Result>
Result failed(int error, Result result) {
  errno = error;
  return result;
}

int stat_at(int folder, const char* name, struct stat* st) {
  if (int e = failure(FileCall::kLookup)) return failed(e, -1);
  return system_calls().stat_at(folder, name, st);
}
int open_read_at(int folder, const char* name) {
  if (int e = failure(FileCall::kOpenRead)) return failed(e, -1);
  return system_calls().open_read_at(folder, name);
}
ssize_t read_part(int file, void* buffer, size_t length) {
  const int e = failure(FileCall::kRead);
  if (e == 0) return system_calls().read(file, buffer, length);
  // Moves half the bytes first and sets errno only after that real call, so the real call's errno
  // cannot replace the armed one.
  system_calls().read(file, buffer, length / 2);
  return failed(e, ssize_t{-1});
}
int create_at(int folder, const char* name) {
  if (int e = failure(FileCall::kCreate)) return failed(e, -1);
  return system_calls().create_at(folder, name);
}
ssize_t write_part(int file, const void* bytes, size_t length) {
  const int e = failure(FileCall::kWrite);
  if (e == 0) return system_calls().write(file, bytes, length);
  system_calls().write(file, bytes, length / 2);
  return failed(e, ssize_t{-1});
}
int sync_file(int file) {
  if (int e = failure(FileCall::kFlush)) return failed(e, -1);
  return system_calls().sync_file(file);
}
int remove_at(int folder, const char* name) {
  if (int e = failure(FileCall::kRemove)) return failed(e, -1);
  return system_calls().remove_at(folder, name);
}
int rename_at(int folder, const char* from, const char* to) {
  if (int e = failure(FileCall::kReplace)) return failed(e, -1);
  return system_calls().rename_at(folder, from, to);
}
struct dirent* read_entry(DIR* dir) {
  if (int e = failure(FileCall::kFolderScan)) return failed(e, static_cast<struct dirent*>(nullptr));
  return system_calls().read_entry(dir);
}
int sync_folder(int folder) {
  if (int e = failure(FileCall::kFolderSync)) return failed(e, -1);
  return system_calls().sync_folder(folder);
}

// Positional initialisation: the order must match the field order of FileSyscalls.
constexpr FileSyscalls kFailing = {stat_at,   open_read_at, read_part, create_at,  write_part,
                                   sync_file, remove_at,    rename_at, read_entry, sync_folder};

}  // namespace

void fail_file_call(FileCall kind, uint64_t nth, int error) {
  system_calls();
  g_armed[static_cast<size_t>(kind)] = {nth, error};
  g_file_syscalls = kFailing;
}

void fail_no_file_call() {
  for (Armed& a : g_armed) a = {};
  g_file_syscalls = system_calls();
}

}  // namespace vh::test
