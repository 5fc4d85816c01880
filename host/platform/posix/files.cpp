// Files and folders on POSIX. Every name is opened relative to a folder
// descriptor and never through a symbolic link. The system calls a test may
// make fail are made through the table of file_syscalls.hpp, filled here
// with the system's own.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/platform/platform.hpp"
#include "host/platform/posix/file_syscalls.hpp"

namespace vh::platform {

using posix::g_file_syscalls;

namespace {

constexpr mode_t kOwnerOnlyFolderMode = 0700;
constexpr mode_t kFolderMode = 0777;  // narrowed by the umask
constexpr mode_t kFileMode = 0666;    // narrowed by the umask

int fd_of(int64_t handle) { return static_cast<int>(handle); }

// Why a call that adds to the disk failed, from its errno: no room (the file
// system full, or its owner's quota reached), or any other failure.
FileWrite write_failure() { return errno == ENOSPC || errno == EDQUOT ? FileWrite::kNoRoom : FileWrite::kFailed; }

FileWrite done_or_failure(bool done) { return done ? FileWrite::kDone : write_failure(); }

// Reads exactly length bytes, or fails.
bool read_all(int fd, uint8_t* p, uint64_t length) {
  while (length > 0) {
    ssize_t n = g_file_syscalls.read(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

// Writes all length bytes, or fails.
bool write_all(int fd, const uint8_t* p, uint64_t length) {
  while (length > 0) {
    ssize_t n = g_file_syscalls.write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;  // a write that moves nothing and tells no reason
      return false;
    }
    p += n;
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

// The system's own calls, in the shape of the table's entries.
int stat_at(int folder, const char* name, struct stat* st) { return fstatat(folder, name, st, AT_SYMLINK_NOFOLLOW); }
int open_read_at(int folder, const char* name) {
  return openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
int create_at(int folder, const char* name) {
  return openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
}
int remove_at(int folder, const char* name) { return unlinkat(folder, name, 0); }
int rename_at(int folder, const char* from, const char* to) { return renameat(folder, from, folder, to); }

}  // namespace

namespace posix {
FileSyscalls g_file_syscalls = {stat_at, open_read_at, ::read, create_at, ::write, ::fsync,
                                remove_at, rename_at, ::readdir, ::fsync};
}  // namespace posix

void* reserve_state_block(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

Folder folder_open(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? kNoFolder : fd;
}

Folder folder_make(const char* root, const char* relative, bool owner_only) {
  int parent = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return kNoFolder;
  char level[NAME_MAX + 1];
  const char* p = relative;
  while (*p != '\0') {
    const char* slash = strchr(p, '/');
    size_t n = slash ? static_cast<size_t>(slash - p) : strlen(p);
    if (n == 0 || n > NAME_MAX) {
      close(parent);
      return kNoFolder;
    }
    memcpy(level, p, n);
    level[n] = '\0';
    mkdirat(parent, level, owner_only ? kOwnerOnlyFolderMode : kFolderMode);  // may exist
    // O_NOFOLLOW with O_DIRECTORY refuses a link, a file or anything else.
    int child = openat(parent, level, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(parent);
    if (child < 0) return kNoFolder;
    parent = child;
    p += n;
    if (*p == '/') ++p;
  }
  return parent;
}

void folder_close(Folder folder) {
  if (folder != kNoFolder) close(fd_of(folder));
}

bool folder_scan(Folder folder, FolderVisitor visit, void* context) {
  int fd = fcntl(fd_of(folder), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  rewinddir(dir);  // the duplicate shares the position of earlier scans
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* entry = g_file_syscalls.read_entry(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    visit(context, name, strlen(name));
  }
  closedir(dir);
  return ok;
}

bool folder_sync(Folder folder) { return g_file_syscalls.sync_folder(fd_of(folder)) == 0; }

bool folder_is_at(Folder folder, const char* path) {
  struct stat opened;
  struct stat at_path;
  if (fstat(fd_of(folder), &opened) != 0 || stat(path, &at_path) != 0)
    return false;
  return S_ISDIR(at_path.st_mode) && at_path.st_dev == opened.st_dev && at_path.st_ino == opened.st_ino;
}

FileLookup file_lookup(Folder folder, const char* name, uint64_t* size) {
  struct stat st;
  if (g_file_syscalls.stat_at(fd_of(folder), name, &st) != 0)
    return errno == ENOENT ? FileLookup::kAbsent : FileLookup::kFailed;
  if (!S_ISREG(st.st_mode)) return FileLookup::kAbsent;
  *size = static_cast<uint64_t>(st.st_size);
  return FileLookup::kFound;
}

bool file_size(Folder folder, const char* name, uint64_t* size) {
  return file_lookup(folder, name, size) == FileLookup::kFound;
}

FileLookup file_open_read(Folder folder, const char* name, File* file, uint64_t* size) {
  // Looked at first so that a device is never opened; checked again on the
  // descriptor in case the name changed in between.
  struct stat st;
  if (g_file_syscalls.stat_at(fd_of(folder), name, &st) != 0)
    return errno == ENOENT ? FileLookup::kAbsent : FileLookup::kFailed;
  if (!S_ISREG(st.st_mode)) return FileLookup::kAbsent;
  int fd = g_file_syscalls.open_read_at(fd_of(folder), name);
  if (fd < 0) return errno == ENOENT || errno == ELOOP ? FileLookup::kAbsent : FileLookup::kFailed;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return FileLookup::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return FileLookup::kAbsent;
  }
  *file = fd;
  *size = static_cast<uint64_t>(st.st_size);
  return FileLookup::kFound;
}

bool file_read_exact(File file, void* buffer, uint64_t length) {
  return read_all(fd_of(file), static_cast<uint8_t*>(buffer), length);
}

FileWrite file_create_new(Folder folder, const char* name, File* file) {
  int fd = g_file_syscalls.create_at(fd_of(folder), name);
  if (fd < 0) return write_failure();
  *file = fd;
  return FileWrite::kDone;
}

FileWrite file_write_all(File file, const void* bytes, uint64_t length) {
  return done_or_failure(write_all(fd_of(file), static_cast<const uint8_t*>(bytes), length));
}

FileWrite file_flush(File file) { return done_or_failure(g_file_syscalls.sync_file(fd_of(file)) == 0); }

void file_close(File file) {
  if (file != kNoFile) close(fd_of(file));
}

bool file_remove(Folder folder, const char* name) { return g_file_syscalls.remove_at(fd_of(folder), name) == 0; }

FileWrite file_replace(Folder folder, const char* from, const char* to) {
  return done_or_failure(g_file_syscalls.rename_at(fd_of(folder), from, to) == 0);
}

File file_lock_exclusive(Folder folder, const char* name, bool* held_elsewhere) {
  *held_elsewhere = false;
  int fd = openat(fd_of(folder), name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kNoFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kNoFile;
  }
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EINTR) break;
  }
  *held_elsewhere = errno == EWOULDBLOCK;
  close(fd);
  return kNoFile;
}

}  // namespace vh::platform
