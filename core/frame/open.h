// Opening and closing pieces: the first piece at start-up, the current
// piece (its record file, world, user records and window title), and the
// titles the system shows for pieces and icons.
//
// Opening is where the frame reaches every subsystem: the engine's user
// records and resume icon, OLE and user code through their services
// headers, the Open dialog and alerts through the display's, the checks and
// printing of compiled blocks and the search path through expr/services.h.
// It installs the piece context (core/files/context.h) that the modules
// below read the current piece from.
#pragma once
#include <cstdint>

#include "core/frame/pending.h"
#include "core/world/nd.h"

class FileSpecRoot;

// A piece-file record: the current piece's, or an open library's.
struct PieceFile {
  FileSpecRoot* piece;    // the piece file
  FileSpecRoot* records;  // the user-records file
  int16_t world;          // the current world: 1 while a piece is open, 0 when none
  int16_t opened;         // the "piece opened" flag
};
extern PieceFile open_current_piece;

// 1 when the piece is marked opened and the record holds a world.
int16_t open_piece_is_open();
void open_set_opened(int16_t flag);
// 1 once a piece has opened in this run, also after it closed: the player's
// exit status tells whether any did.
int16_t open_any_piece_opened();
// 1 when the learner cancelled the Open dialog that asked for a piece: the
// run ended as the learner chose.
int16_t open_learner_declined();
// The module as a run finds it: no current piece and none opened yet. The
// file specs the current piece's record held are not freed here.
void open_reset();
// Opens the first piece: one appended to the program file, else the one the
// command line names, else one the learner chooses.
void main_open_first_piece(const char* command_line);

inline constexpr int16_t OPEN_RESUME = 1;      // resume the user records when the piece asks
inline constexpr int16_t OPEN_KEEP_PLACE = 2;  // keep the window where it is (jumps pass it)
inline constexpr int16_t OPEN_NO_RESUME_ICON = 4;

inline constexpr int16_t OPEN_ALERT_FILE = 15;  // "The file ... cannot be opened ..."
inline constexpr int16_t ERR_RECORDS_CANCELLED = 501;

void open_ask_piece();
int16_t open_try_piece(FileSpecRoot* spec);
[[nodiscard]] int16_t open_piece(FileSpecRoot* piece, FileSpecRoot* records, int16_t flags);
// Opens the record's file in its slot and its world; `file_opened` tells
// whether the record file opened before the failure.
[[nodiscard]] int16_t open_piece_file(PieceFile* record, int16_t library, const char* display_name,
                                      int16_t* file_opened, int16_t* always_ask);
void close_piece(int16_t jumping);
void close_piece_file(PieceFile* record);
// Writes the slot's store into a fresh file beside the records and puts it
// in their place in one step (fs_replace), so that the records file is the
// old one or the whole new one whenever the program stops. 0, or the error
// (13, permission denied, for a file another player has open; 28 on a full
// disk); on failure the records are as they were, and a temporary that is a
// whole copy stays.
[[nodiscard]] int16_t close_write_records_file(int16_t slot, FileSpecRoot* spec, int16_t flags);
int16_t close_save_world_state(int16_t world, int16_t save_flag);
int16_t open_get_piece_title(char* buffer, int32_t size, int16_t keep_extension);
int16_t open_get_window_title(char* buffer, int32_t size);
void open_set_window_title(int16_t flags);
// Looks for the file along the search path, in the current piece's folder,
// in the program's places and as named: 1 with a new spec of the file found
// (the caller frees it). The current folder is the same afterwards.
int16_t open_find_file(const FileSpecRoot* spec, FileSpecRoot** out);
void title_get(NodeId id, char* buffer, int32_t size);
int16_t title_is_reserved(const char* text);
// Renames a user-records file that will not be resumed to the first free
// backup extension: "BAK", then "BA1".."BA9", "B10".."B99" (backups set aside
// earlier stay). When every name is taken, the backup written longest ago
// is replaced. 0 (also when there is no file), or the error of the rename
// (or of removing the replaced backup). On failure the file stays.
[[nodiscard]] int16_t open_set_records_aside(FileSpecRoot* records);
// When the user-records file is missing but a save cut short left a whole
// copy under the temporary extension "$$$" (preferred: it is the newer) or
// under "OLD", puts that copy back under the records' name. 1 when one was
// put back. Leftovers that are not whole stay as they are.
int16_t open_restore_records(FileSpecRoot* records);
// The command-line rule: a name with an extension whose file is missing
// takes "q4r" in place of its extension. 1 when the file spec was changed.
int16_t open_apply_extension_rule(FileSpecRoot* spec);
