// The system-function table: the library of the expression language, 243
// entries with ids 31000 to 31242. Each entry has a handler, a listing
// category, a result kind, a context restriction and an argument signature;
// its name is string 112 + (id - 31000) of the string table. The compiler
// looks names up here and checks arguments against the signature; the
// evaluator calls through ev_sfunc_call, which converts the arguments as the
// signature asks and builds the result as the result kind asks.
//
// Signature letters, one per argument (upper case required, lower case
// optional; a "." after a letter repeats it for any number of further
// arguments): A any, L integer, N number, O linear list, P property list,
// Q rect, R real, S string, T point, V variable reference (the argument
// must be a variable name, passed as a VT_REF), Y symbol.
//
// Each entry carries one handler pointer per calling form (text block,
// integer or symbol, real, value); the families of functions bind theirs
// when the table is made. An entry without a handler converts its
// arguments, answers the empty value and notes itself once on the "stub"
// channel ("sfunc NAME"); fifteen entries share ev_sfunc_stub, which answers
// 0. The context icon of a running function is restored, not cleared, when
// it returns, so a handler that calls a function through Eval still sees
// its own.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/mem/mem.h"
#include "engine/services.h"
#include "expr/value.h"

constexpr int16_t SFUNC_FIRST = 31000;
constexpr int16_t SFUNC_LAST = 31242;
constexpr int16_t SFUNC_COUNT = 243;
constexpr int16_t SFUNC_NAME_BASE = 112;   // string of the entry of id 31000
constexpr int16_t SFUNC_MAX_NAME = 40;     // characters of a name that count
constexpr int16_t SFUNC_MAX_ARGS = 32767;  // maximum of a signature with "."

// Ids the parser and the engine name directly.
constexpr int16_t SFUNC_ID_TEST = 31054;        // compiled inline by the parser
constexpr int16_t SFUNC_ID_INITIALIZE = 31061;  // takes variable names only
constexpr int16_t SFUNC_ID_EVAL = 31030;
constexpr int16_t SFUNC_ID_EVAL_ASSIGN = 31032;

// Categories (SFCAT_*).
constexpr uint8_t SFCAT_MATH = 1;
constexpr uint8_t SFCAT_STRING = 2;
constexpr uint8_t SFCAT_GENERAL = 3;
constexpr uint8_t SFCAT_DATE = 4;
constexpr uint8_t SFCAT_JUMP = 5;
constexpr uint8_t SFCAT_VIDEO = 6;
constexpr uint8_t SFCAT_GRAPHICS = 7;
constexpr uint8_t SFCAT_FILE = 8;
constexpr uint8_t SFCAT_FRAMEWORK = 9;
constexpr uint8_t SFCAT_ICONS = 10;
constexpr uint8_t SFCAT_OLE = 11;
constexpr uint8_t SFCAT_PLATFORM = 13;
constexpr uint8_t SFCAT_NETWORK = 14;
constexpr uint8_t SFCAT_LIST = 15;
constexpr uint8_t SFCAT_OBSOLETE = 97;
constexpr uint8_t SFCAT_RESERVED = 98;
constexpr uint8_t SFCAT_HIDDEN = 99;

// Context byte.
constexpr uint8_t SFCTX_CALC_ONLY = 1;
constexpr uint8_t SFCTX_ANYWHERE = 2;

// Compile errors of the lookup and of argument checks.
constexpr int16_t SFERR_TOO_MANY_ARGS = 15;
constexpr int16_t SFERR_NOT_A_VARIABLE = 16;
constexpr int16_t SFERR_UNDEFINED = 21;
constexpr int16_t SFERR_NAME_TOO_LONG = 27;
constexpr int16_t SFERR_TOO_FEW_ARGS = 29;
constexpr int16_t SFERR_RESERVED = 31;

// Handler forms, by result kind. The arguments are `count` consecutive
// values on the evaluator's stack, already converted by the signature; the
// evaluator frees them afterwards.
using SfuncStringFn = MemBlockRef (*)(int16_t count, Value* arguments);  // text block or null
using SfuncIntegerFn = int32_t (*)(int16_t count, Value* arguments);     // integer, symbol
using SfuncRealFn = double* (*)(int16_t count, Value* arguments, double* work);
using SfuncValueFn = Value* (*)(Value* out, int16_t count, Value* arguments);  // number, any

struct SfuncHandler {
  SfuncStringFn string_fn;
  SfuncIntegerFn integer_fn;  // result kinds 1 and 4
  SfuncRealFn real_fn;
  SfuncValueFn value_fn;  // result kinds 16 and 18
};

// A handler of each form, for the families' binding lists.
constexpr SfuncHandler sfunc_text(SfuncStringFn f) { return {f, nullptr, nullptr, nullptr}; }
constexpr SfuncHandler sfunc_int(SfuncIntegerFn f) { return {nullptr, f, nullptr, nullptr}; }
constexpr SfuncHandler sfunc_real(SfuncRealFn f) { return {nullptr, nullptr, f, nullptr}; }
constexpr SfuncHandler sfunc_value(SfuncValueFn f) { return {nullptr, nullptr, nullptr, f}; }

// A family's handler for one function id, applied when the table is made.
struct SfuncBinding {
  int16_t id;
  SfuncHandler handler;
};

// Argument kinds of an entry's shape besides the ValueType to convert to:
// an argument taken as it is (A, V), and one where the conversions stop (a
// letter of no known type).
constexpr uint8_t SFUNC_KIND_KEEP = 254;
constexpr uint8_t SFUNC_KIND_STOP = 255;
constexpr int SFUNC_MAX_KINDS = 12;  // the longest signature of the table

// One entry. The handler matching the result kind is set, or none when the
// function's handler is not bound (yet).
struct SysFuncEntry {
  SfuncHandler handler;
  uint8_t category;
  uint8_t result;   // VT_STRING, VT_INTEGER, VT_REAL, VT_SYMBOL, VT_NUMBER, VT_ANY
  uint8_t context;  // SFCTX_*
  const char* signature;
  // What a call needs of the signature, worked out from it once, so that a
  // call walks no text: the argument counts and, by position, the type each
  // argument is converted to (SFUNC_KIND_*). Worked out again when the
  // signature is replaced; `shape_of` names the one it was worked out from.
  const char* shape_of;
  int16_t min_args;
  int16_t max_args;
  uint8_t kind_count;              // 0: the signature is walked on each call
  uint8_t kinds[SFUNC_MAX_KINDS];  // an argument past the last takes the last
};

// 1, or 0 when the table's block cannot be had.
int16_t ev_sfunc_init();
void ev_sfunc_term();
// The entry of an id, null outside 31000-31242 or before ev_sfunc_init.
const SysFuncEntry* ev_sfunc_entry(int16_t id);

// Case-blind lookup (40 characters count): the id, 0 when no entry has it.
int16_t ev_sfunc_find(const char* name);
// The compiler's lookup: 0 with the id, 27 for a name longer than 40
// characters, 21 when no entry has it or it is obsolete, 31 when reserved.
int16_t ev_sfunc_lookup_name(const char* name, int16_t* id);
// 0 with the name in a buffer of 41 bytes, 21 for an id outside the table.
int16_t ev_sfunc_name(int16_t id, char* buffer);

int16_t ev_sfunc_min_args(int16_t id);
int16_t ev_sfunc_max_args(int16_t id);  // 32767 for a signature with "."
// The ValueType of argument `index` (from 0); 255 past a signature without
// "."; past the end of one with "." the type of the letter before it.
uint8_t ev_sfunc_arg_type(int16_t id, int16_t index);
uint8_t ev_sfunc_calc_only(int16_t id);  // the context byte, 0 outside the table
uint8_t ev_sfunc_category(int16_t id);   // 0 outside the table
uint8_t ev_sfunc_result_kind(int16_t id);
// The check of argument `index` of a call: 16 when that argument must be a
// variable name and `is_name` is 0, whether the argument is required or
// optional; 15 when the index lies beyond the maximum; else 0.
int16_t ev_sfunc_check_arg(int16_t id, int16_t index, int16_t is_name);

// Calls the function when the id lies in the table; otherwise does nothing.
// `out` is a cleared value that receives the result.
void ev_sfunc_call(NodeId context, int16_t id, int16_t count, Value* arguments, Value* out);
// The call itself: converts the arguments in place by the signature, calls
// the handler in the form of its result kind and builds the result. An
// unbound handler leaves the empty value; a reserved function shows alert 48
// and leaves the empty value, as does a count the signature does not allow.
void ev_sfunc_invoke(NodeId context, int16_t id, int16_t count, Value* arguments, Value* out);
// The icon context of the expression whose system function is running, 0
// when none.
NodeId ev_sfunc_context_icon();

// The shared handler of the entries that do nothing: 0.
int32_t ev_sfunc_stub(int16_t count, Value* arguments);

// The text of a string argument, locked for the handler's call ("" for a
// value without text).
class SfText {
 public:
  explicit SfText(const Value* v) : value_(v), text_(exvar_lock_data(v)) {
    if (!text_) text_ = "";
  }
  ~SfText() { exvar_unlock_data(value_); }
  SfText(const SfText&) = delete;
  SfText& operator=(const SfText&) = delete;
  const char* c_str() const { return text_; }
  char first() const { return text_[0]; }
  int size() const { return static_cast<int>(std::strlen(text_)); }

 private:
  const Value* value_;
  const char* text_;
};

// A screen coordinate of a handler's integer argument: coordinates are
// 16-bit, so a value beyond them stops at their edge rather than wrapping.
inline int16_t sf_coordinate(int32_t value) {
  return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

// What a handler answers once it has posted its engine command, which runs
// after the current step: 0, and the expression ends here.
int32_t sfunc_posted();
