// DOS handles over host file descriptors, and DOS share modes between opens.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "win/kernel/dos.h"

namespace win {
namespace {

constexpr int kHandles = 255;  // as many as a DOS program can raise its table to
constexpr int kStandardHandles = 5;

struct Entry {
  enum class Kind : uint8_t { kFree, kDevice, kFile };
  Kind kind = Kind::kFree;
  int fd = -1;
  int lock_fd = -1;  // the description holding the share marks, when not fd
  uint8_t access = 0;
  bool duplicate = false;
  char drive = 0;
  std::string host;
};

std::vector<Entry>& table() {
  static std::vector<Entry> t = [] {
    std::vector<Entry> v(kHandles);
    // Standard input, output, error, auxiliary and printer: not provided
    // here, but their numbers are taken, as in every DOS program.
    for (int i = 0; i < kStandardHandles; ++i) v[i].kind = Entry::Kind::kDevice;
    return v;
  }();
  return t;
}

Entry* file_entry(HFILE h) {
  if (h < 0 || h >= kHandles) return nullptr;
  Entry& e = table()[h];
  return e.kind == Entry::Kind::kFile ? &e : nullptr;
}

int free_slot() {
  for (int i = 0; i < kHandles; ++i)
    if (table()[i].kind == Entry::Kind::kFree) return i;
  return -1;
}

unsigned failed(unsigned code) {
  dos_fail(static_cast<uint16_t>(code));
  return code;
}

int failed_crt(unsigned code) {
  dos_fail(static_cast<uint16_t>(code));
  return -1;
}

// Share modes are kept with open file description locks on single bytes far
// beyond any data a DOS file can hold, the way file servers keep them: each
// open holds a shared lock on the mark of every access it has and every
// access it denies, so another open can test for them. Description locks
// conflict between any two opens, in this program as well as between
// programs, as DOS share modes do.
constexpr off_t kMarkBase = 0x7FFFFFFF00000000;
enum Mark { kOpen, kReads, kWrites, kDeniesRead, kDeniesWrite, kCompat, kShared, kMarkCount };

struct ShareWant {
  bool reads, writes, deny_read, deny_write, compat;
};

// The one-byte lock range of a mark.
struct flock mark_range(Mark m, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkBase + m;
  fl.l_len = 1;
  return fl;
}

bool mark_held(int fd, Mark m) {
  struct flock fl = mark_range(m, F_WRLCK);
  // A file system without these locks enforces nothing.
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

void mark_take(int fd, Mark m) {
  struct flock fl = mark_range(m, F_RDLCK);
  ::fcntl(fd, F_OFD_SETLK, &fl);  // shared marks are never refused
}

// Besides the share marks, every open marks its program: one byte per
// process id in an open region and, for opens that write, one in a write
// region. Another program can then tell whether some program other than
// itself has the file open, and whether for writing, without asking it.
constexpr off_t kProgramOpenBase = kMarkBase + 0x1000;
constexpr off_t kProgramSpan = off_t{1} << 23;  // above the largest process id
constexpr off_t kProgramWriteBase = kProgramOpenBase + kProgramSpan;

void program_mark_take(int fd, off_t base) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = base + ::getpid();
  fl.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

// Whether a program other than this one holds a mark in the region.
bool program_mark_held_elsewhere(int fd, off_t base) {
  off_t self = ::getpid();
  auto held = [fd](off_t start, off_t len) {
    if (len <= 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  };
  return held(base, self) || held(base + self + 1, kProgramSpan - self - 1);
}

bool share_conflict(int fd, const ShareWant& w) {
  return (w.reads && mark_held(fd, kDeniesRead)) || (w.writes && mark_held(fd, kDeniesWrite)) ||
         (w.deny_read && mark_held(fd, kReads)) || (w.deny_write && mark_held(fd, kWrites)) ||
         mark_held(fd, w.compat ? kShared : kCompat);
}

// 0, or 32 when the open conflicts with another. The test is made again
// after taking the marks, so of two opens that race, neither wins wrongly
// (both may fail; callers retry).
unsigned share_take(int fd, const ShareWant& w) {
  if (share_conflict(fd, w)) return 32;
  mark_take(fd, kOpen);
  if (w.reads) mark_take(fd, kReads);
  if (w.writes) mark_take(fd, kWrites);
  if (w.deny_read) mark_take(fd, kDeniesRead);
  if (w.deny_write) mark_take(fd, kDeniesWrite);
  mark_take(fd, w.compat ? kCompat : kShared);
  program_mark_take(fd, kProgramOpenBase);
  if (w.writes) program_mark_take(fd, kProgramWriteBase);
  return share_conflict(fd, w) ? 32 : 0;
}

void close_fds(int fd, int lock_fd) {
  if (lock_fd >= 0 && lock_fd != fd) ::close(lock_fd);
  if (fd >= 0) ::close(fd);
}

}  // namespace

bool dos_file_in_use(const std::string& host_path) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool held = mark_held(fd, kOpen);
  ::close(fd);
  return held;
}

int dos_open_elsewhere(const std::string& host_path) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return 2;
  int answer = program_mark_held_elsewhere(fd, kProgramWriteBase)  ? 1
               : program_mark_held_elsewhere(fd, kProgramOpenBase) ? 0
                                                                   : 2;
  ::close(fd);
  return answer;
}

unsigned dos_open(const char* path, unsigned mode, DosCreate create, unsigned attrib,
                  HFILE* handle) {
  if (!handle) return failed(87);
  unsigned access = mode & 3, share = mode & 0x70;
  if (access == 3 || share > 0x40) return failed(12);
  DosTarget t;
  if (unsigned e = dos_resolve(path, t)) return failed(e);
  int slot = free_slot();
  if (slot < 0) return failed(4);

  int flags = (access == 0   ? O_RDONLY
               : access == 1 ? O_WRONLY
                             : O_RDWR) |
              O_CLOEXEC | O_NOCTTY |
              O_NONBLOCK;  // no waiting on a pipe or device that stands in the folder
  bool created = false;
  int fd = -1;
  if (create != DosCreate::kNo) {
    fd = ::open(t.host.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      created = true;
    } else if (errno != EEXIST || create == DosCreate::kNew) {
      return failed(dos_error_from_host(errno));
    }
  }
  if (fd < 0) fd = ::open(t.host.c_str(), flags);
  if (fd < 0) return failed(dos_error_from_host(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed(5);  // a folder or a device is no file to DOS
  }
  // DOS refuses to write a read-only file, whoever runs the program.
  if (access != 0 && !created && dos_host_read_only(st, t.host)) {
    ::close(fd);
    return failed(5);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // Shared marks need a readable description; a write-only open gets a
  // second one (without it, the open goes unenforced).
  int lock_fd = fd;
  if (access == 1)
    lock_fd = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (lock_fd >= 0) {
    ShareWant want{access != 1, access != 0, share == 0x10 || share == 0x30,
                   share == 0x10 || share == 0x20, share == 0};
    if (share_take(lock_fd, want)) {
      close_fds(fd, lock_fd);
      // A refused open leaves nothing behind.
      if (created) ::unlink(t.host.c_str());
      return failed(32);
    }
  }
  // Truncation waits for the share check, so a file that others hold open
  // keeps its data when the create is refused.
  if (create == DosCreate::kTruncate && !created && ::ftruncate(fd, 0) != 0) {
    int e = errno;
    close_fds(fd, lock_fd);
    return failed(dos_error_from_host(e));
  }
  if (created && (attrib & DOS_A_RDONLY)) ::fchmod(fd, st.st_mode & 07555);

  Entry& e = table()[slot];
  e = Entry{};
  e.kind = Entry::Kind::kFile;
  e.fd = fd;
  e.lock_fd = lock_fd;
  e.access = static_cast<uint8_t>(access);
  e.drive = t.drive;
  e.host = t.host;
  *handle = slot;
  return 0;
}

unsigned dos_close(HFILE handle) {
  if (handle < 0 || handle >= kHandles || table()[handle].kind == Entry::Kind::kFree)
    return failed(6);
  Entry& e = table()[handle];
  int error = 0;
  if (e.kind == Entry::Kind::kFile) {
    // Closing a duplicate commits the file: a flush that fails (a full disk,
    // an I/O error) is this close's error, as is a failing close itself.
    if (e.duplicate) {
      error = dos_step(DosStep::kFlush);
      if (error <= 0) error = ::fsync(e.fd) == 0 ? 0 : errno;
    }
    // Only a handle that writes can lose data at its close.
    int closing = e.access != 0 ? dos_step(DosStep::kClose) : 0;
    if (closing > 0) {
      close_fds(e.fd, e.lock_fd);
    } else {
      if (e.lock_fd >= 0 && e.lock_fd != e.fd) ::close(e.lock_fd);
      closing = ::close(e.fd) == 0 || errno == EINTR ? 0 : errno;
    }
    if (error <= 0) error = closing;
  }
  e = Entry{};
  return error > 0 ? failed(dos_error_from_host(error)) : 0;
}

unsigned dos_read(HFILE handle, void* buf, uint32_t count, uint32_t* done) {
  Entry* e = file_entry(handle);
  if (!e) return failed(6);
  if (e->access == 1) return failed(5);
  if (!done || (!buf && count)) return failed(87);
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  uint32_t got = 0;
  auto* p = static_cast<char*>(buf);
  while (got < count) {
    ssize_t r = ::read(e->fd, p + got, count - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && got == 0) return failed(dos_error_from_host(errno));
    if (r <= 0) break;
    got += static_cast<uint32_t>(r);
  }
  *done = got;
  return 0;
}

unsigned dos_write(HFILE handle, const void* buf, uint32_t count, uint32_t* done) {
  Entry* e = file_entry(handle);
  if (!e) return failed(6);
  if (e->access == 0) return failed(5);
  if (!done || (!buf && count)) return failed(87);
  // A DOS file ends at 2 GB: what does not fit is a short write.
  off_t pos = ::lseek(e->fd, 0, SEEK_CUR);
  uint64_t room = pos < 0 || pos >= 0x7FFFFFFF ? 0 : 0x7FFFFFFF - static_cast<uint64_t>(pos);
  if (count > room) count = static_cast<uint32_t>(room);
  if (int step = dos_step(DosStep::kWrite); step == DOS_STEP_SHORT) {
    count /= 2;
  } else if (step == ENOSPC || step == EDQUOT || step == EFBIG) {
    *done = 0;
    return 0;
  } else if (step > 0) {
    return failed(dos_error_from_host(step));
  }
  uint32_t put = 0;
  const auto* p = static_cast<const char*>(buf);
  while (put < count) {
    ssize_t r = ::write(e->fd, p + put, count - put);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = errno;
      // A full disk shortens the write, as DOS reports it; anything else
      // before the first byte is an error.
      if (err == ENOSPC || err == EDQUOT || err == EFBIG || put > 0) break;
      return failed(dos_error_from_host(err));
    }
    if (r == 0) break;
    put += static_cast<uint32_t>(r);
  }
  *done = put;
  return 0;
}

LONG dos_lseek(HFILE handle, LONG offset, int origin) {
  Entry* e = file_entry(handle);
  if (!e) return failed_crt(6);
  int64_t base = 0;
  if (origin == 1) {
    base = ::lseek(e->fd, 0, SEEK_CUR);
  } else if (origin == 2) {
    struct stat st;
    if (::fstat(e->fd, &st) != 0) return failed_crt(dos_error_from_host(errno));
    base = st.st_size;
  } else if (origin != 0) {
    return failed_crt(1);
  }
  int64_t target = base + offset;
  if (base < 0 || target < 0 || target > 0x7FFFFFFF) return failed_crt(87);
  if (::lseek(e->fd, static_cast<off_t>(target), SEEK_SET) < 0)
    return failed_crt(dos_error_from_host(errno));
  return static_cast<LONG>(target);
}

HFILE dos_dup(HFILE handle) {
  Entry* e = file_entry(handle);
  if (!e) return failed_crt(6);
  int slot = free_slot();
  if (slot < 0) return failed_crt(4);
  int fd = ::fcntl(e->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return failed_crt(dos_error_from_host(errno));
  int lock_fd = fd;
  if (e->lock_fd != e->fd) {
    lock_fd = e->lock_fd >= 0 ? ::fcntl(e->lock_fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (e->lock_fd >= 0 && lock_fd < 0) {
      int err = errno;
      ::close(fd);
      return failed_crt(dos_error_from_host(err));
    }
  }
  Entry copy = *e;
  copy.fd = fd;
  copy.lock_fd = lock_fd;
  copy.duplicate = true;
  table()[slot] = std::move(copy);
  return slot;
}

int dos_chsize(HFILE handle, LONG size) {
  Entry* e = file_entry(handle);
  if (!e) return failed_crt(6);
  if (e->access == 0) return failed_crt(5);
  if (size < 0) return failed_crt(87);
  struct stat st;
  if (::fstat(e->fd, &st) != 0) return failed_crt(dos_error_from_host(errno));
  if (size > st.st_size) {
    // Growth is written out (not left as a hole), so a full disk is found
    // here, as DOS finds it while writing the zeros.
    int rc = ::posix_fallocate(e->fd, st.st_size, size - st.st_size);
    if (rc == ENOSPC || rc == EDQUOT || rc == EFBIG) {
      ::ftruncate(e->fd, st.st_size);
      dos_fail(39, ENOSPC);
      return -1;
    }
    if (rc != 0 && ::ftruncate(e->fd, size) != 0) return failed_crt(dos_error_from_host(errno));
  } else if (size < st.st_size && ::ftruncate(e->fd, size) != 0) {
    return failed_crt(dos_error_from_host(errno));
  }
  return 0;
}

int dos_fstat(HFILE handle, DosStat* out) {
  Entry* e = file_entry(handle);
  if (!e) return failed_crt(6);
  if (!out) return failed_crt(87);
  struct stat st;
  if (::fstat(e->fd, &st) != 0) return failed_crt(dos_error_from_host(errno));
  dos_stat_fill(st, e->host, e->drive, *out);
  return 0;
}

int64_t dos_filelengthi64(HFILE handle) {
  Entry* e = file_entry(handle);
  if (!e) return failed_crt(6);
  struct stat st;
  if (::fstat(e->fd, &st) != 0) return failed_crt(dos_error_from_host(errno));
  return st.st_size;
}

unsigned dos_getftime(HFILE handle, uint16_t* date, uint16_t* time) {
  Entry* e = file_entry(handle);
  if (!e) return failed(6);
  if (!date || !time) return failed(87);
  struct stat st;
  if (::fstat(e->fd, &st) != 0) return failed(dos_error_from_host(errno));
  dos_time_pack(st.st_mtime, *date, *time);
  return 0;
}

unsigned dos_setftime(HFILE handle, uint16_t date, uint16_t time) {
  Entry* e = file_entry(handle);
  if (!e) return failed(6);
  int64_t when = 0;
  if (!dos_time_unpack(date, time, when)) return failed(87);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(when);
  times[1].tv_nsec = 0;
  if (::futimens(e->fd, times) != 0) return failed(dos_error_from_host(errno));
  return 0;
}

}  // namespace win
