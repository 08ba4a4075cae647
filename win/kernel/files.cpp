/*
 * Carries the Windows file calls over to the dos_* functions, with drive types, temporary file
 * names and text copies beside them. The handle wrappers test the DOS result and turn a failure
 * into HFILE_ERROR, while arguments refused here first record a DOS error through dos_fail.
 * OpenFile also leaves the resolved path in the caller's OFSTRUCT, which a later call with
 * OF_REOPEN reads back. Drive lookups use the mapping that drive_map fills, and the temporary name
 * counter lives on between calls.
 */
#include "win/kernel/files.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "win/kernel/codepage.h"
#include "win/kernel/config.h"
#include "win/kernel/dos.h"
#include "win/kernel/dospath.h"
#include "win/kernel/sysinfo.h"

namespace win {
namespace {

UINT g_error_mode = 0;

// Letters are matched exactly and drive_map stores them in upper case, so callers must fold first.
// The result points into the configuration itself; do not hold it across drive_unmap.
const DriveSpec* drive_spec(char letter) {
  auto it = host_config().drives.find(letter);
  return it == host_config().drives.end() ? nullptr : &it->second;
}

HFILE open_failed(OFSTRUCT* of, unsigned code) {
  dos_fail(static_cast<uint16_t>(code));
  of->nErrCode = static_cast<WORD>(code);
  return HFILE_ERROR;
}

// Folder of temporary files in DOS form, ending in '\'; empty when there is none.
std::string temp_folder(BYTE drive_letter) {
  if (drive_letter & TF_FORCEDRIVE) {
    char l = static_cast<char>(cp1252_upper(static_cast<uint8_t>(drive_letter & 0x7F)));
    if (!drive_spec(l)) return {};
    // The current folder starts with a backslash: the root gives "C:\", which already ends in one,
    // while "\COURSE" gives "C:\COURSE" and needs one added.
    std::string dir = std::string{l, ':'} + dos_current_dir(l);
    return dir.back() == '\\' ? dir : dir + '\\';
  }
  // The Windows folder as the program sees it: created on first use, and on
  // a drive of its own when no drive holds it.
  char windows[144];
  UINT n = GetWindowsDirectory(windows, sizeof windows);
  if (n > 0 && n < sizeof windows) {
    std::string dir(windows, n);
    return dir.back() == '\\' ? dir : dir + '\\';
  }
  for (const auto& [letter, spec] : host_config().drives)
    if (!spec.removable) return std::string{letter, ':', '\\'};
  return {};
}

}  // namespace

HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuff, UINT wStyle) {
  if (!lpReOpenBuff) {
    dos_fail(87);
    return HFILE_ERROR;
  }
  OFSTRUCT* of = lpReOpenBuff;
  char kept[sizeof of->szPathName];
  const char* path = lpFileName;
  // Reopening ignores lpFileName. The stored path is copied out because szPathName is wiped below
  // while path is still needed, and the forced zero bounds a buffer that came without a
  // terminator.
  if (wStyle & OF_REOPEN) {
    std::memcpy(kept, of->szPathName, sizeof kept);
    kept[sizeof kept - 1] = 0;
    path = kept;
  }
  of->cBytes = sizeof(OFSTRUCT);
  UINT access = wStyle & 3, share = wStyle & 0x70;
  if (access == 3 || share > OF_SHARE_DENY_NONE) return open_failed(of, 12);
  DosTarget t;
  if (unsigned e = dos_resolve(path, t)) return open_failed(of, e);
  // A path as long as the field is refused too, since the terminating zero needs the last byte.
  if (t.dos.size() >= sizeof of->szPathName) return open_failed(of, 3);
  std::memset(of->szPathName, 0, sizeof of->szPathName);
  std::memcpy(of->szPathName, t.dos.data(), t.dos.size());
  const DriveSpec* spec = drive_spec(t.drive);
  of->fFixedDisk = spec && spec->removable ? 0 : 1;
  of->nErrCode = 0;
  // The order of these tests decides mixed flags: OF_PARSE wins over OF_DELETE, and either one
  // returns before anything is opened or created.
  if (wStyle & OF_PARSE) return 0;
  if (wStyle & OF_DELETE) {
    if (dos_unlink(path) != 0) return open_failed(of, dos_exterr());
    return TRUE;
  }
  HFILE h = HFILE_ERROR;
  DosCreate create = (wStyle & OF_CREATE) ? DosCreate::kTruncate : DosCreate::kNo;
  if (unsigned e = dos_open(path, access | share, create, 0, &h)) return open_failed(of, e);
  // The caller still receives the handle's number, but it is already closed and only tells that
  // the open worked.
  if (wStyle & OF_EXIST) dos_close(h);
  return h;
}

HFILE _lopen(LPCSTR lpPathName, int iReadWrite) {
  HFILE h = HFILE_ERROR;
  // 0x73 keeps the access bits (0x03) and the sharing bits (0x70) and drops the rest.
  if (dos_open(lpPathName, static_cast<unsigned>(iReadWrite) & 0x73, DosCreate::kNo, 0, &h))
    return HFILE_ERROR;
  return h;
}

HFILE _lcreat(LPCSTR lpPathName, int iAttribute) {
  HFILE h = HFILE_ERROR;
  if (dos_open(lpPathName, OF_READWRITE, DosCreate::kTruncate, static_cast<unsigned>(iAttribute),
               &h))
    return HFILE_ERROR;
  return h;
}

UINT _lread(HFILE hFile, void* lpBuffer, UINT uBytes) {
  uint32_t done = 0;
  if (dos_read(hFile, lpBuffer, uBytes, &done)) return static_cast<UINT>(HFILE_ERROR);
  return done;
}

UINT _lwrite(HFILE hFile, const void* lpBuffer, UINT uBytes) {
  uint32_t done = 0;
  if (dos_write(hFile, lpBuffer, uBytes, &done)) return static_cast<UINT>(HFILE_ERROR);
  return done;
}

LONG _hread(HFILE hFile, void* lpBuffer, LONG lBytes) {
  // Cast to unsigned, a count of -1 would ask for 4294967295 bytes, so negative counts stop here.
  if (lBytes < 0) {
    dos_fail(87);
    return HFILE_ERROR;
  }
  uint32_t done = 0;
  if (dos_read(hFile, lpBuffer, static_cast<uint32_t>(lBytes), &done)) return HFILE_ERROR;
  return static_cast<LONG>(done);
}

LONG _hwrite(HFILE hFile, const void* lpBuffer, LONG lBytes) {
  if (lBytes < 0) {
    dos_fail(87);
    return HFILE_ERROR;
  }
  uint32_t done = 0;
  if (dos_write(hFile, lpBuffer, static_cast<uint32_t>(lBytes), &done)) return HFILE_ERROR;
  return static_cast<LONG>(done);
}

LONG _llseek(HFILE hFile, LONG lOffset, int nOrigin) {
  LONG pos = dos_lseek(hFile, lOffset, nOrigin);
  return pos < 0 ? HFILE_ERROR : pos;
}

HFILE _lclose(HFILE hFile) { return dos_close(hFile) ? HFILE_ERROR : 0; }

UINT GetDriveType(int nDrive) {
  if (nDrive < 0 || nDrive > 25) return 0;
  const DriveSpec* spec = drive_spec(static_cast<char>('A' + nDrive));
  if (!spec) return 0;
  return spec->removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

UINT GetTempFileName(BYTE cDriveLetter, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (!lpTempFileName) {
    dos_fail(87);
    return 0;
  }
  std::string folder = temp_folder(cDriveLetter);
  if (folder.empty()) {
    dos_fail(3);
    return 0;
  }
  // Only characters a DOS name may hold go into it.
  std::string prefix;
  for (const char* p = lpPrefixString; p && *p && prefix.size() < 3; ++p) {
    uint8_t c = cp1252_upper(static_cast<uint8_t>(*p));
    if (c > 0x20 && !std::strchr("\"*+,./:;<=>?[\\]|", c)) prefix += static_cast<char>(c);
  }
  auto name_of = [&](UINT number) {
    char tail[10];
    std::snprintf(tail, sizeof tail, "%04X.TMP", number & 0xFFFF);
    return folder + "~" + prefix + tail;
  };
  // Each number prints as four digits, so one length check covers them all. Below 144 the path and
  // its zero fit in 144 bytes, which the caller's buffer must offer.
  if (name_of(0).size() >= 144) {
    dos_fail(3);
    return 0;
  }
  auto give = [&](UINT number) -> UINT {
    std::string path = name_of(number);
    std::memcpy(lpTempFileName, path.c_str(), path.size() + 1);
    return number & 0xFFFF;
  };
  // A number from the caller only forms the name: 0x1A2B with prefix "ab" gives "~AB1A2B.TMP",
  // with no file made and no look whether one exists.
  if (uUnique & 0xFFFF) return give(uUnique);
  // Numbers run on from a start of this program's own, so that two programs
  // rarely try the same ones; a taken name moves on to the next.
  static UINT next = static_cast<UINT>(::getpid()) & 0xFFFF;
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    UINT number = next;
    next = (next + 1) & 0xFFFF;
    // Zero is skipped because returning it means failure.
    if (number == 0) continue;
    std::string path = name_of(number);
    HFILE h = HFILE_ERROR;
    unsigned e = dos_open(path.c_str(), OF_READWRITE | OF_SHARE_EXCLUSIVE, DosCreate::kNew, 0, &h);
    // Error 80 means the name is taken, so the next is tried; another error ends the search. On
    // success the new file stays on disk, closed, and holds the name.
    if (e == 80) continue;
    if (e) return 0;
    dos_close(h);
    return give(number);
  }
  dos_fail(80);
  return 0;
}

UINT SetErrorMode(UINT uMode) {
  UINT previous = g_error_mode;
  g_error_mode = uMode;
  return previous;
}

void AnsiToOem(LPCSTR lpAnsiStr, LPSTR lpOemStr) {
  // memmove lets a caller pass the same buffer as source and target.
  if (lpAnsiStr && lpOemStr) std::memmove(lpOemStr, lpAnsiStr, std::strlen(lpAnsiStr) + 1);
}

void OemToAnsi(LPCSTR lpOemStr, LPSTR lpAnsiStr) { AnsiToOem(lpOemStr, lpAnsiStr); }

}  // namespace win
