// The Windows kernel's file calls: OpenFile and the _l/_h handle calls over
// DOS handles (see dos.h), drive types, temporary files, the error mode and
// the OEM character set. Failures leave the DOS code in dos_exterr.
#pragma once
#include "win/kernel/types.h"

namespace win {

// The open-file record; its layout is the Win16 one.
struct OFSTRUCT {
  BYTE cBytes;      // size of the record
  BYTE fFixedDisk;  // nonzero unless the file is on a removable drive
  WORD nErrCode;    // DOS error of the last OpenFile with this record, else 0
  WORD Reserved1;
  WORD Reserved2;
  char szPathName[128];  // full DOS path (OEM set), NUL-ended
};
static_assert(sizeof(OFSTRUCT) == 136);

constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_READWRITE = 0x0002;
constexpr UINT OF_SHARE_COMPAT = 0x0000;
constexpr UINT OF_SHARE_EXCLUSIVE = 0x0010;
constexpr UINT OF_SHARE_DENY_WRITE = 0x0020;
constexpr UINT OF_SHARE_DENY_READ = 0x0030;
constexpr UINT OF_SHARE_DENY_NONE = 0x0040;
constexpr UINT OF_PARSE = 0x0100;
constexpr UINT OF_DELETE = 0x0200;
constexpr UINT OF_CREATE = 0x1000;
constexpr UINT OF_PROMPT = 0x2000;
constexpr UINT OF_EXIST = 0x4000;
constexpr UINT OF_REOPEN = 0x8000;

// Opens, creates, deletes or only names a file. The record takes the full
// DOS path (a path whose full form does not fit in szPathName fails with 3)
// and the drive kind; with OF_REOPEN the path comes from the record.
// OF_PARSE answers 0 without touching the file; OF_DELETE answers TRUE when
// the file was deleted; OF_EXIST opens and closes the file and answers the
// handle it had; OF_CREATE creates the file or empties it. Otherwise the
// answer is the DOS handle. Share modes as dos_open keeps them (32 on a
// conflict). OF_PROMPT draws nothing: the caller shows its own dialog.
// HFILE_ERROR on failure, with the DOS error in nErrCode.
HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuff, UINT wStyle);

// Opens an existing file with access and share bits as OpenFile's.
HFILE _lopen(LPCSTR lpPathName, int iReadWrite);
// Creates or empties a file, opened for reading and writing in compatibility
// mode; attribute 1 makes a new file read-only.
HFILE _lcreat(LPCSTR lpPathName, int iAttribute);
// Counts are 32-bit; the answer is the count done (a short write shows as a
// smaller count, 0 on a full disk) or HFILE_ERROR.
UINT _lread(HFILE hFile, void* lpBuffer, UINT uBytes);
UINT _lwrite(HFILE hFile, const void* lpBuffer, UINT uBytes);
LONG _hread(HFILE hFile, void* lpBuffer, LONG lBytes);
LONG _hwrite(HFILE hFile, const void* lpBuffer, LONG lBytes);
// Origins 0 start, 1 current position, 2 end; the new position or HFILE_ERROR.
LONG _llseek(HFILE hFile, LONG lOffset, int nOrigin);
HFILE _lclose(HFILE hFile);  // 0 or HFILE_ERROR

constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
// Drive 0 is A:. 0 for a drive that is not mapped; removable only when the
// drive table says so.
UINT GetDriveType(int nDrive);

constexpr BYTE TF_FORCEDRIVE = 0x80;
// Makes the name "X:\FOLDER\~PREhhhh.TMP" (the first three characters of the
// prefix, the unique number in four hex digits) in `lpTempFileName`, which
// must hold 144 bytes, and answers the number. With TF_FORCEDRIVE | letter
// the folder is the current folder of that drive; otherwise (any other
// letter, or 0) it is the Windows folder when a drive holds it, else the
// root of the first fixed drive. With uUnique 0 a new number is chosen and
// the file is created empty (so two calls never give the same file); with
// another number the name is only made. 0 when no file can be made there.
UINT GetTempFileName(BYTE cDriveLetter, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;
// Stores the mode and answers the previous one. No critical-error box is
// ever shown, whatever the mode.
UINT SetErrorMode(UINT uMode);

// The DOS side of this layer speaks the Windows code page (paths map to host
// names through it), so the OEM set is the ANSI set: both copy the text
// unchanged (in place when both point to it), an exact round trip.
void AnsiToOem(LPCSTR lpAnsiStr, LPSTR lpOemStr);
void OemToAnsi(LPCSTR lpOemStr, LPSTR lpAnsiStr);

}  // namespace win
