/*
 * Carries out DOS file, folder, drive and clock calls on a POSIX host. Path calls such as dos_stat
 * and dos_rename first go through dos_resolve, which yields the DOS path, the host path and the
 * drive, and they check DOS's own rules before they change anything. Failures go through dos_fail,
 * or set_crt_errno for pure run-time errors, into shared process-wide state that dos_exterr and
 * dos_errno read. A step hook is asked just before a delete, rename or flush and can make it fail.
 */
#include "win/kernel/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "win/kernel/codepage.h"
#include "win/kernel/config.h"
#include "win/kernel/dospath.h"

namespace win {

// The run-time library's numbers, which callers compare with errno.
static_assert(ENOENT == 2 && EBADF == 9 && ENOMEM == 12 && EACCES == 13 && EEXIST == 17 &&
              EXDEV == 18 && EINVAL == 22 && EMFILE == 24 && ENOSPC == 28 && ERANGE == 34);

namespace {

// Last failure, kept across calls: success does not clear it. dos_errno has its own copy because
// later host calls may overwrite errno.
uint16_t g_exterr = 0;
int g_errno = 0;
DosStepHook g_step_hook = nullptr;
void* g_step_context = nullptr;

// A run-time failure that is no DOS call's: errno only.
void set_crt_errno(int e) {
  g_errno = e;
  errno = e;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

char letter_of(char c) {
  uint8_t u = cp1252_upper(static_cast<uint8_t>(c));
  return (u >= 'A' && u <= 'Z') ? static_cast<char>(u) : 0;
}

bool drive_mapped(char letter) { return letter && host_config().drives.count(letter) != 0; }

// Drive number of the run-time calls (0 current, 1 = A:) to a letter, 0 when
// it names no mapped drive.
char mapped_drive(unsigned number) {
  char l = number == 0    ? dos_current_drive()
           : number <= 26 ? static_cast<char>('A' + number - 1)
                          : 0;
  return drive_mapped(l) ? l : 0;
}

bool host_stat(const std::string& host, struct stat& st) { return ::stat(host.c_str(), &st) == 0; }

// A full path of three characters, such as C:\, is a drive's root.
bool is_root(const DosTarget& t) { return t.dos.size() == 3; }

// A crt of 0 lets dos_fail derive errno from the DOS code.
int fail_with(uint16_t dos_code, int crt = 0) {
  dos_fail(dos_code, crt);
  return -1;
}

// The month must already be 1 to 12, since it indexes the table. February 2000 has 29 days,
// February 2100 has 28.
bool days_ok(int year, int month, int day) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day >= 1 && day <= days;
}

}  // namespace

uint16_t dos_exterr() { return g_exterr; }
int dos_errno() { return g_errno; }

// Several host errors share one DOS code, so the way back through dos_crt_errno may differ:
// ENOTDIR becomes 3, and 3 becomes ENOENT. Callers override a code where a DOS call answers
// otherwise, as dos_mkdir does for EEXIST.
uint16_t dos_error_from_host(int host_errno) {
  switch (host_errno) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EXDEV:
      return 17;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 39;
    case EEXIST:
      return 80;
    case EINVAL:
      return 87;
    default:
      return 5;  // EACCES, EPERM, EROFS, EISDIR, EBUSY, ENOTEMPTY, EIO...
  }
}

int dos_crt_errno(uint16_t dos_code) {
  switch (dos_code) {
    case 2:
    case 3:
    case 15:
    case 18:
      return ENOENT;
    case 4:
      return EMFILE;
    case 6:
      return EBADF;
    case 7:
    case 8:
    case 9:
      return ENOMEM;
    case 1:
    case 12:
    case 13:
    case 87:
      return EINVAL;
    case 17:
      return EXDEV;
    case 39:
      return ENOSPC;
    case 80:
      return EEXIST;
    default:
      return EACCES;
  }
}

// A nonzero crt_errno wins over the table: code 15 normally gives ENOENT, but dos_getdcwd passes
// EACCES.
void dos_fail(uint16_t dos_code, int crt_errno) {
  g_exterr = dos_code;
  set_crt_errno(crt_errno ? crt_errno : dos_crt_errno(dos_code));
}

void dos_set_step_hook(DosStepHook hook, void* context) {
  g_step_hook = hook;
  g_step_context = context;
}

// Without a hook the answer is 0. Callers take a positive answer as a host errno and fail with it;
// zero or less lets the step go on.
int dos_step(DosStep step) { return g_step_hook ? g_step_hook(step, g_step_context) : 0; }

// The date holds years since 1980 from bit 9, the month from bit 5 and the day below; the time
// holds hours from bit 11, minutes from bit 5 and seconds divided by two below. 2001-02-03
// 04:05:06 local time packs to 0x2A43 and 0x20A3.
void dos_time_pack(int64_t unix_seconds, uint16_t& date, uint16_t& time) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  int year = 0;
  if (::localtime_r(&t, &tm)) year = tm.tm_year + 1900;
  if (year < 1980) {
    date = (1 << 5) | 1;  // 1980-01-01 00:00:00
    time = 0;
    return;
  }
  // Seven bits of year end at 1980 + 127.
  if (year > 2107) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second
  date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
}

bool dos_time_unpack(uint16_t date, uint16_t time, int64_t& unix_seconds) {
  int year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  int hour = time >> 11, minute = (time >> 5) & 63, sec2 = time & 31;
  // The month is checked before days_ok uses it as an index, and 29 is the last two-second step in
  // a minute.
  if (month < 1 || month > 12 || !days_ok(year, month, day) || hour > 23 || minute > 59 ||
      sec2 > 29)
    return false;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = sec2 * 2;
  // Lets mktime decide whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  time_t t = ::mktime(&tm);
  // A result of -1 can't be a real time here, as dates start in 1980.
  if (t == static_cast<time_t>(-1)) return false;
  unix_seconds = t;
  return true;
}

namespace {

// Now as a broken-down local time, or the fixed one of the configuration.
struct tm local_now(int* hundredths) {
  struct tm tm {};
  *hundredths = 0;
  if (const auto& fixed = host_config().fixed_date_time) {
    tm.tm_year = fixed->year - 1900;
    tm.tm_mon = fixed->month - 1;
    tm.tm_mday = fixed->day;
    tm.tm_hour = fixed->hour;
    tm.tm_min = fixed->minute;
    tm.tm_sec = fixed->second;
    // The day of the week of a civil date, whatever the host's zone.
    time_t t = ::timegm(&tm);
    struct tm check {};
    if (::gmtime_r(&t, &check)) tm.tm_wday = check.tm_wday;
    return tm;
  }
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  time_t t = ts.tv_sec;
  ::localtime_r(&t, &tm);
  *hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return tm;
}

}  // namespace

void dos_getdate(DosDate* out) {
  if (!out) return;
  int hundredths = 0;
  struct tm tm = local_now(&hundredths);
  out->day = static_cast<uint8_t>(tm.tm_mday);
  out->month = static_cast<uint8_t>(tm.tm_mon + 1);
  out->year = static_cast<uint16_t>(tm.tm_year + 1900);
  out->dayofweek = static_cast<uint8_t>(tm.tm_wday);
}

void dos_gettime(DosTime* out) {
  if (!out) return;
  int hundredths = 0;
  struct tm tm = local_now(&hundredths);
  out->hour = static_cast<uint8_t>(tm.tm_hour);
  out->minute = static_cast<uint8_t>(tm.tm_min);
  out->second = static_cast<uint8_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  out->hsecond = static_cast<uint8_t>(hundredths);
}

// Returns 0 or a DOS code and leaves recording it to the caller; out is written only on success.
// The last component need not exist, but its parent folder must, which separates code 3 from a
// missing file.
unsigned dos_resolve(const char* path, DosTarget& out) {
  if (!path || !*path) return 2;
  std::string_view p(path);
  size_t last = p.find_last_of("\\/");
  // The name starts after the last separator, or after the colon in "C:A*.TXT". A wildcard in the
  // name gives 2, one in the folder part gives 3.
  size_t name_at = last != std::string_view::npos   ? last + 1
                   : (p.size() >= 2 && p[1] == ':') ? 2
                                                    : 0;
  if (p.substr(name_at).find_first_of("*?") != std::string_view::npos) return 2;
  if (p.substr(0, name_at).find_first_of("*?") != std::string_view::npos) return 3;
  char drive = dos_current_drive();
  if (p.size() >= 2 && p[1] == ':') drive = letter_of(p[0]);
  if (!drive_mapped(drive)) return 3;
  auto full = dos_full_path(p);
  auto host = full ? dos_to_host(p) : std::nullopt;
  if (!full || !host) return 3;
  if (full->size() > 3) {
    size_t slash = host->rfind('/');
    std::string parent = slash == 0 ? std::string("/") : host->substr(0, slash);
    struct stat st;
    if (!host_stat(parent, st) || !S_ISDIR(st.st_mode)) return 3;
  }
  out.dos = std::move(*full);
  out.host = std::move(*host);
  out.drive = drive;
  return 0;
}

bool dos_host_read_only(const struct ::stat& st, const std::string& host_path) {
  // Both tests count: access can succeed for root though no write bit is set, and can fail on a
  // read-only file system though the bits are there.
  return (st.st_mode & 0222) == 0 || ::access(host_path.c_str(), W_OK) != 0;
}

void dos_stat_fill(const struct ::stat& st, const std::string& host_path, char drive,
                   DosStat& out) {
  uint16_t mode = DOS_S_IREAD;
  int64_t size = 0;
  if (S_ISDIR(st.st_mode)) {
    mode |= DOS_S_IFDIR | DOS_S_IWRITE | DOS_S_IEXEC;
  } else {
    mode |= DOS_S_IFREG;
    if (!dos_host_read_only(st, host_path)) mode |= DOS_S_IWRITE;
    // The run-time library calls programs executable by their extension.
    size_t dot = host_path.rfind('.');
    // The dot counts only in the last component, so "/a.com/readme" has no extension.
    if (dot != std::string::npos && host_path.find('/', dot) == std::string::npos) {
      std::string ext = host_path.substr(dot + 1);
      for (char& c : ext) c = static_cast<char>(cp1252_upper(static_cast<uint8_t>(c)));
      if (ext == "EXE" || ext == "COM" || ext == "BAT") mode |= DOS_S_IEXEC;
    }
    size = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : st.st_size;
  }
  // Copies the owner's permission bits to group and others: octal 0600 becomes 0660, then 0666.
  mode |= static_cast<uint16_t>((mode & 0x01C0) >> 3);
  mode |= static_cast<uint16_t>((mode & 0x01C0) >> 6);
  uint16_t date = 0, time = 0;
  // Packing and unpacking gives the time as DOS can hold it: even seconds, from 1980 to 2107. If
  // unpacking fails, the time is 0.
  dos_time_pack(st.st_mtime, date, time);
  int64_t when = 0;
  dos_time_unpack(date, time, when);
  out.dev = static_cast<int16_t>(drive - 'A');
  out.mode = mode;
  out.nlink = 1;
  out.size = static_cast<int32_t>(size);
  out.atime = out.mtime = out.ctime = when;
}

int dos_stat(const char* path, DosStat* out) {
  if (!out) return fail_with(87);
  DosTarget t;
  if (unsigned e = dos_resolve(path, t)) return fail_with(static_cast<uint16_t>(e));
  struct stat st;
  if (!host_stat(t.host, st)) return fail_with(dos_error_from_host(errno));
  // Devices, pipes and sockets look like missing files.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fail_with(2);
  dos_stat_fill(st, t.host, t.drive, *out);
  return 0;
}

int dos_unlink(const char* path) {
  DosTarget t;
  if (unsigned e = dos_resolve(path, t)) return fail_with(static_cast<uint16_t>(e));
  struct stat st;
  if (!host_stat(t.host, st)) return fail_with(dos_error_from_host(errno));
  // DOS deletes no folder, no read-only file and, with sharing, no open file.
  if (!S_ISREG(st.st_mode) || dos_host_read_only(st, t.host) || dos_file_in_use(t.host))
    return fail_with(5);
  // Asked after the checks and before the host call, so a failure from the hook leaves the file in
  // place.
  if (int e = dos_step(DosStep::kDelete); e > 0) return fail_with(dos_error_from_host(e));
  if (::unlink(t.host.c_str()) != 0) return fail_with(dos_error_from_host(errno));
  return 0;
}

int dos_mkdir(const char* path) {
  DosTarget t;
  if (unsigned e = dos_resolve(path, t)) return fail_with(static_cast<uint16_t>(e));
  if (::mkdir(t.host.c_str(), 0777) != 0) {
    int e = errno;
    // The general table would give 80 and 2; a taken name is 5 here and a missing parent 3.
    return fail_with(e == EEXIST ? 5 : e == ENOENT ? 3 : dos_error_from_host(e));
  }
  return 0;
}

int dos_rmdir(const char* path) {
  DosTarget t;
  if (unsigned e = dos_resolve(path, t)) return fail_with(static_cast<uint16_t>(e));
  // The root of a drive is the host folder behind it: never removed.
  if (is_root(t)) return fail_with(5);
  struct stat st;
  if (!host_stat(t.host, st)) return fail_with(3);
  if (!S_ISDIR(st.st_mode)) return fail_with(5);
  if (::rmdir(t.host.c_str()) != 0) {
    int e = errno;
    return fail_with(e == ENOENT ? 3 : dos_error_from_host(e));
  }
  return 0;
}

int dos_rename(const char* old_path, const char* new_path) {
  DosTarget from, to;
  if (unsigned e = dos_resolve(old_path, from)) return fail_with(static_cast<uint16_t>(e));
  if (unsigned e = dos_resolve(new_path, to)) return fail_with(static_cast<uint16_t>(e));
  if (from.drive != to.drive) return fail_with(17);
  if (is_root(from) || is_root(to)) return fail_with(5);
  struct stat st;
  // lstat looks at the name itself, so a dangling link can still be renamed.
  if (::lstat(from.host.c_str(), &st) != 0) return fail_with(dos_error_from_host(errno));
  // The same file spelled in another case resolves to the same host name.
  if (from.host == to.host) return 0;
  if (S_ISREG(st.st_mode) && dos_file_in_use(from.host)) return fail_with(5);
  if (int e = dos_step(DosStep::kRename); e > 0) return fail_with(dos_error_from_host(e));
  // DOS never replaces a file by renaming.
  if (::renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, to.host.c_str(), RENAME_NOREPLACE) != 0) {
    int e = errno;
    // EINVAL has two causes, a missing no-replace form or a folder moved into itself; the plain
    // rename below tells them apart.
    if (e == EINVAL || e == ENOSYS) {
      // A file system without the no-replace form: check, then rename.
      struct stat other;
      if (::lstat(to.host.c_str(), &other) == 0) return fail_with(5);
      if (::rename(from.host.c_str(), to.host.c_str()) == 0) return 0;
      e = errno;
      if (e == EINVAL) return fail_with(5);  // a folder into itself
    }
    // A taken target answers 5, not the table's 80.
    return fail_with(e == EEXIST || e == ENOTEMPTY ? 5 : dos_error_from_host(e));
  }
  return 0;
}

namespace {

// Writes the host file (or folder) through to the disk: 0 or a host error.
int flush_host(const std::string& host, bool folder) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return errno;
  // A positive answer takes the place of the fsync, but the descriptor is still closed.
  int e = dos_step(DosStep::kFlush);
  if (e <= 0) e = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // A file system that cannot flush a folder keeps its names as best it can.
  return folder && e == EINVAL ? 0 : e;
}

}  // namespace

// Keeps the slash, so "/a" yields "/", while a bare name yields the current folder. The answer is
// a host errno, not a DOS code.
int dos_host_flush_folder_of(const std::string& host_file) {
  const size_t slash = host_file.find_last_of('/');
  return flush_host(slash == std::string::npos ? "." : host_file.substr(0, slash + 1), true);
}

// Unlike dos_rename, this overwrites the target, relying on rename to swap the name in one step.
// The target may be missing.
int dos_replace(const char* new_path, const char* target_path) {
  DosTarget from, to;
  if (unsigned e = dos_resolve(new_path, from)) return fail_with(static_cast<uint16_t>(e));
  if (unsigned e = dos_resolve(target_path, to)) return fail_with(static_cast<uint16_t>(e));
  if (from.drive != to.drive) return fail_with(17);
  // Replacing a file by itself is refused, where dos_rename answers success.
  if (is_root(from) || is_root(to) || from.host == to.host) return fail_with(5);
  struct stat st;
  if (::lstat(from.host.c_str(), &st) != 0) return fail_with(dos_error_from_host(errno));
  if (!S_ISREG(st.st_mode) || dos_file_in_use(from.host)) return fail_with(5);
  // The file replaced goes as a deleted one would: never a folder, a
  // read-only file or one that is open.
  struct stat old;
  if (::lstat(to.host.c_str(), &old) == 0 &&
      (!S_ISREG(old.st_mode) || dos_host_read_only(old, to.host) || dos_file_in_use(to.host)))
    return fail_with(5);
  // The new file's bytes reach the disk before its name does, and its name
  // before the caller hears of success: a crash at any point leaves the
  // target either as it was or the whole new file.
  if (int e = flush_host(from.host, false)) return fail_with(dos_error_from_host(e));
  if (int e = dos_step(DosStep::kRename); e > 0) return fail_with(dos_error_from_host(e));
  if (::rename(from.host.c_str(), to.host.c_str()) != 0)
    return fail_with(dos_error_from_host(errno));
  // On an error here the new file already stands under the target name, so the caller can't assume
  // the old one is still there.
  if (int e = dos_host_flush_folder_of(to.host)) return fail_with(dos_error_from_host(e));
  return 0;
}

char* dos_fullpath(char* buf, const char* path, size_t maxlen) {
  if (!buf || !path) {
    set_crt_errno(EINVAL);
    return nullptr;
  }
  std::string_view p(path);
  char drive = dos_current_drive();
  if (p.size() >= 2 && p[1] == ':') {
    drive = letter_of(p[0]);
    p.remove_prefix(2);
  }
  bool rooted = !p.empty() && is_sep(p[0]);
  // "Q:X" needs Q's current folder and so a mapped drive; "Q:\X" passes this test with any letter.
  if (!drive || (!rooted && !drive_mapped(drive))) {
    dos_fail(15, ENOENT);
    return nullptr;
  }
  auto full = dos_full_path(path);
  if (!full) {
    dos_fail(3);
    return nullptr;
  }
  // One more for the NUL. A short buffer sets errno only and leaves dos_exterr as it was.
  if (full->size() + 1 > maxlen) {
    set_crt_errno(ERANGE);
    return nullptr;
  }
  std::memcpy(buf, full->c_str(), full->size() + 1);
  return buf;
}

char* dos_getdcwd(int drive, char* buf, int maxlen) {
  if (!buf || maxlen <= 0) {
    set_crt_errno(EINVAL);
    return nullptr;
  }
  char l = drive < 0 ? 0 : mapped_drive(static_cast<unsigned>(drive));
  if (!l) {
    dos_fail(15, EACCES);
    return nullptr;
  }
  std::string text = std::string{l, ':'} + dos_current_dir(l);
  if (text.size() + 1 > static_cast<size_t>(maxlen)) {
    set_crt_errno(ERANGE);
    return nullptr;
  }
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return buf;
}

char* dos_getcwd(char* buf, int maxlen) { return dos_getdcwd(0, buf, maxlen); }

int dos_chdrive(int drive) {
  // 0, the current drive elsewhere, is refused here.
  char l = drive < 1 ? 0 : mapped_drive(static_cast<unsigned>(drive));
  if (!l || !dos_set_current_drive(l)) return fail_with(15, EACCES);
  return 0;
}

// C gives 3, the number mapped_drive turns back into C.
int dos_getdrive() { return dos_current_drive() - 'A' + 1; }

int dos_chdir(const char* path) {
  if (!path || !*path || std::string_view(path).find_first_of("*?") != std::string_view::npos)
    return fail_with(3);
  if (!dos_set_current_dir(path)) return fail_with(3);
  return 0;
}

// Returns the DOS code itself, where dos_stat and its like return -1.
unsigned dos_getdiskfree(unsigned drive, DosDiskFree* out) {
  if (!out) {
    dos_fail(87);
    return 87;
  }
  char l = mapped_drive(drive);
  struct statvfs vfs;
  // The letter is tested first, so the lookup by [] can't add an entry for an unmapped drive.
  if (!l || ::statvfs(host_config().drives[l].host_dir.c_str(), &vfs) != 0) {
    dos_fail(15, EINVAL);
    return 15;
  }
  constexpr uint64_t kSector = 512, kMaxClusters = 65535;
  uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // The counts must fit 16 bits, so the cluster doubles up to 64 sectors while there are too many.
  // 1 GiB in 4096-byte blocks goes from 8 sectors and 262144 clusters to 64 and 32768.
  uint64_t per_cluster = block >= kSector ? block / kSector : 1;
  uint64_t total_bytes = static_cast<uint64_t>(vfs.f_blocks) * block;
  uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * block;
  while (total_bytes / (per_cluster * kSector) > kMaxClusters && per_cluster < 64) per_cluster *= 2;
  uint64_t cluster = per_cluster * kSector;
  uint64_t total = total_bytes / cluster, avail = free_bytes / cluster;
  // A larger disk is reported at the cap; with clusters of 64 sectors that is just under 2 GiB.
  out->total_clusters = static_cast<uint16_t>(total > kMaxClusters ? kMaxClusters : total);
  out->avail_clusters =
      static_cast<uint16_t>(avail > out->total_clusters ? out->total_clusters : avail);
  out->sectors_per_cluster = static_cast<uint16_t>(per_cluster);
  out->bytes_per_sector = static_cast<uint16_t>(kSector);
  return 0;
}

}  // namespace win
