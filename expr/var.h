// Variables: the 16-bit id ranges, the compiled reference VariableRef, the
// names and stored initial values of a file's user variables, the name index
// the compiler uses, the printed form of a reference, and the item tables of
// per-icon data. The values of the running piece's variables live in the
// icon engine's variable store (exvar_get, exvar_set of engine/services.h).
//
//   ids           kind                 value
//   1-8192        1 user variable      names and initial values in the file
//   8193-12288    2 system variable    8193 + row of the system-variable table
//   12289-16383   3 user-records var.  created at run time under a name
//   other         0
//
// A file's variables come through a VarWorldSource (expr/var_world.h at
// start-up, the tests' own in tests). The name index holds one world at a
// time (var_load_names, called as the current piece's world starts); other
// worlds are searched by walking their names, and every walk of a stored
// field group stops at the first item that does not fit the record. Stored
// texts whose storage is a block, a constant or a record of the user
// records, and stored lists, name memory or records of the run that wrote
// them, so they read as the empty value. Stored expressions are evaluated
// by the evaluator installed with var_set_evaluator; without one they give
// compile error 18. Assignments go through var_assign, so a block from a
// file that writes a variable that may not be written (a read-only system
// variable, an id of no kind) is refused at run time (12) with nothing
// stored.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "engine/services.h"
#include "expr/value.h"

constexpr int16_t VAR_USER_FIRST = 1;
constexpr int16_t VAR_USER_LAST = 8192;
constexpr int16_t VAR_SYSTEM_FIRST = 8193;
constexpr int16_t VAR_SYSTEM_LAST = 12288;
constexpr int16_t VAR_RECORD_FIRST = 12289;
constexpr int16_t VAR_RECORD_LAST = 16383;

constexpr int16_t VAR_KIND_NONE = 0;
constexpr int16_t VAR_KIND_USER = 1;
constexpr int16_t VAR_KIND_SYSTEM = 2;
constexpr int16_t VAR_KIND_RECORD = 3;

constexpr int16_t VAR_MAX_NAME = 40;              // characters of a name that count
constexpr int16_t VAR_ID_UNNAMED = 8374;          // the hidden system variable without a name
constexpr int16_t VAR_ID_EXEC_ICON_ID = 8260;     // ExecutingIconID
constexpr int16_t VAR_ID_EXEC_ICON_TITLE = 8291;  // ExecutingIconTitle
constexpr int16_t VAR_ID_ICON_ID = 8380;          // IconID
constexpr int16_t VAR_ID_ICON_TITLE = 8381;       // IconTitle
constexpr int16_t VAR_STR_DELETED = 1236;         // "DeletedVariable"

// Type codes of stored initial values only (byte 1 of the stored Value).
constexpr uint8_t VT_STORED_EXPR = 19;    // a string holding an expression
constexpr uint8_t VT_STORED_SYMBOL = 20;  // a string holding a symbol's name
// Byte 3 of a stored string: written on the other platform, not translated.
constexpr uint8_t VAR_CHARSET_FOREIGN = 2;
constexpr uint8_t VAR_CHARSET_NATIVE = 1;

// Offsets in the world header of the records that hold a file's variables.
constexpr int16_t VAR_REC_NAMES = 20;    // field group: tag id, data the name
constexpr int16_t VAR_REC_INITIAL = 24;  // field group: tag id, data a 16-byte Value
constexpr int16_t VAR_REC_VALUES = 60;   // Values in id order (current piece)
constexpr int16_t VAR_REC_INDEX = 70;    // ready-made HashIndex slots (optional)

// A value as the variable store holds it. It may share storage with the
// variable (a text block, a text in the user records, a list reference), so
// it stays valid only until the variable next changes, and it is never
// freed: whoever keeps it takes a copy of its own.
// A value the store made for the borrow alone (a system variable's read)
// is owned by it instead and released with it.
class BorrowedValue {
 public:
  BorrowedValue() = default;
  explicit BorrowedValue(const Value& shared) : value_(shared) {}
  static BorrowedValue owning(const Value& made) {
    BorrowedValue b(made);
    b.owned_ = true;
    return b;
  }
  BorrowedValue(const BorrowedValue&) = delete;
  BorrowedValue& operator=(const BorrowedValue&) = delete;
  BorrowedValue(BorrowedValue&& other) noexcept : value_(other.value_), owned_(other.owned_) {
    other.owned_ = false;
  }
  BorrowedValue& operator=(BorrowedValue&& other) noexcept {
    if (this != &other) {
      release();
      value_ = other.value_;
      owned_ = other.owned_;
      other.owned_ = false;
    }
    return *this;
  }
  ~BorrowedValue() { release(); }
  const Value& view() const { return value_; }
  uint8_t type() const { return value_.type; }
  // 0, ERR_NO_MEMORY or ERR_STALE_REF: texts duplicated, one more list
  // reference; `out` is not freed first.
  int16_t copy_to(Value* out) const { return ev_copy_value(out, &value_); }

 private:
  void release() {
    if (!owned_) return;
    ev_free_value(&value_);
    ev_clear_value(&value_);
    owned_ = false;
  }
  Value value_{};
  bool owned_ = false;
};

// The compiled reference, stored as three little-endian words.
struct VariableRef {
  uint16_t id;
  uint16_t dynamic;  // 1: the icon is given at run time by the preceding value
  uint16_t icon;     // node number (page * 256 + slot) in the world; 0 for none
};
constexpr int VAR_REF_SIZE = 6;
void var_ref_read(const uint8_t* bytes, VariableRef* ref);
void var_ref_write(uint8_t* bytes, const VariableRef& ref);

// Where the variables of a world come from: the worlds and the record store
// install it once they are built (tests install their own).
struct VarWorldSource {
  // The bytes of one of the world's records (VAR_REC_*), valid until the
  // next call; null when the world has no such record.
  const uint8_t* (*record)(int16_t world, int16_t header_offset, int32_t* size);
  // The world of the current piece, 0 when none.
  int16_t (*current_world)();
  // The title of an icon (node number) of the world into the buffer: 1, or
  // 0 when the node is no icon.
  int16_t (*icon_title)(int16_t world, uint16_t node, char* buffer, int32_t size);
  // 1 when the piece of the world translates strings of the other platform:
  // the text is translated in place.
  int16_t (*translate)(int16_t world, char* text);
};
void var_set_world_source(const VarWorldSource* source);

// Where the variable store keeps the values of the running piece's user
// variables: variable v in values[v - 1] for v up to count, as the ids of
// `world` name them (0: the ids of every world, when the store maps none).
// The store publishes them, and again whenever it moves or replaces them
// (null when it has none). The evaluator then reads a plain reference in
// place as exvar_get would (an all-zero slot is integer 0, anything else is
// copied), and writes one in place only when the variable's watch bit is
// clear and neither the old value nor the new one owns anything (integers,
// reals and symbols over those or over texts that are inline, constant or
// in a piece's record): the store's own write, made without telling anyone.
// Every other write goes through exvar_set.
struct VarSlots {
  Value* values;
  int32_t count;
  int16_t world;
};
void var_set_slots(Value* values, int32_t count, int16_t world);
const VarSlots& var_slot_table();

// A user variable's watch bit: set while something must see each write to
// it when it is made (a trigger that watches the variable). All are clear at
// start; other ids have none.
enum class VarWatch : uint8_t { off, on };
void var_set_watch(int16_t id, VarWatch watch);
int16_t var_is_watched(int16_t id);
void var_clear_watches();
// The bits: user variable v at bit (v - 1) % 8 of byte (v - 1) / 8.
const uint8_t* var_watch_bits();

// The compiler and evaluator of one expression, installed by them. It
// compiles `text` refusing references to variables (22) and calls of
// functions (21), evaluates it with assignments refused, and answers 0 or
// the compile or evaluation error.
using VarEvalFn = int16_t (*)(NodeId context, const char* text, Value* out);
void var_set_evaluator(VarEvalFn fn);

int16_t var_id_kind(int32_t id);

// 0, 12 (no memory) or ERR_RECORD_MISSING: makes the world the names world.
int16_t var_load_names(int16_t world);
void var_unload_names(int16_t world);
// Builds the index from the names of the world: 1, or 0 without memory.
int16_t var_build_names(int16_t world);
int16_t var_names_world();  // 0 when none

int16_t var_find_user(int16_t world, const char* name);  // 0 when none
// A user variable, else a system variable, else 0.
int16_t var_find(int16_t world, const char* name);
// The length of the name in the buffer (empty for a deleted or unknown one).
int32_t var_get_name(int16_t world, int16_t id, char* buffer, int32_t size);
// The printed form of a reference: the name, "DeletedVariable" for a lost
// one, and with an icon "@" and its quoted title.
void var_display_name(int16_t world, int16_t id, int16_t icon_world, uint16_t icon_node,
                      char* buffer, int32_t size);

// 1 with the 16-byte stored initial value of a user variable, else 0.
int16_t var_read_stored(int16_t world, int16_t id, Value* out);
// Nonzero when a stored value was found: the value made ready for use
// (system variables their value, missing ones integer 0). A stored
// expression that fails gives its compile error, with the empty value.
int16_t var_read_initial(int16_t world, NodeId context, int16_t id, Value* out);
// Writes a variable through the store (exvar_set), which takes the value
// over: 0. A system variable that is not writable, or an id of no kind, is
// left as it is and the value stays the caller's: 12.
int16_t var_assign(NodeId context, int16_t id, NodeId icon, Value* value);
// 0 or a compile error; on error the value is empty, the offset 0 and the
// length 32767.
int16_t var_eval_text(NodeId context, const char* text, Value* out, int32_t* error_offset,
                      int32_t* error_length);
// Replaces a value holding expression text by its result and records the
// variable as holder of a list result. 0 or the error of var_eval_text.
int16_t var_eval_stored(NodeId context, int16_t id, Value* value);

using VarNameFn = void (*)(int16_t id, const char* name, void* context);
void var_scan_file_names(int16_t world, VarNameFn callback, void* context);
int32_t var_count_names(int16_t world);
int32_t var_text_length(const char* text);

// Item tables: n + 1 int32 offsets, item i from offset i to offset i + 1.
// The block (moved when it grew), or null when it cannot grow.
MemBlockRef var_itemtab_put(MemBlockRef block, int32_t index, const void* data, int32_t size);
// A new block with a copy of the item, null when it is empty.
MemBlockRef var_itemtab_dup(MemBlockRef block, int32_t index);
