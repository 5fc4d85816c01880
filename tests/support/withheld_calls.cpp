// A library the tests preload into the real program (LD_PRELOAD) to take
// from it what a restricted system takes, by the words the environment
// variable named below holds: "maps" makes opening any process's maps file
// fail as an absent file does, as without /proc; "execfn" leaves the
// kernel's AT_EXECFN entry out, so that with "maps" nothing the program can
// read bounds its stack's top; "setrlimit" refuses every change of the
// stack limit, as a system that forbids it does. Without the variable it
// changes nothing. Built for the tests only.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/resource.h>

namespace {

constexpr char kModeVariable[] = "VARNHOLT_TEST_WITHHELD";

bool mode_has(const char* word) {
  const char* mode = getenv(kModeVariable);
  return mode != nullptr && strstr(mode, word) != nullptr;
}

// "/proc/self/maps", "/proc/<pid>/maps", "/proc/thread-self/maps" and the like.
bool is_maps_file(const char* path) {
  if (path == nullptr || strncmp(path, "/proc/", 6) != 0) return false;
  const size_t n = strlen(path);
  return n > 11 && strcmp(path + n - 5, "/maps") == 0 && mode_has("maps");
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The mode argument, when the flags say one was passed.
mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* how) {
  if (is_maps_file(path)) return errno = ENOENT, nullptr;
  return next<FILE* (*)(const char*, const char*)>("fopen")(path, how);
}

FILE* fopen64(const char* path, const char* how) {
  if (is_maps_file(path)) return errno = ENOENT, nullptr;
  return next<FILE* (*)(const char*, const char*)>("fopen64")(path, how);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (is_maps_file(path)) return errno = ENOENT, -1;
  return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (is_maps_file(path)) return errno = ENOENT, -1;
  return next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (is_maps_file(path)) return errno = ENOENT, -1;
  return next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (is_maps_file(path)) return errno = ENOENT, -1;
  return next<int (*)(int, const char*, int, ...)>("openat64")(folder, path, flags, mode);
}

int setrlimit(__rlimit_resource_t resource, const struct rlimit* limit) {
  if (resource == RLIMIT_STACK && mode_has("setrlimit")) return errno = EPERM, -1;
  return next<int (*)(__rlimit_resource_t, const struct rlimit*)>("setrlimit")(resource, limit);
}

int setrlimit64(__rlimit_resource_t resource, const struct rlimit64* limit) {
  if (resource == RLIMIT_STACK && mode_has("setrlimit")) return errno = EPERM, -1;
  return next<int (*)(__rlimit_resource_t, const struct rlimit64*)>("setrlimit64")(resource, limit);
}

unsigned long getauxval(unsigned long type) {
  if (type == AT_EXECFN && mode_has("execfn")) return errno = ENOENT, 0;
  return next<unsigned long (*)(unsigned long)>("getauxval")(type);
}

}  // extern "C"
