// Folders, reserved blocks and the early process end on POSIX.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/platform/platform.hpp"

namespace vh::platform {

bool create_private_folder(const char* path) { return mkdir(path, 0700) == 0; }

void* reserve_block(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void exit_process(int code) { _exit(code); }

}  // namespace vh::platform
