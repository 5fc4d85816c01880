// A library the tests preload into the real program (LD_PRELOAD) to take
// from it what a restricted system takes, by the words the environment
// variable named below holds: "maps" makes fopen of any process's maps file
// fail as an absent file does, as without /proc; "execfn" leaves the
// kernel's AT_EXECFN entry out, so that with "maps" nothing the program can
// read bounds its stack's top; "setrlimit" refuses every change of the
// stack limit, as a system that forbids it does. Without the variable it
// changes nothing. Built for the tests only.
#include <dlfcn.h>
#include <errno.h>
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
