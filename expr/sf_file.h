// The functions with which a piece reads and writes external text files,
// lists folders, deletes, renames and creates files and folders and asks a
// file's kind (ReadExtFile, WriteExtFile, AppendExtFile, DeleteFile,
// Catalog, CreateFolder, RenameFile, FileType): handlers of the
// system-function table over the file layer. Each but FileType leaves its
// outcome in IOStatus of the calling icon.
//
// A piece builds its paths at run time, from the learner's text too, so
// every path passes one gate first (sffile_check): mapped drives only (3
// otherwise, UNC paths too), a last name DOS can spell and no device name
// (6), and for anything that changes a file or folder a real host path
// inside the drive's real folder, outside the Windows and system folders
// (the records folder excepted) and outside the program's folder (5).
// Reads follow links. Lines end in CR in the system and CR LF in files;
// bytes are not converted.
#pragma once

#include <cstdint>

#include "expr/sfunc.h"

// What a path is wanted for: reads follow links, the rest are confined.
enum class SfFileUse : uint8_t { kRead, kList, kWrite, kAppend, kDelete, kRename, kCreate };

// Result codes of the gate, besides the file layer's.
inline constexpr int16_t SFFILE_REFUSED_PLACE = 3;  // unmapped drive, UNC path, above a drive
inline constexpr int16_t SFFILE_BAD_NAME = 6;       // not a DOS name, a device, too long
inline constexpr int16_t SFFILE_REFUSED_WRITE = 5;  // a change the safe form does not allow
inline constexpr int16_t SFFILE_URL_FAILED = 5006;  // a download that brought nothing

// The longest path a function takes.
inline constexpr int SFFILE_PATH_MAX = 144;

// 0 when the DOS path may be used as asked, else the refusal's code.
// Refusals are traced on `file`.
int16_t sffile_check(const char* dos_path, SfFileUse use);

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sffile_bindings(int* count);
