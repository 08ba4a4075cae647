#include "expr/eval.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "core/frame/pending.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/text/strl.h"
#include "core/world/cm.h"
#include "core/world/nd.h"
#include "expr/evblock.h"
#include "expr/evscan.h"
#include "expr/list.h"
#include "expr/listref.h"
#include "expr/sfunc.h"
#include "expr/symdict.h"
#include "ext/services.h"
#include "win/kernel/trace.h"

// Computed goto where the compiler has it; a switch everywhere else (and
// with PGN_EV_SWITCH, to see that it still builds).
#if defined(__GNUC__) && !defined(PGN_EV_SWITCH)
#define PGN_EV_THREADED 1
#else
#define PGN_EV_THREADED 0
#endif

#if defined(__GNUC__)
#define PGN_INLINE [[gnu::always_inline]] inline
#else
#define PGN_INLINE inline
#endif

namespace {

constexpr int16_t kSysFirst = 31000;
constexpr int16_t kSysLast = 31242;

// --- The translated form -----------------------------------------------------
//
// A block's stored instructions are translated once into operations of their
// own. Most stand for one stored instruction; fused ones stand for the fixed
// sequences the compiler makes (a whole assignment to a variable, a compare
// and its jump, the head of "repeat with", a push of a constant and the
// operator that takes it). Before anything is emitted the stack depth at
// every reachable instruction is worked out, so no operation checks the
// stack while it runs; what a reference on the stack names is followed too.
//
// Plain references to user variables (no icon, no "@") are bound to their
// slots in the store's table (var_slot_table); system variables and the
// other references take the store's path. Each fused operation does its work
// in place when its operands are numbers and its variables are bound, and
// otherwise runs the stored instructions it stands for, as the stored code
// would (run_stored_range), so the two always agree.
//
// The run check (an error, the stepper paused, the window changed) is made
// where it can have changed: after a call, after an operation that left the
// fast path, and at a jump back. The run hook is called at the same points
// of the block on both codes.

enum XCode : uint8_t {
  X_END,         // end of code
  X_STORED,      // one stored instruction (sop, sarg), as the stored code runs it
  X_PUSH_K,      // push k
  X_PUSH_V,      // push the value of variable a
  X_BIN,         // the two top values: left op right
  X_BIN_K,       // the top value op k
  X_BIN_V,       // the top value op variable c
  X_VK,          // push variable a op k
  X_VV,          // push variable a op variable c
  X_CMP_RU,      // compare the two top values, the left replaced by the relation
  X_CMP_K_RU,    // compare the top value with k, replaced by the relation
  X_CMP_JF,      // compare the two top values, both popped; jump to b when false
  X_CMP_K_JF,    // compare the top value with k, popped; jump to b when false
  X_CMP_V_JF,    // compare the top value with variable a, popped; jump to b when false
  X_CMP_VK_JF,   // compare variable a with k; jump to b when false
  X_JUMP,        // to b
  X_JUMP_FALSE,  // pop; to b when false
  X_AND_JUMP,    // the truth of the top value; to b keeping it when 0, else popped
  X_OR_JUMP,     // the same, to b when 1
  X_DISCARD,     // pop
  X_CALL,        // a call: the descriptor at constant offset sarg
  X_CALL_SYS,    // a system function c with a arguments, a count it takes
  X_ASSIGN_POP,  // assign the top value to variable d and pop it (its reference elided)
  X_ASSIGN_K,    // assign k to variable a
  X_INDEX_K,     // push element k of the list in variable a
  X_INDEX_V,     // push element (variable c) of the list in variable a
  X_FOR_STEP,    // loop head: a := a op 1, compared (op2) with the limit; to b when false
  X_FOR_SET,     // loop entry: a := the top value, then the head's test
  X_COUNT
};

// The operations in the order of XCode, for the table of the threaded
// dispatch (checked below).
#define PGN_EV_XCODES(X) \
  X(X_END)               \
  X(X_STORED)            \
  X(X_PUSH_K)            \
  X(X_PUSH_V)            \
  X(X_BIN)               \
  X(X_BIN_K)             \
  X(X_BIN_V)             \
  X(X_VK)                \
  X(X_VV)                \
  X(X_CMP_RU)            \
  X(X_CMP_K_RU)          \
  X(X_CMP_JF)            \
  X(X_CMP_K_JF)          \
  X(X_CMP_V_JF)          \
  X(X_CMP_VK_JF)         \
  X(X_JUMP)              \
  X(X_JUMP_FALSE)        \
  X(X_AND_JUMP)          \
  X(X_OR_JUMP)           \
  X(X_DISCARD)           \
  X(X_CALL)              \
  X(X_CALL_SYS)          \
  X(X_ASSIGN_POP)        \
  X(X_ASSIGN_K)          \
  X(X_INDEX_K)           \
  X(X_INDEX_V)           \
  X(X_FOR_STEP)          \
  X(X_FOR_SET)

#define PGN_EV_NAME(name) name,
constexpr XCode kXCodeOrder[] = {PGN_EV_XCODES(PGN_EV_NAME)};
#undef PGN_EV_NAME
constexpr bool xcodes_in_order() {
  for (size_t i = 0; i < std::size(kXCodeOrder); ++i)
    if (kXCodeOrder[i] != i) return false;
  return std::size(kXCodeOrder) == X_COUNT;
}
static_assert(xcodes_in_order());

// The limit of a loop head is variable c rather than k.
constexpr uint8_t kLimitVar = 1;
// X_BIN, X_BIN_K, X_BIN_V, X_VK and X_VV: the result is then assigned to
// variable d and popped, as X_ASSIGN_POP does.
constexpr uint8_t kAssigns = 2;

// 64 bytes: an operation never straddles a cache line, and its constant
// lies on an 8-byte boundary.
struct alignas(64) XOp {
  uint8_t code = X_END;
  uint8_t op = 0;   // operator or comparison token
  uint8_t op2 = 0;  // the loop head's comparison
  uint8_t flags = 0;
  uint16_t sop = 0;   // the stored instruction (X_STORED)
  uint16_t sarg = 0;  // its operand
  int32_t a = 0;      // a variable's slot (id - 1)
  int32_t c = 0;      // a second variable's slot
  int32_t b = 0;      // a jump target in the translation
  int32_t d = 0;      // the slot of the variable assigned
  int32_t first = 0;  // the stored instructions [first, last) the operation stands for
  int32_t last = 0;
  int32_t steps = 0;  // a jump back: the instructions from its target to it
  int32_t depth = 0;  // the values of the run when it begins, -1 when not known
  Value k{};          // a constant operand
};
static_assert(sizeof(XOp) == 64 && offsetof(XOp, k) % 8 == 0);

struct Translation {
  const CompiledBlock* key = nullptr;
  std::vector<uint8_t> bytes;  // header, constants and code of the block translated
  std::vector<XOp> code;       // empty when the block does not translate
  int32_t max_depth = 0;       // the most values a run has above its entry
  int32_t pins = 0;            // runs under way
  uint32_t used = 0;           // the cache's clock at the last use
  bool translates = false;
  size_t cost() const { return bytes.capacity() + code.capacity() * sizeof(XOp); }
};

constexpr int kCacheSets = 128;
constexpr int kCacheWays = 2;
// Translations past this size together are dropped; a block of more
// instructions than this runs its stored code.
constexpr size_t kCacheBudget = size_t{16} << 20;
constexpr int32_t kMaxTranslated = 8192;
// How far a whole assignment is looked for after its reference.
constexpr int32_t kAssignReach = 512;

struct State {
  std::array<Value, EV_STACK_SIZE> stack{};
  int32_t sp = 0;
  // The depth at which the running block began: the values below it belong
  // to the runs that called it and are out of its reach.
  int32_t base = 0;
  Value scratch{};
  int16_t no_assign = 0;
  NodeId context_icon = 0;
  const CompiledBlock* current = nullptr;
  EvRunHook hook = nullptr;
  void* hook_context = nullptr;
  int32_t step_limit = 0;
  int32_t steps_run = 0;
  EvCode code = EvCode::translated;
  EvCodeStats stats{};
  std::array<Translation, kCacheSets * kCacheWays> cache{};
  size_t cache_bytes = 0;
  uint32_t clock = 0;
};

State state;
State& st() { return state; }

// --- Values ------------------------------------------------------------------

// A value as two words, for copies and tests of the whole record.
struct Raw {
  uint64_t lo;
  uint64_t hi;
};
constexpr bool kLittle = std::endian::native == std::endian::little;

// In two words each way: a value written as two words and read as one
// 16-byte load would wait for both stores to finish, so the words are kept
// apart from the vector copy a compiler would make of them.
PGN_INLINE Raw raw_of(const Value* v) {
  Raw r;
  std::memcpy(&r.lo, v, 8);
  std::memcpy(&r.hi, reinterpret_cast<const uint8_t*>(v) + 8, 8);
#if defined(__GNUC__) && UINTPTR_MAX == UINT64_MAX
  asm("" : "+r"(r.lo), "+r"(r.hi));
#endif
  return r;
}
PGN_INLINE void put_raw(Value* v, Raw r) {
  std::memcpy(v, &r.lo, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(v) + 8, &r.hi, 8);
}
PGN_INLINE int32_t int_of(const Value* v) {
  if constexpr (kLittle) {
    int32_t n;
    std::memcpy(&n, v->payload, 4);
    return n;
  } else {
    return ev_get_int(v);
  }
}
PGN_INLINE double real_of(const Value* v) {
  if constexpr (kLittle) {
    double d;
    std::memcpy(&d, v->payload, 8);
    return d;
  } else {
    return ev_get_real(v);
  }
}
// The same bytes as ev_set_integer and ev_set_real make.
PGN_INLINE void put_int(Value* v, int32_t n) {
  if constexpr (kLittle) {
    put_raw(v, Raw{uint64_t{VT_INTEGER} << 8 | uint64_t{static_cast<uint32_t>(n)} << 16, 0});
  } else {
    ev_set_integer(v, n);
  }
}
PGN_INLINE void put_real(Value* v, double d) {
  if constexpr (kLittle) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    put_raw(v, Raw{uint64_t{VT_REAL} << 8 | bits << 16, bits >> 48});
  } else {
    ev_set_real(v, d);
  }
}
PGN_INLINE bool is_number(uint8_t type) { return type == VT_INTEGER || type == VT_REAL; }
// Integers, reals, symbols and references own nothing and copy as bytes.
PGN_INLINE bool is_plain(uint8_t type) { return type >= VT_INTEGER && type <= VT_SYMBOL; }
// What a store into a slot would release: a text block or record, a list.
PGN_INLINE bool slot_owns(const Value* v) {
  if (v->type == VT_STRING) {
    const uint8_t storage = ev_get_storage(v);
    return storage == STR_BLOCK || storage == STR_VARRECORD;
  }
  return ev_is_list_type(v->type);
}
PGN_INLINE double number_of(const Value* v) {
  return v->type == VT_REAL ? real_of(v) : static_cast<double>(int_of(v));
}
PGN_INLINE int order_of(double x, double y) { return x < y ? -1 : x > y ? 1 : 0; }
PGN_INLINE bool relation(int c, uint8_t op) {
  switch (op) {
    case TOK_EQ:
      return c == 0;
    case TOK_GT:
      return c > 0;
    case TOK_LT:
      return c < 0;
    case TOK_LE:
      return c <= 0;
    case TOK_GE:
      return c >= 0;
    default:
      return c != 0;
  }
}
PGN_INLINE bool is_relop(uint8_t op) { return op >= TOK_EQ && op <= TOK_NE; }

// left = left op right for two numbers, as ev_binary computes it; false
// (nothing changed) when either is no number or the operator is no
// arithmetic one.
PGN_INLINE bool arith_in_place(Value* left, const Value* right, uint8_t op) {
  const uint8_t lt = left->type, rt = right->type;
  if (lt == VT_INTEGER && rt == VT_INTEGER) {
    const auto a = static_cast<uint32_t>(int_of(left));
    const auto b = static_cast<uint32_t>(int_of(right));
    switch (op) {
      case TOK_ADD:
        put_int(left, static_cast<int32_t>(a + b));
        return true;
      case TOK_SUB:
        put_int(left, static_cast<int32_t>(a - b));
        return true;
      case TOK_MUL:
        put_int(left, static_cast<int32_t>(a * b));
        return true;
      default:
        break;
    }
  } else if (!is_number(lt) || !is_number(rt)) {
    return false;
  }
  const double a = number_of(left), b = number_of(right);
  switch (op) {
    case TOK_ADD:
      put_real(left, a + b);
      return true;
    case TOK_SUB:
      put_real(left, a - b);
      return true;
    case TOK_MUL:
      put_real(left, a * b);
      return true;
    case TOK_DIV:
      // The largest double with the dividend's sign.
      put_real(left, b == 0.0 ? (std::signbit(a) ? -EV_HUGE : EV_HUGE) : a / b);
      return true;
    case TOK_POWER:
      put_real(left, std::pow(a, b));
      return true;
    default:
      return false;
  }
}

// The order of two numbers (-1, 0, 1), 2 when either is no number.
PGN_INLINE int number_order(const Value* a, const Value* b) {
  if (a->type == VT_INTEGER && b->type == VT_INTEGER) {
    const int32_t x = int_of(a), y = int_of(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (!is_number(a->type) || !is_number(b->type)) return 2;
  return order_of(number_of(a), number_of(b));
}

// The truth of a number, -1 for any other value.
PGN_INLINE int number_truth(const Value* v) {
  if (v->type == VT_INTEGER) return int_of(v) != 0;
  if (v->type == VT_REAL) return real_of(v) != 0.0;
  return -1;
}

// --- The stored code -----------------------------------------------------------

// Pushes a value the caller gives up; with a full stack it is freed.
void push_move(Value* v) {
  if (st().sp >= EV_STACK_SIZE) {
    ev_free_value(v);
    ev_clear_value(v);
    if (!ev_error_word) ev_error_word = EVERR_TOO_COMPLEX;
    return;
  }
  st().stack[st().sp++] = *v;
}

void push_int(int32_t n) {
  Value v;
  ev_set_integer(&v, n);
  push_move(&v);
}

void discard_top() {
  if (st().sp <= st().base) {
    if (!ev_error_word) ev_error_word = EVERR_RT_STACK_EMPTY;
    return;
  }
  --st().sp;
  ev_free_value(&st().stack[st().sp]);
  ev_clear_value(&st().stack[st().sp]);
}

void set_int(Value* v, int32_t n) {
  ev_free_value(v);
  ev_set_integer(v, n);
}

std::string text_of(const Value* v) {
  const char* p = exvar_lock_data(v);
  std::string s = p ? p : "";
  exvar_unlock_data(v);
  return s;
}

bool is_prop_kind(uint8_t type) { return type == VT_PROPLIST || type == VT_EVENT; }

int32_t read_i32(const uint8_t* p) { return static_cast<int32_t>(le32_get(p)); }
double read_real(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t{p[i]} << (8 * i);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
const uint8_t* block_bytes() { return reinterpret_cast<const uint8_t*>(st().current); }

// The icon named by a value: a title in the context icon's world, else a
// node number there; 0 when there is none.
NodeId icon_of(Value* v) {
  NodeId world = st().context_icon & 0xFFFF0000u;
  if (v->type == VT_STRING) {
    std::string title = text_of(v);
    uint16_t node = 0;
    if (ev_resolve_icon_title(st().context_icon, title.c_str(), &node) != 0) return 0;
    return world | node;
  }
  Value copy;
  ev_copy_value(&copy, v);
  ev_convert(&copy, VT_INTEGER);
  NodeId node = world | (static_cast<uint32_t>(ev_get_int(&copy)) & 0xFFFF);
  ev_free_value(&copy);
  return nd_is_valid(node) ? node : 0;
}

NodeId ref_icon(const VariableRef* ref) {
  if (!ref->icon || ref->dynamic) return 0;
  return (st().context_icon & 0xFFFF0000u) | ref->icon;
}

void make_ref(Value* v, const VariableRef* ref, NodeId icon) {
  ev_clear_value(v);
  v->type = VT_REF;
  uint8_t data[6];
  VariableRef r = *ref;
  r.dynamic = 0;
  r.icon = static_cast<uint16_t>(icon & 0xFFFF);
  var_ref_write(data, r);
  std::memcpy(v->payload, data, 6);
}

bool read_ref(const Value* v, VariableRef* out) {
  if (v->type != VT_REF) return false;
  var_ref_read(v->payload, out);
  return true;
}

void deref_in_place(Value* v) {
  VariableRef ref;
  if (!read_ref(v, &ref)) return;
  ev_deref(st().context_icon, &ref, v);
}

// Assigns the value to the variable of a reference; the value stays as the
// result, a copy of its own. The store takes over what it is given, so the
// copy is made first. Blocks from files are not checked for assignability,
// so a variable that may not be written is refused here (12).
void assign(const VariableRef* ref, Value* value) {
  if (st().no_assign > 0) {
    ev_error_word = EVERR_BAD_ASSIGN;
    return;
  }
  Value kept;
  if (ev_copy_value(&kept, value) != 0) {
    ev_clear_value(&kept);
    ev_error_word = EVERR_NO_MEMORY;
  }
  if (var_assign(st().context_icon, static_cast<int16_t>(ref->id), ref_icon(ref), value) != 0) {
    if (!ev_error_word) ev_error_word = EVERR_BAD_ASSIGN;  // a failed copy said more
    ev_free_value(value);                                  // left with us on refusal
  }
  *value = kept;
}

// --- Lists ---------------------------------------------------------------

int16_t index_get(Value* container, const Value* index, Value* out) {
  ev_clear_value(out);
  deref_in_place(container);
  if (!ev_is_list_type(container->type)) return ERR_BAD_INDEX;
  if (is_prop_kind(container->type)) return listref_get_property(container, index, out);
  Value n;
  ev_copy_value(&n, index);
  ev_convert(&n, VT_INTEGER);
  int32_t at = ev_get_int(&n);
  ev_free_value(&n);
  return listref_get_at(container, at, out);
}

int16_t index_set(Value* container, const Value* index, const Value* value) {
  if (container->type == VT_REF) {
    Value list;
    VariableRef ref;
    read_ref(container, &ref);
    ev_deref(st().context_icon, &ref, &list);
    int16_t r = index_set(&list, index, value);
    ev_free_value(&list);
    return r;
  }
  if (!ev_is_list_type(container->type)) return ERR_BAD_INDEX;
  if (is_prop_kind(container->type)) return listref_set_property(container, index, value);
  Value n;
  ev_copy_value(&n, index);
  ev_convert(&n, VT_INTEGER);
  int32_t at = ev_get_int(&n);
  ev_free_value(&n);
  return listref_set_at(container, at, value);
}

// A new list of the list's type with its properties; fills *out.
bool new_like(const Value* list, int32_t count, Value* out) {
  Value zero;
  ev_set_integer(&zero, 0);
  uint8_t type = list->type;
  if (!listref_create(out, type, is_prop_kind(type) ? 0 : count, &zero)) {
    ev_clear_value(out);
    ev_error_word = EVERR_NO_MEMORY;
    return false;
  }
  return true;
}

// Element i of a list: for a property list its value, with its property.
void element_at(const Value* list, int32_t i, Value* out, Value* prop) {
  ev_clear_value(out);
  if (prop) ev_clear_value(prop);
  if (is_prop_kind(list->type)) {
    auto* pl = dynamic_cast<PropList*>(listref_resolve(list));
    Value p;
    ev_clear_value(&p);
    if (pl) proplist_get_pair_at(pl, i, &p, out);
    if (prop)
      *prop = p;
    else
      ev_free_value(&p);
  } else {
    listref_get_at(list, i, out);
  }
}

void store_at(Value* list, const Value* source, int32_t i, Value* element) {
  if (is_prop_kind(list->type)) {
    Value prop;
    Value unused;
    element_at(source, i, &unused, &prop);
    ev_free_value(&unused);
    listref_add_property(list, &prop, element);
    ev_free_value(&prop);
  } else {
    listref_set_at(list, i, element);
  }
}

void list_unary(Value* value, uint8_t op) {
  int32_t n = listref_count(value);
  if (n < 0) n = 0;
  Value result;
  if (!new_like(value, n, &result)) return;
  for (int32_t i = 1; i <= n; ++i) {
    Value e;
    element_at(value, i, &e, nullptr);
    ev_unary(&e, op);
    store_at(&result, value, i, &e);
    ev_free_value(&e);
  }
  ev_free_value(value);
  *value = result;
}

void list_binary(Value* left, Value* right, uint8_t op) {
  const Value* decider = ev_is_list_type(left->type) ? left : right;
  int32_t n = listref_count(decider);
  if (n < 0) n = 0;
  Value result;
  if (!new_like(decider, n, &result)) {
    ev_free_value(right);
    return;
  }
  bool left_list = ev_is_list_type(left->type);
  bool right_list = ev_is_list_type(right->type);
  int32_t right_count = right_list ? listref_count(right) : 0;
  for (int32_t i = 1; i <= n; ++i) {
    Value e;
    if (left_list)
      element_at(left, i, &e, nullptr);
    else
      ev_copy_value(&e, left);
    if (!right_list || i <= right_count) {
      Value r;
      if (right_list)
        element_at(right, i, &r, nullptr);
      else
        ev_copy_value(&r, right);
      ev_binary(&e, &r, op);
    }
    store_at(&result, decider, i, &e);
    ev_free_value(&e);
  }
  ev_free_value(left);
  ev_free_value(right);
  *left = result;
}

int16_t list_compare(const Value* a, const Value* b) {
  bool la = ev_is_list_type(a->type);
  bool lb = ev_is_list_type(b->type);
  if (la != lb) return la ? 1 : -1;
  bool pa = is_prop_kind(a->type);
  bool pb = is_prop_kind(b->type);
  if (pa != pb) return pa ? 1 : -1;
  // A list whose object is gone counts as having no elements and no text.
  int32_t ca = listref_count(a);
  int32_t cb = listref_count(b);
  if (ca != cb) return ca < cb ? -1 : 1;
  MemBlockRef ta = listref_print(a, 1, 0);
  MemBlockRef tb = listref_print(b, 1, 0);
  int16_t c = strl_cmp(ta ? reinterpret_cast<const char*>(ta) : "",
                       tb ? reinterpret_cast<const char*>(tb) : "");
  mem_free(ta);
  mem_free(tb);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void concat(Value* left, Value* right) {
  if (ev_is_list_type(left->type) || ev_is_list_type(right->type)) {
    list_binary(left, right, TOK_CONCAT);
    return;
  }
  ev_convert(left, VT_STRING);
  ev_convert(right, VT_STRING);
  std::string joined = text_of(left) + text_of(right);
  ev_free_value(right);
  ev_free_value(left);
  constexpr size_t kMaxText = 30000;
  if (joined.size() > kMaxText) joined.resize(kMaxText);
  if (!ev_set_string(left, joined.c_str())) ev_error_word = EVERR_NO_MEMORY;
}

void arith(Value* left, Value* right, uint8_t op) {
  if (ev_is_list_type(left->type) || ev_is_list_type(right->type)) {
    list_binary(left, right, op);
    return;
  }
  if (op != TOK_MUL && op != TOK_DIV && op != TOK_ADD && op != TOK_SUB && op != TOK_POWER) {
    ev_free_value(right);
    ev_error_word = EVERR_RT_BAD_OPERATOR;
    return;
  }
  ev_convert(left, VT_NUMBER);
  ev_convert(right, VT_NUMBER);
  bool reals = left->type == VT_REAL || right->type == VT_REAL || op == TOK_DIV || op == TOK_POWER;
  if (reals) {
    double a = left->type == VT_REAL ? ev_get_real(left) : ev_get_int(left);
    double b = right->type == VT_REAL ? ev_get_real(right) : ev_get_int(right);
    double r = 0;
    switch (op) {
      case TOK_MUL:
        r = a * b;
        break;
      case TOK_ADD:
        r = a + b;
        break;
      case TOK_SUB:
        r = a - b;
        break;
      case TOK_POWER:
        r = std::pow(a, b);
        break;
      case TOK_DIV:
        // The largest double with the dividend's sign.
        r = b == 0.0 ? (std::signbit(a) ? -EV_HUGE : EV_HUGE) : a / b;
        break;
    }
    ev_set_real(left, r);
  } else {
    uint32_t a = static_cast<uint32_t>(ev_get_int(left));
    uint32_t b = static_cast<uint32_t>(ev_get_int(right));
    uint32_t r = op == TOK_MUL ? a * b : op == TOK_ADD ? a + b : a - b;
    ev_set_integer(left, static_cast<int32_t>(r));
  }
  ev_clear_value(right);
}

void call(const uint8_t* descriptor) {
  int16_t count = static_cast<int16_t>(le16_get(descriptor));
  int16_t id = static_cast<int16_t>(le16_get(descriptor + 2));
  if (count < 0 || count > st().sp - st().base) {
    ev_error_word = count < 0 ? EVERR_RT_BAD_CALL : EVERR_RT_STACK_EMPTY;
    return;
  }
  Value result;
  ev_clear_value(&result);
  // Without arguments no pointer is given, which could lie past the stack.
  Value* first = count ? &st().stack[st().sp - count] : nullptr;
  if (id >= kSysFirst && id <= kSysLast) {
    // Handlers read the arguments their signature names: a stored call
    // with another count is damaged.
    if (count < ev_sfunc_min_args(id) || count > ev_sfunc_max_args(id))
      ev_error_word = EVERR_RT_BAD_CALL;
    else
      ev_sfunc_call(st().context_icon, id, count, first, &result);
  } else {
    // The compiler may waive the count for user code: it is checked here.
    int16_t required = 0;
    if (ucode_min_args(st().context_icon, id, &required) != 0) {
      ev_error_word = EVERR_NO_DESCRIPTOR;
    } else if (count < required) {
      ev_error_word = EVERR_FEW_ARGUMENTS;
    } else {
      ucode_call(st().context_icon, id, count, first, &result);
    }
  }
  for (int16_t i = 0; i < count; ++i) discard_top();
  push_move(&result);
}

bool run_ok(int16_t paused, win::HWND window) {
  if (ev_error_word) return false;
  if (exkernel_paused != paused || ex_input_state.pres_window != window) {
    ev_error_word = EVERR_RT_ABORTED;
    return false;
  }
  return true;
}

// After a jump back or a call: the hook may end the run.
void run_hook(int32_t steps) {
  if (st().hook && st().hook(st().hook_context, steps) != 0 && !ev_error_word)
    ev_error_word = EVERR_RT_ABORTED;
}

// The run has at least n values of its own.
bool need(int32_t n) {
  if (st().sp - st().base < n) {
    if (!ev_error_word) ev_error_word = EVERR_RT_STACK_EMPTY;
    return false;
  }
  return true;
}

void execute(uint16_t op, uint16_t operand, int32_t* next) {
  Value* const stack = st().stack.data();
  int32_t& sp = st().sp;
  // Only an operand that names a constant is an offset into the block.
  const uint8_t* k = ev_opcode_has_constant(op) ? block_bytes() + operand : nullptr;
  switch (op) {
    case OP_PUSH_REAL: {
      Value v;
      ev_set_real(&v, read_real(k));
      push_move(&v);
      break;
    }
    case OP_PUSH_STRING:
    case OP_PUSH_STRING_HIGH:
    case OP_PUSH_HOOKED: {
      Value v;
      if (op == OP_PUSH_HOOKED && cm_global && cm_opt_strings(cm_global)) {
        // A text of the other platform, translated into a copy of its own.
        std::string text = reinterpret_cast<const char*>(k);
        cm_translate(text.data(), CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global);
        if (!ev_set_string(&v, text.c_str())) ev_error_word = EVERR_NO_MEMORY;
      } else if (!ev_set_const_string(&v, reinterpret_cast<const char*>(k))) {
        // A block outside global memory (a copy) gets a text of its own.
        if (!ev_set_string(&v, reinterpret_cast<const char*>(k))) ev_error_word = EVERR_NO_MEMORY;
      }
      push_move(&v);
      break;
    }
    case OP_PUSH_SMALL:
      push_int(static_cast<int16_t>(operand));
      break;
    case OP_PUSH_INT:
      push_int(read_i32(k));
      break;
    case OP_PUSH_VAR: {
      VariableRef ref;
      var_ref_read(k, &ref);
      Value v;
      ev_deref(st().context_icon, &ref, &v);
      push_move(&v);
      break;
    }
    case OP_PUSH_REF: {
      VariableRef ref;
      var_ref_read(k, &ref);
      Value v;
      make_ref(&v, &ref, ref_icon(&ref));
      push_move(&v);
      break;
    }
    case OP_ASSIGN: {
      if (!need(1)) break;
      VariableRef ref;
      var_ref_read(k, &ref);
      assign(&ref, &stack[sp - 1]);
      break;
    }
    case OP_UNARY:
      if (need(1)) ev_unary(&stack[sp - 1], static_cast<uint8_t>(operand));
      break;
    case OP_BINARY:
      if (need(2)) {
        --sp;
        ev_binary(&stack[sp - 1], &stack[sp], static_cast<uint8_t>(operand));
        ev_clear_value(&stack[sp]);
      }
      break;
    case OP_COMPARE:
      if (need(2)) {
        int16_t r = ev_compare(&stack[sp - 2], &stack[sp - 1], static_cast<uint8_t>(operand));
        if (r >= 0) set_int(&stack[sp - 1], r);
      }
      break;
    case OP_CALL:
      call(k);
      break;
    case OP_REPLACE_UNDER:
      if (need(2)) {
        ev_free_value(&stack[sp - 2]);
        stack[sp - 2] = stack[sp - 1];
        ev_clear_value(&stack[--sp]);
      }
      break;
    case OP_AND_JUMP:
    case OP_OR_JUMP:
      if (need(1)) {
        int16_t truth = ev_truth(&stack[sp - 1]);
        if (truth == (op == OP_OR_JUMP ? 1 : 0))
          *next = operand;
        else
          discard_top();
      }
      break;
    case OP_JUMP_FALSE:
      if (need(1)) {
        int16_t truth = ev_truth(&stack[sp - 1]);
        discard_top();
        if (!truth) *next = operand;
      }
      break;
    case OP_JUMP:
      *next = operand;
      break;
    case OP_DISCARD:
      discard_top();
      break;
    case OP_PUSH_VAR_AT:
    case OP_PUSH_REF_AT: {
      if (!need(1)) break;
      VariableRef ref;
      var_ref_read(k, &ref);
      Value* top = &stack[sp - 1];
      NodeId icon = icon_of(top);
      ev_free_value(top);
      ev_clear_value(top);
      if (!icon) break;
      if (op == OP_PUSH_REF_AT) {
        make_ref(top, &ref, icon);
      } else {
        ref.dynamic = 0;
        ref.icon = static_cast<uint16_t>(icon & 0xFFFF);
        ev_deref(st().context_icon, &ref, top);
      }
      break;
    }
    case OP_PUSH_SYMBOL: {
      Value v;
      ev_set_symbol(&v, symdict_intern(reinterpret_cast<const char*>(k), 1));
      push_move(&v);
      break;
    }
    case OP_NEW_LIST:
    case OP_NEW_PROPLIST: {
      Value v;
      if (!listref_create(&v, op == OP_NEW_LIST ? VT_LIST : VT_PROPLIST, 0, nullptr)) {
        ev_clear_value(&v);
        ev_error_word = EVERR_NO_MEMORY;
      }
      push_move(&v);
      break;
    }
    case OP_LIST_APPEND:
      if (need(2)) {
        listref_append(&stack[sp - 2], &stack[sp - 1]);
        discard_top();
      }
      break;
    case OP_LIST_ADD_PROP:
      if (need(3)) {
        listref_add_property(&stack[sp - 3], &stack[sp - 2], &stack[sp - 1]);
        discard_top();
        discard_top();
      }
      break;
    case OP_INDEX_GET:
      if (need(2)) {
        Value element;
        index_get(&stack[sp - 2], &stack[sp - 1], &element);
        discard_top();
        ev_free_value(&stack[sp - 1]);
        stack[sp - 1] = element;
      }
      break;
    case OP_INDEX_SET:
      if (need(3)) {
        // Only a list, or a reference to a variable, takes the element.
        index_set(&stack[sp - 3], &stack[sp - 2], &stack[sp - 1]);
        Value value = stack[--sp];
        ev_clear_value(&stack[sp]);
        discard_top();
        ev_free_value(&stack[sp - 1]);
        stack[sp - 1] = value;
      }
      break;
    case OP_ASSIGN_REF:
      if (need(2)) {
        VariableRef ref;
        Value value = stack[--sp];
        ev_clear_value(&stack[sp]);
        if (read_ref(&stack[sp - 1], &ref)) assign(&ref, &value);
        ev_free_value(&stack[sp - 1]);
        stack[sp - 1] = value;
      }
      break;
    case OP_LOOP_FETCH:
    case OP_LOOP_FETCH_INDEXED: {
      bool indexed = op == OP_LOOP_FETCH_INDEXED;
      if (!need(indexed ? 7 : 5)) break;
      // [target, c, target copy, c copy, L] -> [target, c, target copy, L, c copy]
      std::swap(stack[sp - 1], stack[sp - 2]);
      Value element;
      int16_t failed = index_get(&stack[sp - 2], &stack[sp - 1], &element);
      discard_top();
      ev_free_value(&stack[sp - 1]);
      stack[sp - 1] = element;
      if (failed) {
        discard_top();
        if (indexed) discard_top();
        set_int(&stack[sp - 1], 0);
        break;
      }
      int32_t unused = 0;
      execute(indexed ? OP_INDEX_SET : OP_ASSIGN_REF, 0, &unused);
      if (sp > st().base) set_int(&stack[sp - 1], 1);
      break;
    }
    case OP_DUP: {
      int16_t n = static_cast<int16_t>(operand);
      int32_t count = n < 0 ? -n : n;
      if (sp - st().base < count) {
        ev_error_word = EVERR_RT_STACK_EMPTY;
        break;
      }
      if (sp + count > EV_STACK_SIZE) {
        ev_error_word = EVERR_TOO_COMPLEX;
        break;
      }
      const int32_t from = sp - count;
      for (int32_t i = 0; i < count; ++i) {
        Value copy;
        if (n < 0 && stack[from + i].type == VT_REF) {
          VariableRef ref;
          read_ref(&stack[from + i], &ref);
          ev_deref(st().context_icon, &ref, &copy);
        } else if (ev_copy_value(&copy, &stack[from + i]) != 0) {
          ev_clear_value(&copy);
          ev_error_word = EVERR_NO_MEMORY;
        }
        push_move(&copy);
      }
      break;
    }
    default:
      ev_error_word = EVERR_RT_BAD_OPCODE;
      break;
  }
}

bool bad_opcode(uint16_t op) { return op > OP_LAST || (op >= 4 && op <= 6); }

// The stored code: one instruction after another, the run checked before
// each.
void run_stored(const CompiledBlock* block, int16_t paused, win::HWND window) {
  const uint8_t* code = ev_code_start(block);
  int32_t count = static_cast<int32_t>(ev_code_end(block) - code) / 4;
  int32_t at = 0;
  while (at >= 0 && at < count && run_ok(paused, window)) {
    uint16_t op = le16_get(code + at * 4);
    uint16_t operand = le16_get(code + at * 4 + 2);
    if (op == OP_END) break;
    int32_t next = at + 1;
    if (bad_opcode(op))
      ev_error_word = EVERR_RT_BAD_OPCODE;
    else
      execute(op, operand, &next);
    if (op == OP_CALL)
      run_hook(1);
    else if (next <= at)
      run_hook(at - next + 1);
    at = next;
  }
}

// Stored instructions [first, last) of the current block as the stored code
// runs them, for an operation of the translation that left its fast path:
// the index of the stored instruction that comes next (its last one may
// jump), or -1 when the run must stop. The operations that come here hold
// no call and no jump back.
int32_t run_stored_range(int32_t first, int32_t last, int16_t paused, win::HWND window) {
  const uint8_t* code = ev_code_start(st().current);
  for (int32_t at = first; at < last;) {
    if (!run_ok(paused, window)) return -1;
    int32_t next = at + 1;
    execute(le16_get(code + at * 4), le16_get(code + at * 4 + 2), &next);
    if (next != at + 1) return run_ok(paused, window) ? next : -1;
    at = next;
  }
  return run_ok(paused, window) ? last : -1;
}

// --- Translating -----------------------------------------------------------------

bool is_jump_op(uint16_t op) { return op >= OP_AND_JUMP && op <= OP_JUMP; }
bool is_const_push(uint16_t op) {
  return op == OP_PUSH_SMALL || op == OP_PUSH_INT || op == OP_PUSH_REAL;
}

class Translator {
 public:
  Translator(const CompiledBlock* block, Translation* out) : block_(block), out_(out) {}

  bool run() {
    const auto* b = reinterpret_cast<const uint8_t*>(block_);
    code_off_ = le16_get(b + 2) * 4;
    const int32_t end = static_cast<int32_t>(ev_code_end(block_) - b);
    if (code_off_ < 6 || end < code_off_) return false;
    count_ = (end - code_off_) / 4;
    if (count_ > kMaxTranslated) return false;
    op_.resize(count_);
    arg_.resize(count_);
    for (int32_t i = 0; i < count_; ++i) {
      op_[i] = le16_get(b + code_off_ + i * 4);
      arg_[i] = le16_get(b + code_off_ + i * 4 + 2);
    }
    return analyse() && emit_all();
  }

 private:
  static constexpr int16_t kNoRef = 0;

  const uint8_t* constant(int32_t i) const {
    return reinterpret_cast<const uint8_t*>(block_) + arg_[i];
  }
  // The constant of a reachable instruction lies whole in the constants.
  bool constant_ok(int32_t i) const {
    const uint16_t op = op_[i];
    if (!ev_opcode_has_constant(op)) return true;
    const int32_t at = arg_[i];
    int32_t size = 0;
    switch (op) {
      case OP_PUSH_REAL:
        size = 8;
        break;
      case OP_PUSH_INT:
      case OP_CALL:
        size = 4;
        break;
      case OP_PUSH_STRING:
      case OP_PUSH_STRING_HIGH:
      case OP_PUSH_HOOKED:
      case OP_PUSH_SYMBOL:
        return at >= 6 && at < code_off_ &&
               std::memchr(constant(i), 0, static_cast<size_t>(code_off_ - at)) != nullptr;
      default:
        size = VAR_REF_SIZE;
        break;
    }
    return at >= 6 && at + size <= code_off_;
  }
  VariableRef ref_at(int32_t i) const {
    VariableRef ref;
    var_ref_read(constant(i), &ref);
    return ref;
  }
  // A reference the translation binds to a slot: a user variable without
  // an icon; its id, else 0.
  int16_t bound_id(int32_t i) const {
    if (op_[i] != OP_PUSH_VAR && op_[i] != OP_PUSH_REF) return 0;
    const VariableRef ref = ref_at(i);
    if (ref.dynamic || ref.icon || var_id_kind(ref.id) != VAR_KIND_USER) return 0;
    return static_cast<int16_t>(ref.id);
  }
  int32_t call_count(int32_t i) const { return static_cast<int16_t>(le16_get(constant(i))); }

  // The values an instruction needs on the stack; -1 when it never goes on
  // (it stops the run whatever the stack holds).
  int32_t needs(int32_t i) const {
    switch (op_[i]) {
      case OP_ASSIGN:
      case OP_UNARY:
      case OP_AND_JUMP:
      case OP_OR_JUMP:
      case OP_JUMP_FALSE:
      case OP_DISCARD:
      case OP_PUSH_VAR_AT:
      case OP_PUSH_REF_AT:
        return 1;
      case OP_BINARY:
      case OP_COMPARE:
      case OP_REPLACE_UNDER:
      case OP_LIST_APPEND:
      case OP_INDEX_GET:
      case OP_ASSIGN_REF:
        return 2;
      case OP_LIST_ADD_PROP:
      case OP_INDEX_SET:
        return 3;
      case OP_LOOP_FETCH:
        return 5;
      case OP_LOOP_FETCH_INDEXED:
        return 7;
      case OP_CALL: {
        const int32_t n = call_count(i);
        return n < 0 ? -1 : n;
      }
      case OP_DUP: {
        const int32_t n = static_cast<int16_t>(arg_[i]);
        return n < 0 ? -n : n;
      }
      default:
        return bad_opcode(op_[i]) ? -1 : 0;
    }
  }

  // Follows the stack through the reachable code: its depth before each
  // instruction (the same on every path that leads there, or the block
  // does not translate) and, for each value, the reference it holds.
  bool analyse() {
    depth_.assign(count_, -1);
    shape_.assign(static_cast<size_t>(count_) * EV_STACK_SIZE, kNoRef);
    target_.assign(count_ + 1, 0);
    stops_.assign(count_, 0);
    std::vector<int32_t> work;
    std::vector<int16_t> s(EV_STACK_SIZE + 1, kNoRef);
    auto arrive = [&](int32_t at, int32_t d, const std::vector<int16_t>& from) {
      if (at >= count_) return true;  // the run ends there
      if (d > EV_STACK_SIZE) return false;
      int16_t* here = &shape_[static_cast<size_t>(at) * EV_STACK_SIZE];
      if (depth_[at] < 0) {
        depth_[at] = d;
        std::copy(from.begin(), from.begin() + d, here);
        work.push_back(at);
        return true;
      }
      if (depth_[at] != d) return false;
      bool changed = false;
      for (int32_t j = 0; j < d; ++j)
        if (here[j] != from[j] && here[j] != kNoRef) {
          here[j] = kNoRef;
          changed = true;
        }
      if (changed) work.push_back(at);
      return true;
    };
    if (count_ > 0) {
      depth_[0] = 0;
      work.push_back(0);
    }
    while (!work.empty()) {
      const int32_t i = work.back();
      work.pop_back();
      const int32_t d = depth_[i];
      std::copy_n(&shape_[static_cast<size_t>(i) * EV_STACK_SIZE], d, s.begin());
      const uint16_t op = op_[i];
      if (op == OP_END) continue;
      if (!constant_ok(i)) return false;
      const int32_t n = needs(i);
      if (n < 0 || d < n) {
        stops_[i] = 1;  // an error ends the run here, as the stored code has it
        continue;
      }
      int32_t after = d;
      switch (op) {
        case OP_PUSH_REF: {
          const VariableRef ref = ref_at(i);
          s[after++] = !ref.dynamic && !ref.icon ? static_cast<int16_t>(ref.id) : kNoRef;
          break;
        }
        case OP_PUSH_REAL:
        case OP_PUSH_STRING:
        case OP_PUSH_SMALL:
        case OP_PUSH_INT:
        case OP_PUSH_VAR:
        case OP_PUSH_STRING_HIGH:
        case OP_PUSH_HOOKED:
        case OP_PUSH_SYMBOL:
        case OP_NEW_LIST:
        case OP_NEW_PROPLIST:
          s[after++] = kNoRef;
          break;
        case OP_ASSIGN:
        case OP_UNARY:
        case OP_COMPARE:
        case OP_PUSH_VAR_AT:
        case OP_PUSH_REF_AT:
          s[after - 1] = kNoRef;
          break;
        case OP_BINARY:
        case OP_INDEX_GET:
        case OP_ASSIGN_REF:
          s[--after - 1] = kNoRef;
          break;
        case OP_REPLACE_UNDER:
          --after;
          s[after - 1] = s[after];
          break;
        case OP_LIST_APPEND:
        case OP_DISCARD:
        case OP_JUMP_FALSE:
          --after;
          break;
        case OP_LIST_ADD_PROP:
          after -= 2;
          break;
        case OP_INDEX_SET:
          after -= 2;
          s[after - 1] = kNoRef;
          break;
        case OP_LOOP_FETCH:
          after -= 2;
          s[after - 1] = kNoRef;
          break;
        case OP_LOOP_FETCH_INDEXED:
          after -= 3;
          s[after - 1] = kNoRef;
          break;
        case OP_CALL:
          after -= n - 1;
          s[after - 1] = kNoRef;
          break;
        case OP_DUP: {
          const bool deref = static_cast<int16_t>(arg_[i]) < 0;
          if (d + n > EV_STACK_SIZE) {
            stops_[i] = 1;  // error 10
            continue;
          }
          for (int32_t j = 0; j < n; ++j) s[d + j] = deref ? kNoRef : s[d - n + j];
          after = d + n;
          break;
        }
        default:
          break;
      }
      if (after > EV_STACK_SIZE) {
        stops_[i] = 1;  // the stack would be full: the stored code has error 10
        continue;
      }
      max_depth_ = std::max(max_depth_, after);
      if (is_jump_op(op)) {
        const int32_t t = arg_[i];
        target_[std::min(t, count_)] = 1;
        if (op == OP_AND_JUMP || op == OP_OR_JUMP) {
          s[d - 1] = kNoRef;  // its truth stays
          if (!arrive(t, d, s)) return false;
          if (!arrive(i + 1, d - 1, s)) return false;
        } else {
          if (!arrive(t, after, s)) return false;
          if (op == OP_JUMP_FALSE && !arrive(i + 1, after, s)) return false;
        }
      } else if (!arrive(i + 1, after, s)) {
        return false;
      }
    }
    return true;
  }

  bool reachable(int32_t i) const { return i >= 0 && i < count_ && depth_[i] >= 0; }
  const int16_t* shape(int32_t i) const { return &shape_[static_cast<size_t>(i) * EV_STACK_SIZE]; }
  // Instructions i + 1 .. i + len - 1 can be taken with i: reachable, no
  // jump leads into them, none ends an assignment under way.
  bool straight(int32_t i, int32_t len) const {
    if (i + len > count_) return false;
    for (int32_t j = i + 1; j < i + len; ++j)
      if (!reachable(j) || target_[j] || ends_assign_[j] || stops_[j]) return false;
    return !stops_[i];
  }
  bool forward_jump(int32_t i) const { return op_[i] == OP_JUMP_FALSE && arg_[i] > i; }

  // A whole assignment: PUSH_REF v, an expression E, ASSIGN_REF, DISCARD,
  // where E keeps to the values above the reference, does not end the run,
  // and no jump leads into it from outside or out of it. The index of the
  // ASSIGN_REF, else -1.
  int32_t whole_assignment(int32_t i) const {
    const int32_t d = depth_[i];
    const int32_t reach = std::min(count_ - 1, i + kAssignReach);
    int32_t q = -1;
    for (int32_t j = i + 1; j < reach; ++j) {
      if (!reachable(j) || stops_[j] || op_[j] == OP_END) return -1;
      if (op_[j] == OP_ASSIGN_REF && depth_[j] == d + 2) {
        q = j;
        break;
      }
      if (depth_[j] - needs(j) <= d) return -1;
    }
    if (q < 0 || op_[q + 1] != OP_DISCARD || !reachable(q + 1) || target_[q + 1]) return -1;
    if (shape(q)[d] != bound_id(i)) return -1;
    for (int32_t j = i + 1; j < q; ++j)
      if (is_jump_op(op_[j]) && (arg_[j] <= i || arg_[j] > q)) return -1;
    // No jump from outside lands inside.
    for (int32_t j = 0; j < count_; ++j) {
      if (!reachable(j) || !is_jump_op(op_[j]) || (j > i && j < q)) continue;
      if (arg_[j] > i && arg_[j] <= q) return -1;
    }
    return q;
  }

  XOp& emit(uint8_t code, int32_t first, int32_t len) {
    XOp& x = out_->code.emplace_back();
    x.code = code;
    x.first = first;
    x.last = first + len;
    // The references of the whole assignments under way are not pushed.
    x.depth = first < count_ ? depth_[first] - elided_ : -1;
    return x;
  }
  void emit_jump(uint8_t code, int32_t i) {
    XOp& x = emit(code, i, 1);
    x.sop = op_[i];
    x.sarg = arg_[i];
    jumps_.push_back({static_cast<int32_t>(out_->code.size() - 1), arg_[i]});
    if (arg_[i] <= i) x.steps = i - arg_[i] + 1;
  }
  void set_k(XOp& x, int32_t i) const {
    if (op_[i] == OP_PUSH_SMALL)
      ev_set_integer(&x.k, static_cast<int16_t>(arg_[i]));
    else if (op_[i] == OP_PUSH_INT)
      ev_set_integer(&x.k, static_cast<int32_t>(le32_get(constant(i))));
    else
      ev_set_real(&x.k, read_real(constant(i)));
  }
  void map_here(int32_t i) { map_[i] = static_cast<int32_t>(out_->code.size()); }
  // The operation emitted last when it ends at stored instruction i and no
  // jump leads to i: the operation at i may be made part of it.
  XOp* fusable(int32_t i) {
    if (out_->code.empty() || target_[i]) return nullptr;
    XOp& x = out_->code.back();
    return x.last == i ? &x : nullptr;
  }

  // The loop head of "repeat with v := a to b" at i (Part of the compiler's
  // fixed code): DUP 1, DUP -1, PUSH_SMALL 1, BINARY + or -, ASSIGN_REF (the
  // entry jumps here), the limit, COMPARE, REPLACE_UNDER, JUMP_FALSE.
  bool loop_head(int32_t i) {
    if (i + 9 > count_ || op_[i] != OP_DUP || arg_[i] != 1) return false;
    const int32_t d = depth_[i];
    if (d < 1) return false;
    const int16_t id = shape(i)[d - 1];
    if (var_id_kind(id) != VAR_KIND_USER) return false;
    if (op_[i + 1] != OP_DUP || arg_[i + 1] != 0xFFFF || op_[i + 2] != OP_PUSH_SMALL ||
        arg_[i + 2] != 1 || op_[i + 3] != OP_BINARY ||
        (arg_[i + 3] != TOK_ADD && arg_[i + 3] != TOK_SUB) || op_[i + 4] != OP_ASSIGN_REF ||
        op_[i + 6] != OP_COMPARE || !is_relop(static_cast<uint8_t>(arg_[i + 6])) ||
        op_[i + 7] != OP_REPLACE_UNDER || !forward_jump(i + 8))
      return false;
    for (int32_t j = i; j < i + 9; ++j)
      if (!reachable(j) || stops_[j] || ends_assign_[j] || (j > i && j != i + 4 && target_[j]))
        return false;
    const int32_t limit = i + 5;
    if (!is_const_push(op_[limit]) && !(op_[limit] == OP_PUSH_VAR && bound_id(limit))) return false;
    if (shape(i + 4)[depth_[i + 4] - 2] != id) return false;
    for (int pass = 0; pass < 2; ++pass) {
      const int32_t first = pass == 0 ? i : i + 4;
      if (pass == 1) map_here(i + 4);
      XOp& x = emit(pass == 0 ? X_FOR_STEP : X_FOR_SET, first, i + 9 - first);
      x.a = id - 1;
      x.op = static_cast<uint8_t>(arg_[i + 3]);
      x.op2 = static_cast<uint8_t>(arg_[i + 6]);
      if (op_[limit] == OP_PUSH_VAR) {
        x.flags = kLimitVar;
        x.c = bound_id(limit) - 1;
      } else {
        set_k(x, limit);
      }
      jumps_.push_back({static_cast<int32_t>(out_->code.size() - 1), arg_[i + 8]});
    }
    return true;
  }

  // The comparisons: an optional variable and an optional constant pushed,
  // COMPARE, REPLACE_UNDER, and a jump forward when false or nothing more.
  bool comparison(int32_t i, int32_t* len) {
    int32_t at = i;
    const int16_t var = op_[at] == OP_PUSH_VAR ? bound_id(at) : 0;
    if (var) ++at;
    const bool konst = at < count_ && is_const_push(op_[at]);
    if (konst) ++at;
    if (at + 2 > count_ || op_[at] != OP_COMPARE || op_[at + 1] != OP_REPLACE_UNDER) return false;
    const auto rel = static_cast<uint8_t>(arg_[at]);
    if (!is_relop(rel)) return false;
    const bool jumps = at + 2 < count_ && forward_jump(at + 2);
    const int32_t n = at - i + (jumps ? 3 : 2);
    uint8_t code;
    if (jumps)
      code = var && konst ? X_CMP_VK_JF : var ? X_CMP_V_JF : konst ? X_CMP_K_JF : X_CMP_JF;
    else if (!var)
      code = konst ? X_CMP_K_RU : X_CMP_RU;
    else
      return false;
    if (!straight(i, n)) return false;
    XOp& x = emit(code, i, n);
    x.op = rel;
    if (var) x.a = var - 1;
    if (konst) set_k(x, var ? i + 1 : i);
    if (jumps) jumps_.push_back({static_cast<int32_t>(out_->code.size() - 1), arg_[i + n - 1]});
    *len = n;
    return true;
  }

  bool emit_all() {
    map_.assign(count_, -1);
    ends_assign_.assign(count_ + 1, 0);
    for (int32_t i = 0; i < count_;) {
      if (!reachable(i)) {
        ++i;
        continue;
      }
      map_here(i);
      const uint16_t op = op_[i];
      if (stops_[i]) {
        // The stored code stops here with an error; a call or a jump still
        // runs its own way.
        if (op == OP_CALL) {
          XOp& x = emit(X_CALL, i, 1);
          x.sarg = arg_[i];
        } else {
          XOp& x = emit(X_STORED, i, 1);
          x.sop = op;
          x.sarg = arg_[i];
        }
        ++i;
        continue;
      }
      if (ends_assign_[i]) {
        const int32_t slot = ends_assign_[i] - 1;
        XOp* p = fusable(i);
        if (p && (p->code == X_BIN || p->code == X_BIN_K || p->code == X_BIN_V || p->code == X_VK ||
                  p->code == X_VV)) {
          // The value's operation assigns it too.
          p->flags |= kAssigns;
          p->last = i + 2;
          p->d = slot;
          map_[i] = -1;
        } else {
          emit(X_ASSIGN_POP, i, 2).d = slot;
        }
        --elided_;
        i += 2;
        continue;
      }
      int32_t len = 0;
      if (op == OP_PUSH_REF && bound_id(i)) {
        const int32_t q = whole_assignment(i);
        if (q > 0) {
          if (q == i + 2 && is_const_push(op_[i + 1]) && straight(i, 4)) {
            XOp& x = emit(X_ASSIGN_K, i, 4);
            x.d = bound_id(i) - 1;
            set_k(x, i + 1);
            i += 4;
            continue;
          }
          // The reference is not pushed: the expression's code follows and
          // its end assigns.
          ends_assign_[q] = bound_id(i);
          ++elided_;
          ++i;
          continue;
        }
      }
      if (op == OP_DUP && loop_head(i)) {
        i += 9;
        continue;
      }
      if (comparison(i, &len)) {
        i += len;
        continue;
      }
      if (op == OP_PUSH_VAR && bound_id(i)) {
        const int16_t list = bound_id(i);
        if (i + 2 < count_ && op_[i + 2] == OP_INDEX_GET && straight(i, 3) &&
            (is_const_push(op_[i + 1]) || bound_id(i + 1))) {
          const bool by_var = !is_const_push(op_[i + 1]);
          XOp& x = emit(by_var ? X_INDEX_V : X_INDEX_K, i, 3);
          x.a = list - 1;
          if (by_var)
            x.c = bound_id(i + 1) - 1;
          else
            set_k(x, i + 1);
          i += 3;
          continue;
        }
        if (i + 1 < count_ && op_[i + 1] == OP_BINARY && straight(i, 2)) {
          XOp* p = fusable(i);
          if (p && p->code == X_PUSH_V) {
            p->code = X_VV;  // a variable pushed before: the two are one
            p->last = i + 2;
            map_[i] = -1;
          } else {
            p = &emit(X_BIN_V, i, 2);
          }
          p->c = list - 1;
          p->op = static_cast<uint8_t>(arg_[i + 1]);
          i += 2;
          continue;
        }
        XOp& x = emit(X_PUSH_V, i, 1);
        x.a = list - 1;
        ++i;
        continue;
      }
      if (is_const_push(op)) {
        if (i + 1 < count_ && op_[i + 1] == OP_BINARY && straight(i, 2)) {
          XOp* p = fusable(i);
          if (p && p->code == X_PUSH_V) {
            p->code = X_VK;
            p->last = i + 2;
            map_[i] = -1;
          } else {
            p = &emit(X_BIN_K, i, 2);
          }
          p->op = static_cast<uint8_t>(arg_[i + 1]);
          set_k(*p, i);
          i += 2;
          continue;
        }
        set_k(emit(X_PUSH_K, i, 1), i);
        ++i;
        continue;
      }
      switch (op) {
        case OP_END:
          emit(X_END, i, 1);
          break;
        case OP_BINARY:
          emit(X_BIN, i, 1).op = static_cast<uint8_t>(arg_[i]);
          break;
        case OP_DISCARD:
          emit(X_DISCARD, i, 1);
          break;
        case OP_JUMP:
          emit_jump(X_JUMP, i);
          break;
        case OP_JUMP_FALSE:
          emit_jump(X_JUMP_FALSE, i);
          break;
        case OP_AND_JUMP:
          emit_jump(X_AND_JUMP, i);
          break;
        case OP_OR_JUMP:
          emit_jump(X_OR_JUMP, i);
          break;
        case OP_CALL: {
          const int32_t n = call_count(i);
          const auto id = static_cast<int16_t>(le16_get(constant(i) + 2));
          const bool system = id >= kSysFirst && id <= kSysLast && n >= ev_sfunc_min_args(id) &&
                              n <= ev_sfunc_max_args(id);
          XOp& x = emit(system ? X_CALL_SYS : X_CALL, i, 1);
          x.sarg = arg_[i];
          x.a = n;
          x.c = id;
          break;
        }
        default: {
          XOp& x = emit(X_STORED, i, 1);
          x.sop = op;
          x.sarg = arg_[i];
          break;
        }
      }
      ++i;
    }
    // The end of the code, and every jump past it, ends the run.
    const auto end = static_cast<int32_t>(out_->code.size());
    emit(X_END, count_, 0);
    for (auto [at, to] : jumps_) {
      if (to < count_ && map_[to] < 0) return false;  // a jump into a fused operation
      out_->code[at].b = to < count_ ? map_[to] : end;
    }
    out_->max_depth = max_depth_;
    return true;
  }

  const CompiledBlock* block_;
  Translation* out_;
  int32_t code_off_ = 0;
  int32_t count_ = 0;
  int32_t max_depth_ = 0;
  int32_t elided_ = 0;  // references of whole assignments under way, not pushed
  std::vector<uint16_t> op_, arg_;
  std::vector<int32_t> depth_;
  std::vector<int16_t> shape_;
  std::vector<uint8_t> target_, stops_;
  std::vector<int16_t> ends_assign_;                // the variable whose assignment ends there
  std::vector<int32_t> map_;                        // stored instruction -> its operation
  std::vector<std::pair<int32_t, int32_t>> jumps_;  // operation, stored target
};

// --- The cache of translations ---------------------------------------------------

int32_t code_end_offset(const CompiledBlock* block) {
  return static_cast<int32_t>(ev_code_end(block) - reinterpret_cast<const uint8_t*>(block));
}

bool same_block(const Translation& t, const CompiledBlock* block) {
  if (t.key != block) return false;
  const int32_t n = code_end_offset(block);
  return n >= 0 && static_cast<size_t>(n) == t.bytes.size() &&
         std::memcmp(t.bytes.data(), block, t.bytes.size()) == 0;
}

void drop(Translation& t) {
  st().cache_bytes -= t.cost();
  t = Translation{};
}

void drop_unpinned() {
  for (Translation& t : st().cache)
    if (!t.pins && t.key) drop(t);
}

// The translation of the block, made on its first run; null when no slot is
// free (every candidate is running).
Translation* translation_of(const CompiledBlock* block) {
  const auto address = reinterpret_cast<uintptr_t>(block);
  const size_t set = ((address >> 4) ^ (address >> 12)) % kCacheSets;
  Translation* ways = &st().cache[set * kCacheWays];
  ++st().clock;
  Translation* victim = nullptr;
  for (int w = 0; w < kCacheWays; ++w) {
    Translation& t = ways[w];
    if (same_block(t, block)) {
      t.used = st().clock;
      return &t;
    }
    if (!t.pins && (!victim || !t.key || (victim->key && t.used < victim->used))) victim = &t;
  }
  if (!victim) return nullptr;
  if (victim->key) drop(*victim);
  const int32_t n = code_end_offset(block);
  // A block in global memory must hold what its header claims.
  const int32_t room = mem_size_from(block);
  if (n < 6 || (room && room < n)) return nullptr;
  victim->key = block;
  victim->used = st().clock;
  try {
    victim->bytes.assign(reinterpret_cast<const uint8_t*>(block),
                         reinterpret_cast<const uint8_t*>(block) + n);
    victim->translates = Translator(block, victim).run();
  } catch (const std::bad_alloc&) {
    victim->bytes = std::vector<uint8_t>();
    victim->translates = false;
  }
  if (victim->translates) {
    ++st().stats.translations;
  } else {
    ++st().stats.refused;
    victim->code = std::vector<XOp>();
  }
  victim->code.shrink_to_fit();
  st().cache_bytes += victim->cost();
  if (st().cache_bytes > kCacheBudget) {
    ++victim->pins;
    drop_unpinned();
    --victim->pins;
  }
  return victim;
}

class Pin {
 public:
  explicit Pin(Translation* t) : t_(t) { ++t_->pins; }
  ~Pin() { --t_->pins; }
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;

 private:
  Translation* t_;
};

// --- Running a translation -------------------------------------------------------

// The store's slots as a run sees them: none while the context's world is
// not the one they are for.
struct Bound {
  Value* slots = nullptr;
  int32_t count = 0;
  const uint8_t* watch = nullptr;
};

// Again after anything that may have replaced the table.
PGN_INLINE void load_bound(Bound* b, NodeId context) {
  const VarSlots& table = var_slot_table();
  const bool world = !table.world || table.world == static_cast<int16_t>(context >> 16);
  b->slots = table.values;
  // Traced assignments go through the store, which traces them.
  b->count = b->slots && world && !win::trace_on("var") ? table.count : 0;
}

// The value of bound variable `slot` into *out, in place for numbers and
// symbols; false when it must be had from the store.
PGN_INLINE bool read_var(const Bound& b, int32_t slot, Value* out) {
  if (slot >= b.count) return false;
  const Value* v = &b.slots[slot];
  const Raw r = raw_of(v);
  if ((r.lo | r.hi) == 0) {
    put_int(out, 0);  // never assigned
    return true;
  }
  if (!is_plain(v->type)) return false;
  put_raw(out, r);
  return true;
}

// The same through the store's own path: for a bound slot the copy
// exvar_get would make, else ev_deref.
void read_var_slow(const Bound& b, int32_t slot, Value* out, NodeId context) {
  if (slot < b.count) {
    if (ev_copy_value(out, &b.slots[slot]) != 0) {
      ev_clear_value(out);
      ev_error_word = EVERR_NO_MEMORY;
    }
    return;
  }
  const VariableRef ref{static_cast<uint16_t>(slot + 1), 0, 0};
  ev_deref(context, &ref, out);
}

// The value of variable `slot` into *out, in place when it can be, else as
// the store gives it; false when that failed (the error word is set).
PGN_INLINE bool fetch_var(const Bound& b, int32_t slot, Value* out, NodeId context) {
  if (read_var(b, slot, out)) return true;
  read_var_slow(b, slot, out, context);
  return !ev_error_word;
}

// Stores a number or a symbol into a bound slot as the store would; false
// when the store must do it.
PGN_INLINE bool write_var(const Bound& b, int32_t slot, const Value* v) {
  if (slot >= b.count || st().no_assign > 0 || !is_plain(v->type) || v->type == VT_REF ||
      ((b.watch[slot >> 3] >> (slot & 7)) & 1) || slot_owns(&b.slots[slot]))
    return false;
  put_raw(&b.slots[slot], raw_of(v));
  return true;
}

// A call of a system function whose argument count its signature takes
// (the translation checked it): the arguments replaced by the result.
void call_system(int16_t id, int16_t count) {
  Value result{};
  Value* first = count ? &st().stack[st().sp - count] : nullptr;
  ev_sfunc_call(st().context_icon, id, count, first, &result);
  for (int16_t i = 0; i < count; ++i) {
    Value* v = &st().stack[--st().sp];
    if (!is_plain(v->type)) ev_free_value(v);
    put_raw(v, Raw{0, 0});
  }
  // Read as it was written, field by field, for the common results.
  Value* out = &st().stack[st().sp++];
  if (result.type == VT_INTEGER)
    put_int(out, int_of(&result));
  else
    *out = result;
}

void run_translated(const Translation& t, int16_t paused, win::HWND window) {
  Value* const stack = st().stack.data();
  const XOp* const code = t.code.data();
  const XOp* ip = code;
  int32_t sp = st().sp;
  const NodeId context = st().context_icon;
  Bound bound;
  bound.watch = var_watch_bits();
  load_bound(&bound, context);
  // Where a comparison left its fast path goes on (compare_jump).
  uint8_t cmp_op = 0;
  const XOp* jump_to = nullptr;
  const XOp* go_on = nullptr;

#define SYNC() (st().sp = sp)
#define RESYNC() (sp = st().sp)
#define CHECK()                             \
  do {                                      \
    if (!run_ok(paused, window)) goto stop; \
    load_bound(&bound, context);            \
  } while (0)
// Runs the stored instructions of the operation and goes on after them, or
// to b when their last one jumped.
#define STORED(skip)                                                             \
  do {                                                                           \
    SYNC();                                                                      \
    const int32_t next_ = run_stored_range(ip->first, ip->last, paused, window); \
    RESYNC();                                                                    \
    if (next_ < 0) goto stop;                                                    \
    load_bound(&bound, context);                                                 \
    ip = next_ == ip->last ? ip + (skip) : code + ip->b;                         \
    DISPATCH();                                                                  \
  } while (0)

// Every operation begins with the values the translation counted for it
// (checked in builds with assertions: a fault of the translation shows at
// once, not in what it leaves behind).
#ifndef NDEBUG
#define CHECK_DEPTH() assert(ip->depth < 0 || sp - st().base == ip->depth)
#else
#define CHECK_DEPTH() (void)0
#endif
// The value on top assigned to variable d and popped; each operation has
// the fast way in its own code, so that each dispatches on its own.
#define ASSIGN_TOP()                               \
  do {                                             \
    if (write_var(bound, ip->d, &stack[sp - 1])) { \
      --sp;                                        \
      ++ip;                                        \
      DISPATCH();                                  \
    }                                              \
    goto assign_slow;                              \
  } while (0)
// Goes to b; a jump that counts steps runs them through the hook on its
// way.
#define JUMP_TAKEN()                    \
  do {                                  \
    if (ip->steps) {                    \
      const int32_t steps_ = ip->steps; \
      ip = code + ip->b;                \
      SYNC();                           \
      run_hook(steps_);                 \
      CHECK();                          \
      DISPATCH();                       \
    }                                   \
    ip = code + ip->b;                  \
    DISPATCH();                         \
  } while (0)
// After a call (stack synced for it): goes on, the call one step of the
// hook.
#define CALLED() \
  do {           \
    RESYNC();    \
    ++ip;        \
    run_hook(1); \
    CHECK();     \
    DISPATCH();  \
  } while (0)
// A value made: assigned when the operation also assigns.
#define OPERATED()              \
  do {                          \
    if (ip->flags & kAssigns) { \
      ASSIGN_TOP();             \
    }                           \
    ++ip;                       \
    DISPATCH();                 \
  } while (0)

#if PGN_EV_THREADED
#define PGN_EV_LABEL(name) &&L_##name,
  static const void* const kLabels[X_COUNT] = {PGN_EV_XCODES(PGN_EV_LABEL)};
#undef PGN_EV_LABEL
#define DISPATCH()           \
  do {                       \
    CHECK_DEPTH();           \
    goto* kLabels[ip->code]; \
  } while (0)
#define CASE(name) \
  case name:       \
    L_##name:
#else
#define DISPATCH() \
  do {             \
    CHECK_DEPTH(); \
    goto dispatch; \
  } while (0)
#define CASE(name) case name:
#endif

#if PGN_EV_THREADED
  DISPATCH();
#else
dispatch:
#endif
  switch (ip->code) {
    CASE(X_END) { goto stop; }
    CASE(X_STORED) {
      SYNC();
      int32_t unused = 0;
      execute(ip->sop, ip->sarg, &unused);
      RESYNC();
      ++ip;
      CHECK();
      DISPATCH();
    }
    CASE(X_PUSH_K) {
      put_raw(&stack[sp++], raw_of(&ip->k));
      ++ip;
      DISPATCH();
    }
    CASE(X_PUSH_V) {
      if (!fetch_var(bound, ip->a, &stack[sp], context)) goto stop;
      ++sp;
      ++ip;
      DISPATCH();
    }
    CASE(X_VK) {
      Value left;
      if (!fetch_var(bound, ip->a, &left, context)) goto stop;
      const bool done = arith_in_place(&left, &ip->k, ip->op);
      put_raw(&stack[sp++], raw_of(&left));
      if (done) OPERATED();
      put_raw(&stack[sp++], raw_of(&ip->k));
      goto operate;
    }
    CASE(X_BIN_K) {
      if (arith_in_place(&stack[sp - 1], &ip->k, ip->op)) OPERATED();
      put_raw(&stack[sp++], raw_of(&ip->k));
      goto operate;
    }
    CASE(X_VV) {
      Value left;
      if (!fetch_var(bound, ip->a, &left, context)) goto stop;
      Value right;
      if (!fetch_var(bound, ip->c, &right, context)) {
        stack[sp++] = left;  // freed with the rest
        goto stop;
      }
      const bool done = arith_in_place(&left, &right, ip->op);
      put_raw(&stack[sp++], raw_of(&left));
      if (done) OPERATED();
      put_raw(&stack[sp++], raw_of(&right));
      goto operate;
    }
    CASE(X_BIN_V) {
      Value right;
      if (!fetch_var(bound, ip->c, &right, context)) goto stop;
      if (arith_in_place(&stack[sp - 1], &right, ip->op)) OPERATED();
      put_raw(&stack[sp++], raw_of(&right));
      goto operate;
    }
    CASE(X_BIN) {
      if (arith_in_place(&stack[sp - 2], &stack[sp - 1], ip->op)) {
        --sp;
        OPERATED();
      }
      goto operate;
    }
    CASE(X_CMP_RU) {
      const int c = number_order(&stack[sp - 2], &stack[sp - 1]);
      if (c == 2) goto compare_in_place;
      --sp;
      put_int(&stack[sp - 1], relation(c, ip->op));
      ++ip;
      DISPATCH();
    }
    CASE(X_CMP_K_RU) {
      const int c = number_order(&stack[sp - 1], &ip->k);
      if (c == 2) {
        put_raw(&stack[sp++], raw_of(&ip->k));
        goto compare_in_place;
      }
      put_int(&stack[sp - 1], relation(c, ip->op));
      ++ip;
      DISPATCH();
    }
    CASE(X_CMP_JF) {
      const int c = number_order(&stack[sp - 2], &stack[sp - 1]);
      if (c == 2) goto compare_and_jump;
      sp -= 2;
      ip = relation(c, ip->op) ? ip + 1 : code + ip->b;
      DISPATCH();
    }
    CASE(X_CMP_K_JF) {
      const int c = number_order(&stack[sp - 1], &ip->k);
      if (c == 2) {
        put_raw(&stack[sp++], raw_of(&ip->k));
        goto compare_and_jump;
      }
      --sp;
      ip = relation(c, ip->op) ? ip + 1 : code + ip->b;
      DISPATCH();
    }
    CASE(X_CMP_V_JF) {
      Value right;
      if (!fetch_var(bound, ip->a, &right, context)) goto stop;
      const int c = number_order(&stack[sp - 1], &right);
      if (c == 2) {
        put_raw(&stack[sp++], raw_of(&right));
        goto compare_and_jump;
      }
      --sp;
      ip = relation(c, ip->op) ? ip + 1 : code + ip->b;
      DISPATCH();
    }
    CASE(X_CMP_VK_JF) {
      Value left;
      if (!fetch_var(bound, ip->a, &left, context)) goto stop;
      const int c = number_order(&left, &ip->k);
      if (c == 2) {
        put_raw(&stack[sp++], raw_of(&left));
        put_raw(&stack[sp++], raw_of(&ip->k));
        goto compare_and_jump;
      }
      ip = relation(c, ip->op) ? ip + 1 : code + ip->b;
      DISPATCH();
    }
    CASE(X_JUMP) { JUMP_TAKEN(); }
    CASE(X_JUMP_FALSE) {
      int truth = number_truth(&stack[sp - 1]);
      if (truth < 0) {
        SYNC();
        truth = ev_truth(&stack[sp - 1]);
        discard_top();
        RESYNC();
        const XOp* to = truth ? ip + 1 : code + ip->b;
        if (!truth && ip->steps) run_hook(ip->steps);
        ip = to;
        CHECK();
        DISPATCH();
      }
      --sp;
      if (truth) {
        ++ip;
        DISPATCH();
      }
      JUMP_TAKEN();
    }
    CASE(X_AND_JUMP)
    CASE(X_OR_JUMP) {
      SYNC();
      const int16_t truth = ev_truth(&stack[sp - 1]);
      const bool jump = truth == (ip->code == X_OR_JUMP ? 1 : 0);
      if (!jump) discard_top();
      RESYNC();
      const XOp* to = jump ? code + ip->b : ip + 1;
      if (jump && ip->steps) run_hook(ip->steps);
      ip = to;
      CHECK();
      DISPATCH();
    }
    CASE(X_DISCARD) {
      --sp;
      if (!is_plain(stack[sp].type)) {
        ev_free_value(&stack[sp]);
        ev_clear_value(&stack[sp]);
      }
      ++ip;
      DISPATCH();
    }
    CASE(X_CALL) {
      SYNC();
      call(block_bytes() + ip->sarg);
      CALLED();
    }
    CASE(X_CALL_SYS) {
      SYNC();
      call_system(static_cast<int16_t>(ip->c), static_cast<int16_t>(ip->a));
      CALLED();
    }
    CASE(X_ASSIGN_POP) { ASSIGN_TOP(); }
    CASE(X_ASSIGN_K) {
      if (write_var(bound, ip->d, &ip->k)) {
        ++ip;
        DISPATCH();
      }
      put_raw(&stack[sp++], raw_of(&ip->k));
      ASSIGN_TOP();
    }
    CASE(X_INDEX_K)
    CASE(X_INDEX_V) {
      if (ip->a < bound.count) {
        const Value* list = &bound.slots[ip->a];
        const uint8_t type = list->type;
        if (type == VT_LIST || type == VT_RECT || type == VT_POINT) {
          Value index = ip->k;
          if (ip->code == X_INDEX_K || read_var(bound, ip->c, &index)) {
            ListValue* object = index.type == VT_INTEGER ? listref_resolve(list) : nullptr;
            if (object) {
              // The variable's own reference serves: no copy is counted.
              Value* out = &stack[sp++];
              put_raw(out, Raw{0, 0});
              SYNC();
              Value element;
              if (object->type != VT_LIST) {
                object->get_at(int_of(&index), out);
              } else if (static_cast<LinearList*>(object)->peek(int_of(&index), &element)) {
                // As LinearList::get_at copies it.
                if (is_plain(element.type))
                  *out = element;
                else
                  ev_copy_value(out, &element);
              }
              ++ip;
              DISPATCH();
            }
          }
        }
      }
      // The list and the index as the stored code has them, then its
      // INDEX_GET.
      if (!fetch_var(bound, ip->a, &stack[sp], context)) goto stop;
      ++sp;
      if (ip->code == X_INDEX_K)
        put_raw(&stack[sp], raw_of(&ip->k));
      else if (!fetch_var(bound, ip->c, &stack[sp], context))
        goto stop;
      ++sp;
      SYNC();
      int32_t unused = 0;
      execute(OP_INDEX_GET, 0, &unused);
      RESYNC();
      ++ip;
      CHECK();
      DISPATCH();
    }
    CASE(X_FOR_STEP) {
      const int32_t slot = ip->a;
      Value limit = ip->k;
      const bool have = !(ip->flags & kLimitVar);
      if (slot < bound.count && st().no_assign <= 0 &&
          !((bound.watch[slot >> 3] >> (slot & 7)) & 1)) {
        Value* v = &bound.slots[slot];
        const Raw r = raw_of(v);
        const bool unset = (r.lo | r.hi) == 0;
        if (unset || v->type == VT_INTEGER) {
          const auto now = static_cast<uint32_t>(unset ? 0 : int_of(v));
          const uint32_t value = ip->op == TOK_ADD ? now + 1 : now - 1;
          put_int(v, static_cast<int32_t>(value));
          // The limit is read after the assignment, as the stored code does.
          if ((have || read_var(bound, ip->c, &limit)) && limit.type == VT_INTEGER) {
            const int32_t x = static_cast<int32_t>(value), y = int_of(&limit);
            const int c = x < y ? -1 : x > y ? 1 : 0;
            ip = relation(c, ip->op2) ? ip + 2 : code + ip->b;
            DISPATCH();
          }
          put_raw(v, r);  // given back: the slower way below does the step
        }
      }
      {
        // The slower way: the variable read, its next value assigned (in
        // place or through the store), the limit read and compared.
        if (!fetch_var(bound, slot, &stack[sp], context)) goto stop;
        Value* next = &stack[sp];
        if (next->type != VT_INTEGER) {
          ev_free_value(next);
          STORED(2);
        }
        const auto now = static_cast<uint32_t>(int_of(next));
        put_int(next, static_cast<int32_t>(ip->op == TOK_ADD ? now + 1 : now - 1));
        ++sp;
        if (!write_var(bound, slot, next)) {
          SYNC();
          const VariableRef ref{static_cast<uint16_t>(slot + 1), 0, 0};
          assign(&ref, next);
          if (!run_ok(paused, window)) goto stop;
          load_bound(&bound, context);
        }
        if (!have && !fetch_var(bound, ip->c, &limit, context)) goto stop;
        if (limit.type == VT_INTEGER) {
          const int32_t x = int_of(next), y = int_of(&limit);
          const int c = x < y ? -1 : x > y ? 1 : 0;
          --sp;
          ip = relation(c, ip->op2) ? ip + 2 : code + ip->b;
          DISPATCH();
        }
        stack[sp++] = limit;
        go_on = ip + 2;
        goto loop_compare;
      }
    }
    CASE(X_FOR_SET) {
      // The loop's first value (on top, over a copy of the reference) is
      // assigned in place, or by the stored code through the store.
      const int32_t slot = ip->a;
      if (!write_var(bound, slot, &stack[sp - 1])) STORED(1);
      // ASSIGN_REF leaves the value in the reference's place.
      put_raw(&stack[sp - 2], raw_of(&stack[sp - 1]));
      --sp;
      Value limit = ip->k;
      if ((ip->flags & kLimitVar) && !fetch_var(bound, ip->c, &limit, context)) goto stop;
      if (stack[sp - 1].type == VT_INTEGER && limit.type == VT_INTEGER) {
        const int32_t x = int_of(&stack[sp - 1]), y = int_of(&limit);
        const int c = x < y ? -1 : x > y ? 1 : 0;
        --sp;
        ip = relation(c, ip->op2) ? ip + 1 : code + ip->b;
        DISPATCH();
      }
      stack[sp++] = limit;
      go_on = ip + 1;
      goto loop_compare;
    }
    default:
      break;
  }
  goto stop;

  // The ends of the operations, where they leave their fast paths: the
  // stored code's own steps on the values as they lie.

  // BINARY on the two top values, then on as a value made.
operate : {
  --sp;
  SYNC();
  ev_binary(&stack[sp - 1], &stack[sp], ip->op);
  ev_clear_value(&stack[sp]);
  if (!run_ok(paused, window)) goto stop;
  load_bound(&bound, context);
}
  OPERATED();

  // COMPARE and REPLACE_UNDER on the two top values.
compare_in_place : {
  SYNC();
  const int16_t r = ev_compare(&stack[sp - 2], &stack[sp - 1], ip->op);
  if (r >= 0) set_int(&stack[sp - 1], r);
  if (!run_ok(paused, window)) goto stop;
  ev_free_value(&stack[sp - 2]);
  stack[sp - 2] = stack[sp - 1];
  ev_clear_value(&stack[--sp]);
  ++ip;
  CHECK();
  DISPATCH();
}

  // The same, then JUMP_FALSE to b.
compare_and_jump:
  cmp_op = ip->op;
  jump_to = code + ip->b;
  go_on = ip + 1;
  goto compare_jump;
  // The loop head's comparison, with the variable's value and the limit on
  // top; go_on is set.
loop_compare:
  cmp_op = ip->op2;
  jump_to = code + ip->b;
compare_jump : {
  SYNC();
  const int16_t r = ev_compare(&stack[sp - 2], &stack[sp - 1], cmp_op);
  if (r >= 0) set_int(&stack[sp - 1], r);
  if (!run_ok(paused, window)) goto stop;
  ev_free_value(&stack[sp - 2]);
  stack[sp - 2] = stack[sp - 1];
  ev_clear_value(&stack[--sp]);
  // JUMP_FALSE: the relation's truth is an integer, popped without a free.
  const int16_t truth = ev_truth(&stack[sp - 1]);
  ev_clear_value(&stack[--sp]);
  ip = truth ? go_on : jump_to;
  CHECK();
  DISPATCH();
}

  // The value on top assigned to variable d through the store and popped,
  // as ASSIGN_REF and DISCARD do.
assign_slow : {
  SYNC();
  const VariableRef ref{static_cast<uint16_t>(ip->d + 1), 0, 0};
  assign(&ref, &stack[sp - 1]);
  if (!run_ok(paused, window)) goto stop;
  discard_top();
  RESYNC();
  ++ip;
  CHECK();
  DISPATCH();
}
stop:
  SYNC();
#undef SYNC
#undef RESYNC
#undef CHECK
#undef STORED
#undef CHECK_DEPTH
#undef ASSIGN_TOP
#undef OPERATED
#undef JUMP_TAKEN
#undef CALLED
#undef DISPATCH
#undef CASE
}

}  // namespace

Value* ev_push() {
  if (st().sp >= EV_STACK_SIZE) {
    ev_free_value(&st().scratch);
    ev_clear_value(&st().scratch);
    if (!ev_error_word) ev_error_word = EVERR_TOO_COMPLEX;
    return &st().scratch;
  }
  return &st().stack[st().sp++];
}

Value* ev_pop() {
  if (st().sp <= st().base) {
    ev_free_value(&st().scratch);
    ev_clear_value(&st().scratch);
    if (!ev_error_word) ev_error_word = EVERR_RT_STACK_EMPTY;
    return &st().scratch;
  }
  return &st().stack[--st().sp];
}

Value* ev_top() {
  if (st().sp <= st().base) {
    if (!ev_error_word) ev_error_word = EVERR_RT_STACK_EMPTY;
    ev_free_value(&st().scratch);
    ev_clear_value(&st().scratch);
    return &st().scratch;
  }
  return &st().stack[st().sp - 1];
}

int32_t ev_stack_depth() { return st().sp; }

NodeId ev_context_icon() { return st().context_icon; }

void ev_deref(NodeId icon, const VariableRef* ref, Value* out) {
  ev_clear_value(out);
  BorrowedValue lent;
  NodeId of = ref->icon && !ref->dynamic ? (icon & 0xFFFF0000u) | ref->icon : 0;
  exvar_get(icon, static_cast<int16_t>(ref->id), of, &lent);
  if (lent.copy_to(out) != 0) {
    ev_clear_value(out);
    ev_error_word = EVERR_NO_MEMORY;
  }
}

void ev_unary(Value* value, uint8_t op) {
  if (ev_is_list_type(value->type)) {
    list_unary(value, op);
    return;
  }
  switch (op) {
    case TOK_ADD:
      break;
    case TOK_SUB:
      // A symbol has no number: it is converted like any other value.
      if (value->type == VT_SYMBOL) ev_convert(value, VT_STRING);
      ev_convert(value, VT_NUMBER);
      if (value->type == VT_REAL)
        ev_set_real(value, -ev_get_real(value));
      else if (value->type == VT_INTEGER)
        ev_set_integer(value, static_cast<int32_t>(0u - static_cast<uint32_t>(ev_get_int(value))));
      break;
    case TOK_NOT: {
      int16_t truth = ev_truth(value);
      ev_set_integer(value, truth ? 0 : 1);
      break;
    }
    default:
      ev_error_word = EVERR_RT_BAD_OPERATOR;
      break;
  }
}

void ev_binary(Value* left, Value* right, uint8_t op) {
  if (op == TOK_CONCAT)
    concat(left, right);
  else
    arith(left, right, op);
}

int16_t ev_compare(const Value* left, const Value* right, uint8_t op) {
  if (op < TOK_EQ || op > TOK_NE) {
    ev_error_word = EVERR_RT_BAD_OPERATOR;
    return -1;
  }
  int c;
  if (ev_is_list_type(left->type) || ev_is_list_type(right->type)) {
    c = list_compare(left, right);
  } else {
    Value a;
    Value b;
    ev_copy_value(&a, left);
    ev_copy_value(&b, right);
    bool texts = (a.type == VT_STRING || a.type == VT_SYMBOL) &&
                 (b.type == VT_STRING || b.type == VT_SYMBOL);
    if (texts) {
      ev_convert(&a, VT_STRING);
      ev_convert(&b, VT_STRING);
      c = ev_compare_strings(&a, &b);
      c = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
      ev_convert(&a, VT_NUMBER);
      ev_convert(&b, VT_NUMBER);
      if (a.type == VT_REAL || b.type == VT_REAL) {
        double x = a.type == VT_REAL ? ev_get_real(&a) : ev_get_int(&a);
        double y = b.type == VT_REAL ? ev_get_real(&b) : ev_get_int(&b);
        c = x < y ? -1 : x > y ? 1 : 0;
      } else {
        int32_t x = ev_get_int(&a);
        int32_t y = ev_get_int(&b);
        c = x < y ? -1 : x > y ? 1 : 0;
      }
    }
    ev_free_value(&a);
    ev_free_value(&b);
  }
  return relation(c, op);
}

void ev_run_block(NodeId, const CompiledBlock* block) {
  const int32_t entry = st().sp;
  const int32_t outer_base = st().base;
  st().base = entry;
  const CompiledBlock* previous = st().current;
  const int16_t paused = exkernel_paused;
  const win::HWND window = ex_input_state.pres_window;
  st().current = block;
  Translation* t = nullptr;
  if (st().code == EvCode::translated && !ev_error_word) {
    t = translation_of(block);
    if (t && (!t->translates || entry + t->max_depth > EV_STACK_SIZE)) t = nullptr;
  }
  if (t) {
    ++st().stats.translated_runs;
    Pin pin(t);
    run_translated(*t, paused, window);
  } else {
    ++st().stats.stored_runs;
    run_stored(block, paused, window);
  }
  if (ev_error_word) {
    while (st().sp > entry) discard_top();
  }
  // More than one value (a damaged block), or a reference alone, is the
  // loops' working values that an exit inside them leaves (the code of exit
  // may be a bare OP_END): no result, the run yields the empty value.
  if (st().sp > entry + 1 || (st().sp == entry + 1 && st().stack[st().sp - 1].type == VT_REF))
    while (st().sp > entry) discard_top();
  if (st().sp == entry) {
    Value empty;
    ev_clear_value(&empty);
    if (st().sp < EV_STACK_SIZE) st().stack[st().sp++] = empty;
  }
  st().base = outer_base;
  st().current = previous;
}

void ev_set_code(EvCode code) { st().code = code; }
EvCode ev_code() { return st().code; }
EvCodeStats ev_code_stats() { return st().stats; }

void ev_set_run_hook(EvRunHook hook, void* context) {
  st().hook = hook;
  st().hook_context = context;
  st().step_limit = 0;
  st().steps_run = 0;
}

void ev_set_step_limit(int32_t steps) {
  if (steps <= 0) {
    ev_set_run_hook(nullptr, nullptr);
    return;
  }
  ev_set_run_hook(
      [](void*, int32_t n) -> int16_t {
        st().steps_run =
            st().steps_run > st().step_limit - n ? st().step_limit + 1 : st().steps_run + n;
        return st().steps_run > st().step_limit ? 1 : 0;
      },
      nullptr);
  st().step_limit = steps;
}

void ev_reset() {
  for (int32_t i = 0; i < st().sp; ++i) ev_free_value(&st().stack[i]);
  st().stack.fill(Value{});
  ev_free_value(&st().scratch);
  st().scratch = Value{};
  st().sp = st().base = 0;
  st().no_assign = 0;
  st().context_icon = 0;
  st().current = nullptr;
  ev_set_run_hook(nullptr, nullptr);
  st().code = EvCode::translated;
  st().stats = EvCodeStats{};
  drop_unpinned();
  ev_error_word = 0;
}

int16_t ev_eval(NodeId icon, const CompiledBlock* block, Value* out, int16_t allow_assign) {
  int16_t saved_error = ev_error_word;
  NodeId saved_icon = st().context_icon;
  int16_t saved_no_assign = st().no_assign;
  ev_error_word = 0;
  st().context_icon = icon;
  if (!allow_assign) ++st().no_assign;
  ev_clear_value(out);
  int32_t entry = st().sp;
  if (block) ev_run_block(icon, block);
  if (st().sp > entry) {
    *out = st().stack[--st().sp];
    ev_clear_value(&st().stack[st().sp]);
    if (out->type == VT_STRING && ev_get_storage(out) == STR_CONST) {
      std::string text = text_of(out);
      if (!ev_set_string(out, text.c_str()) && !ev_error_word) ev_error_word = EVERR_NO_MEMORY;
    }
  }
  int16_t error = ev_error_word;
  ev_error_word = saved_error;
  st().context_icon = saved_icon;
  st().no_assign = saved_no_assign;
  return error == EVERR_RT_ABORTED ? 0 : error;
}

namespace {

int16_t refuse_names(uint8_t*, int16_t kind, void* context) {
  *static_cast<int16_t*>(context) = kind == 0 ? 22 : 21;
  return 0;
}

}  // namespace

int16_t ev_eval_constant_text(NodeId context, const char* text, Value* out) {
  ev_clear_value(out);
  CompiledBlock* block = nullptr;
  int32_t token = 0;
  int32_t offset = 0;
  int32_t length = 0;
  int16_t error = ev_compile(context, text, &block, &token, 0, 0, 0, 0, &offset, &length);
  if (error) return error;
  int16_t refused = 0;
  int16_t changed = 0;
  ev_block_walk(block, refuse_names, &refused, &changed);
  if (!refused) refused = ev_eval(context, block, out, 0);
  mem_free(reinterpret_cast<MemBlockRef>(block));
  return refused;
}
