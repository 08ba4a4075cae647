// Resume files: the return stack of the jumps between pieces as the player
// keeps it and writes it beside the user records (RESUME.PQ0), a tagged
// group of little-endian words (Fields::item): item 1 the entry count, a
// 16-bit word; item 100 + n entry n (1 the oldest), itself a tagged group
// held as the item's data: item 1 the piece file and item 2 its user-records
// file, each a stored list of file references (filerefs.h) holding the DOS
// path as its Windows reference, as the player stores a file spec; item 3
// the jump's variable list, a text with its NUL, when the jump carried one.
//
// Items stand in the order the player's pushes add them: a push stores the
// new entry, then the count, so the first entry comes before item 1 and the
// later ones after it. Good files are that layout; the damage switches give
// the faults a loader must refuse: a group whose framing is wrong, a count
// that names an entry the file lacks, an entry whose list is damaged.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/piecekit/filerefs.h"
#include "tools/piecekit/piecekit.h"

namespace pk {

namespace resume {
inline constexpr uint16_t count_item = 1, first_entry = 100;  // entry n is item 100 + n
inline constexpr uint16_t piece_item = 1, records_item = 2, variables_item = 3;
inline constexpr char file_name[] = "RESUME.PQ0";
}  // namespace resume

// Faults of a whole file's group.
enum class ResumeDamage {
  none,
  item_past_end,  // the last entry's item (else item 1) runs past the end of the file
  no_end,         // the file stops after the last item, without the end word
  no_count,       // no item 1
};

struct ResumeEntry {
  std::string piece;  // DOS paths
  std::string records;
  std::optional<std::string> variables;  // item 3; none: not stored
  // Damage: the bytes of item 1 or 2 in place of the list the path makes
  // (damaged_list), and the entry's own group with its last item's length
  // past the group's end.
  std::optional<Bytes> piece_list, records_list;
  bool framing_damaged = false;
};

struct ResumeStack {
  std::vector<ResumeEntry> entries;  // oldest first
  std::optional<int16_t> count;      // item 1 in place of the number of entries
  ResumeDamage damage = ResumeDamage::none;
};

// The entry's group (the data of its item 100 + n).
Bytes resume_entry_group(const ResumeEntry& entry);
// The whole file. An empty stack without a count is the empty group, the end
// word alone; the player's stack whose last entry was taken keeps its count
// (count 0).
Bytes write_resume_file(const ResumeStack& stack);

// A resume file described as text (piecekit resume OUT --from FILE, and
// piecekit piece ... --resume FILE PATH), one statement a line, words as in
// piece descriptions (a text in double quotes with \" \\ \xHH; # a comment):
//   entry "PIECE" "RECORDS" ["VARIABLES"]   an entry, oldest first: the DOS
//                                           paths and the variable list
//   piece-list DAMAGE, records-list DAMAGE  the entry above stores a damaged
//                                           list (filerefs.h ListDamage:
//                                           length-past-rest, huge-count,
//                                           mac-name-without-nul, index-
//                                           beyond-kinds, pair-inner-length,
//                                           short-old-form)
//   entry-framing                           the entry above's group's last
//                                           item runs past its end
//   count N                                 item 1's value (-32768..32767)
//   damage item-past-end|no-end|no-count    the file's group
std::optional<ResumeStack> read_resume_description(const std::string& text,
                                                   DescriptionError* error);

}  // namespace pk
