// Where stored bytes were refused. Every refusal of a damaged file (5000 and
// the codes near it) can say what and where on the "damage" channel:
//
//   damage: record KIND NUMBER offset N: REASON   bytes of a record (N counts
//                                                 from the record's start)
//   damage: file offset N: REASON                 bytes outside any record (a
//                                                 file's header, directory)
//
// A channel that is off costs one test of a flag.
#pragma once
#include <cstdint>

struct DamageSite {
  int16_t kind = 0;    // the record's kind (its type in the directory)
  int32_t number = 0;  // the record's number
  int64_t offset = 0;  // of the refused bytes, from the record's start
};

// Traces the refusal and answers `code`, so a parser reads
// `return damage(ERR_FILE_DAMAGED, site, "reason")`.
int16_t damage(int16_t code, const DamageSite& site, const char* reason);
// The same for bytes outside any record, at a file offset.
int16_t damage_in_file(int16_t code, int64_t file_offset, const char* reason);
