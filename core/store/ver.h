// The piece header: the 16 bytes before the record store of a piece or
// library file, or of a piece appended to a program file. Fields, all
// 32-bit little-endian: kind tag (four letters in file order), check value
// (NOT tag), version of the writing program, format level (-7 now; newer
// formats are more negative). The store's data begins 32 bytes after the
// header's start.
#pragma once
#include <cstdint>

#include "core/files/fs.h"

class FileSpecRoot;

inline constexpr int32_t VER_HEADER_SIZE = 16;
inline constexpr int32_t VER_DATA_AFTER_HEADER = 32;
inline constexpr int32_t VER_LEVEL = -7;
inline constexpr int32_t VER_WRITER = 22;

inline constexpr int16_t ERR_WRONG_FILE_TYPE = 5004;
inline constexpr int16_t ERR_PGM_NOT_CONVERTED = 5013;

// Four letters as the kind tag reads them from the file.
constexpr uint32_t ver_tag(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}
inline constexpr uint32_t VER_TAG_PIECE = ver_tag("PCRS");
inline constexpr uint32_t VER_TAG_LIBRARY = ver_tag("PLIB");
inline constexpr uint32_t VER_TAG_ANY = ver_tag("    ");  // reads any kind, writes nothing

// The offset of a piece appended to the program file (an "MZ" header with
// the offset at 0x20), 0 when none. Opens the file spec unless a handle is given.
int32_t ver_find_appended(const FileSpecRoot* spec, FileHandle handle);
// The writer version kept in the program's resources.
int32_t ver_program();
// The record store's header callback (core/rm_file.h); the owner value is
// the format level.
int16_t ver_header_callback(int16_t mode, FileHandle handle, int32_t* data_offset,
                            uint32_t kind_tag, uint32_t* level);
// Reads (write 0) or writes the header at the position: 0 or an error. On
// reading, the stored tag, level and writer version are handed back.
[[nodiscard]] int16_t ver_header_io(int16_t write, FileHandle handle, int32_t position,
                                    uint32_t* kind_tag, int32_t program_level, int32_t* level,
                                    int32_t* writer = nullptr);
// 0, ERR_FORMAT_TOO_OLD or ERR_FORMAT_TOO_NEW (ERR_FILE_DAMAGED for a
// non-negative level above the program's).
int16_t ver_compare(int32_t stored, int32_t program, int32_t lower_bound);
// Reverses the byte order of the writer version and the level.
void ver_swap_header(uint8_t header[VER_HEADER_SIZE]);
