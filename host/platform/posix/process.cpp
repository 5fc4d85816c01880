// Process, console, clock, environment and random bytes on POSIX.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "host/platform/platform.hpp"

namespace vh::platform {
namespace {

bool g_stdout_ok = true;
bool g_stdin_ok = true;
char g_folder[PATH_MAX];
char g_base_name[256];

#if defined(__GLIBC__)
// What the allocator keeps rather than hands back to the system, the size
// from which it maps a block of its own, and what it asks for beyond a need.
constexpr int kHeapKeptBytes = 64 << 20;
constexpr int kHeapMapFromBytes = 16 << 20;
constexpr int kHeapGrowthPadBytes = 4 << 20;
#endif

// The database engine takes and gives back the same few megabytes on every
// request (page caches, sorts, temporary tables); were they returned to the
// system each time, each request would fault them in again and flush the
// other processors' address caches. The heap keeps them instead: it grows to
// the busiest request's need and stays there.
void keep_freed_memory() {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
  mallopt(M_MMAP_THRESHOLD, kHeapMapFromBytes);
  mallopt(M_TOP_PAD, kHeapGrowthPadBytes);
#endif
}

// Opens the null device onto a standard descriptor that was closed at start.
bool reopen_if_closed(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return true;
  int nfd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  if (nfd >= 0 && nfd != fd) {
    dup2(nfd, fd);
    close(nfd);
  }
  return false;
}

void find_program_path() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = '\0';
  char* slash = strrchr(path, '/');
  if (slash == nullptr) return;
  const char* base = slash + 1;
  size_t base_len = strlen(base);
  const char* dot = strrchr(base, '.');
  if (dot != nullptr && dot != base) base_len = static_cast<size_t>(dot - base);
  if (base_len >= sizeof g_base_name) return;
  memcpy(g_base_name, base, base_len);
  g_base_name[base_len] = '\0';
  *slash = '\0';
  memcpy(g_folder, path, static_cast<size_t>(slash - path) + 1);
}

}  // namespace

void prepare_process() {
  signal(SIGPIPE, SIG_IGN);
  keep_freed_memory();
  // Order matters: each reopen takes the lowest free number, which is the closed one.
  g_stdin_ok = reopen_if_closed(0);
  g_stdout_ok = reopen_if_closed(1);
  reopen_if_closed(2);
  find_program_path();
}

bool console_available(int handle) { return handle == 0 ? g_stdout_ok : g_stdin_ok; }

int64_t console_write(int handle, const void* bytes, uint32_t length) {
  if (!console_available(handle)) return -1;
  int fd = handle == 0 ? 1 : 0;
  return file_write_all(fd, bytes, length) == FileWrite::kDone ? static_cast<int64_t>(length) : -1;
}

int64_t console_read(int handle, void* buffer, uint32_t capacity) {
  if (!console_available(handle)) return -1;
  int fd = handle == 0 ? 1 : 0;
  for (;;) {
    ssize_t n = read(fd, buffer, capacity);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EPIPE ? 0 : -1;
  }
}

const char* program_folder() { return g_folder; }
const char* program_base_name() { return g_base_name; }

uint64_t clock_ticks() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // 11,644,473,600 seconds lie between 1601-01-01 and 1970-01-01.
  return (static_cast<uint64_t>(ts.tv_sec) + 11'644'473'600ULL) * 10'000'000ULL +
         static_cast<uint64_t>(ts.tv_nsec) / 100;
}

size_t env_get_units(const char* name, uint16_t* out, size_t capacity) {
  const char* v = getenv(name);
  if (v == nullptr) return 0;
  // The environment here holds bytes: each byte is one unit, so a byte above
  // 0x7F is never mistaken for ASCII, whatever multi-byte text it may start.
  size_t units = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(v);
  for (; p[units] != 0; ++units)
    if (units < capacity) out[units] = p[units];
  return units;
}

bool random_fill(void* out, size_t length) {
  unsigned char* p = static_cast<unsigned char*>(out);
  while (length > 0) {
    ssize_t n = getrandom(p, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void exit_process(int code) { _exit(code); }

void wipe(void* bytes, size_t length) {
  if (length != 0) explicit_bzero(bytes, length);
}

namespace {

uint64_t limit_bytes(rlim_t limit) { return limit == RLIM_INFINITY ? kNoStackLimit : static_cast<uint64_t>(limit); }

// The end of the mapping the kernel names "[stack]": the main thread's
// stack, which it grows down from there. 0 when the maps file cannot be
// read (no /proc) or names no such mapping.
uint64_t stack_top_from_maps() {
  FILE* maps = fopen("/proc/self/maps", "re");
  if (maps == nullptr) return 0;
  uint64_t top = 0;
  char line[512];
  while (fgets(line, sizeof line, maps) != nullptr) {
    if (strstr(line, "[stack]") == nullptr) continue;
    const char* dash = strchr(line, '-');
    if (dash != nullptr) top = strtoull(dash + 1, nullptr, 16);
    break;
  }
  fclose(maps);
  return top;
}

// The same top, from the highest string the kernel put on the stack: the
// path the program was started by (AT_EXECFN), which ends one word below
// the stack's end, itself the end of a page. 0 when the kernel named none.
uint64_t stack_top_from_exec_name() {
  const uint64_t name = getauxval(AT_EXECFN);
  const uint64_t page = getauxval(AT_PAGESZ);
  if (name == 0 || page == 0) return 0;
  const uint64_t end = name + strlen(reinterpret_cast<const char*>(name)) + 1 + sizeof(void*);
  return (end + page - 1) / page * page;
}

// What lies above the first frames is counted from this top; a top found in
// neither way is unknown (0).
uint64_t stack_top() {
  const uint64_t top = stack_top_from_maps();
  return top != 0 ? top : stack_top_from_exec_name();
}

}  // namespace

StackLimits stack_limits() {
  struct rlimit r;
  if (getrlimit(RLIMIT_STACK, &r) != 0) return {stack_top(), kNoStackLimit, kNoStackLimit};
  return {stack_top(), limit_bytes(r.rlim_cur), limit_bytes(r.rlim_max)};
}

bool stack_raise_soft_limit(uint64_t bytes) {
  struct rlimit r;
  if (getrlimit(RLIMIT_STACK, &r) != 0) return false;
  r.rlim_cur = static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_STACK, &r) == 0;
}

// Out of line, so that its frame lies below its caller's. The area it takes
// on the stack begins just under its own few words and reaches down to the
// limit (or a few bytes past it, which are never written); no call is made
// while it is held, so no frame lands below it, and the stores are volatile
// so that none is dropped as dead. A sanitizer's instrumentation would call
// its runtime for the area (to mark it) while it is held, so this one
// routine is built without it.
[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) uintptr_t wipe_stack_below_caller(
    uintptr_t limit) {
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (limit == 0 || limit >= here) return 0;
  const size_t depth = (here - limit) & ~static_cast<size_t>(7);
  auto* area = static_cast<uint8_t*>(__builtin_alloca(depth));
  const uintptr_t end = reinterpret_cast<uintptr_t>(area) + depth;
  uintptr_t at = reinterpret_cast<uintptr_t>(area) < limit ? limit : reinterpret_cast<uintptr_t>(area);
  at = (at + 7) & ~static_cast<uintptr_t>(7);
  for (; at + 8 <= end; at += 8) *reinterpret_cast<volatile uint64_t*>(at) = 0;
  return end;
}

}  // namespace vh::platform
