// A wall clock that a test moves on, for the real program: preloaded into it
// (LD_PRELOAD), this answers clock_gettime for CLOCK_REALTIME as the system's
// clock plus the seconds written in the file that VARNHOLT_TEST_CLOCK_SHIFT
// names (nothing added while the file is missing or holds no number). Moving
// it on by an hour makes the program's hourly schedule fire at its next pass,
// at the test's word rather than at the next minute 0. It is built for the
// tests only and is never linked into the program; it calls the kernel
// directly, so that nothing it uses comes back to the clock or to a
// sanitizer's own entries.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// The seconds in the file, or 0.
long shift_seconds() {
  static const char* const path = getenv("VARNHOLT_TEST_CLOCK_SHIFT");
  if (path == nullptr) return 0;
  const long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32];
  const long n = syscall(SYS_read, fd, text, sizeof text);
  syscall(SYS_close, fd);
  long seconds = 0;
  for (long i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) seconds = seconds * 10 + (text[i] - '0');
  return seconds;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* now) {
  if (syscall(SYS_clock_gettime, clock, now) != 0) return -1;
  if (clock == CLOCK_REALTIME) now->tv_sec += shift_seconds();
  return 0;
}
