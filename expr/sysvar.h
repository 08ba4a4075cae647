// The system-variable table: 206 rows (ids 8193-8398), their names from the
// string table (624 + id - 8193), the icon a variable refers to, and the get,
// set and reset that the variables and the engine call. Values that belong
// to the engine or the display are asked of them through engine/services.h;
// variables without an owner live in the engine's system-variable store.
// The rows whose owners are not built yet are listed above get_value in
// sysvar.cpp: they read the empty value of their type (EventQueue an empty
// list) and name the owner on the stub channel. Of them the six file rows
// (FileName, FileLocation, RecordsLocation, OrigWorkingDirectory, PathType,
// FileNameType) read what the store holds, so that what the engine keeps
// there (OrigWorkingDirectory, carried over by a jump) arrives.
//
// A read resolves the row's icon, asks the engine's score, then the row's
// own getter (integer and logical rows through sysvar_get_input). The
// entry-text rows (NumEntry, NumCount, WordCount, CharCount) are computed
// from the interaction's entry text; SearchPath, with nothing stored, is
// built from the root icon's own path and the settings. An assignment is
// converted to the row's type (a logical row keeps the integer it is given)
// and goes to the row's owner or the store; sysvar_set answers whether it
// took effect, and only then is a change signalled. Rows of category 98 (a
// newer program's) show alert 48. The table is built by sysvar_init, which
// also has the engine remember the working folder; a question before
// start-up builds the rows alone.
#pragma once
#include <cstdint>

#include "engine/services.h"
#include "expr/value.h"

// One row of the table, 8 bytes.
struct SysVarEntry {
  uint8_t type;      // VT_STRING, VT_INTEGER, VT_REAL, VT_LIST, VT_EVENT or SYSVAR_LOGICAL
  uint8_t category;  // 1-9, 99 hidden, 98 unavailable
  uint8_t flags;     // bits 0-3 the icon-argument kind, bit 6 assignable
  uint8_t change_source;
  uint16_t change_param1;
  uint16_t change_param2;
};
static_assert(sizeof(SysVarEntry) == 8);

constexpr int16_t SYSVAR_FIRST = 8193;
constexpr int16_t SYSVAR_ROWS = 206;
// The interaction's variables that the engine empties after a match.
constexpr int16_t SYSVAR_JUDGE_STRING = 8217;
constexpr int16_t SYSVAR_PRESET_ENTRY = 8218;
// A row type read and written as the integer 0 or 1.
constexpr uint8_t SYSVAR_LOGICAL = 17;
constexpr uint8_t SYSVAR_ASSIGNABLE = 0x40;
constexpr uint8_t SYSVAR_CAT_UNAVAILABLE = 98;
constexpr uint8_t SYSVAR_CAT_HIDDEN = 99;

// Icon-argument kinds (the low four bits of the flags).
enum SysVarIconKind : uint8_t {
  SVK_NONE = 0,
  SVK_ANY = 1,
  SVK_INTERACTION = 2,
  SVK_DECISION = 3,
  SVK_RESPONSE = 4,
  SVK_PATH = 5,
  SVK_EXECUTING = 6,
  SVK_FRAMEWORK = 7,
  SVK_EVENT = 8,
};

// Builds the table; nonzero when made.
int16_t sysvar_init();
// The id of the system variable of that name, case-blind; 0 when none has it
// (an empty name included).
int16_t sysvar_find(const char* name);
// The length of the name of a system variable in the buffer; empty for the
// unnamed and reserved rows and for other ids.
int32_t sysvar_name(int16_t id, char* buffer, int32_t size);
// 1 with the row of the id copied out, 0 (the row zeroed) for other ids.
int16_t sysvar_get_entry(int16_t id, SysVarEntry* out);

// Reads a system variable. The context is the icon whose expression is being
// evaluated, the icon argument the one written with "@" (0 when none).
void sysvar_get(NodeId context, int16_t id, NodeId icon, Value* out);
// Assigns a system variable. What the value held is taken over (released),
// as by exvar_set. 1 when the value was stored or handed to its owner, 0
// when it was discarded (an unknown id, an icon that does not fit the row,
// a value the variable has no use for).
int16_t sysvar_set(NodeId context, int16_t id, NodeId icon, Value* value);
// The 32-bit value of an integer or logical row: the window, cursor, key
// and screen rows from the window layer and the engine's input state, any
// other from the row's own getter. The icon is the resolved one.
int32_t sysvar_get_input(int16_t index, NodeId icon);
// Returns one variable to its empty state, so that it reads its default.
void sysvar_reset(int16_t id);
// The value a variable record starts with.
void sysvar_initial_value(int16_t id, Value* out);
// The icon whose text's embedded expressions are being evaluated, 0 after.
void sysvar_set_text_icon(NodeId icon);
// The icon a row refers to, resolved from the context and the icon
// argument; 0 when none fits.
NodeId sysvar_resolve_icon(int16_t id, NodeId context, NodeId icon);

// The text of the world's system variable SearchPath (a ';' list of
// folders) into the buffer; its length.
int32_t sysvar_search_path(int16_t world, char* buffer, int32_t size);
int16_t sysvar_is_assignable(int16_t id);
int16_t sysvar_is_unavailable(int16_t id);
uint8_t sysvar_category(int16_t id);
// Whether a system variable takes an icon argument (its kind is not 0).
int16_t sysvar_takes_icon(int16_t id);
