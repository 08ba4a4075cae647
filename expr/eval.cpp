#include "expr/eval.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/mem/bytes.h"
#include "core/world/cm.h"
#include "core/mem/err.h"
#include "core/world/nd.h"
#include "core/frame/pending.h"
#include "core/text/strl.h"
#include "expr/evblock.h"
#include "expr/evscan.h"
#include "expr/list.h"
#include "expr/listref.h"
#include "expr/sfunc.h"
#include "expr/symdict.h"
#include "ext/services.h"

namespace {

Value stack[EV_STACK_SIZE];
int32_t sp = 0;
// The depth at which the running block began: the values below it belong
// to the runs that called it and are out of its reach.
int32_t base = 0;
Value scratch;
int16_t no_assign = 0;
NodeId context_icon = 0;
const CompiledBlock* current = nullptr;
#ifdef PGN_FUZZING
int32_t step_limit = 0;
int32_t steps_run = 0;
#endif

constexpr int16_t kSysFirst = 31000;
constexpr int16_t kSysLast = 31242;

// Pushes a value the caller gives up; with a full stack it is freed.
void push_move(Value* v) {
  if (sp >= EV_STACK_SIZE) {
    ev_free_value(v);
    ev_clear_value(v);
    if (!ev_error_word) ev_error_word = EVERR_TOO_COMPLEX;
    return;
  }
  stack[sp++] = *v;
}

void push_int(int32_t n) {
  Value v;
  ev_set_integer(&v, n);
  push_move(&v);
}

void discard_top() {
  if (sp <= base) {
    if (!ev_error_word) ev_error_word = EVERR_RT_STACK_EMPTY;
    return;
  }
  --sp;
  ev_free_value(&stack[sp]);
  ev_clear_value(&stack[sp]);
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
const uint8_t* block_bytes() { return reinterpret_cast<const uint8_t*>(current); }

// The icon named by a value: a title in the context icon's world, else a
// node number there; 0 when there is none.
NodeId icon_of(Value* v) {
  NodeId world = context_icon & 0xFFFF0000u;
  if (v->type == VT_STRING) {
    std::string title = text_of(v);
    uint16_t node = 0;
    if (ev_resolve_icon_title(context_icon, title.c_str(), &node) != 0) return 0;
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
  return (context_icon & 0xFFFF0000u) | ref->icon;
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
  ev_deref(context_icon, &ref, v);
}

// Assigns the value to the variable of a reference; the value stays as the
// result, a copy of its own. The store takes over what it is given, so the
// copy is made first. Blocks from files are not checked for assignability,
// so a variable that may not be written is refused here (12).
void assign(const VariableRef* ref, Value* value) {
  if (no_assign > 0) {
    ev_error_word = EVERR_BAD_ASSIGN;
    return;
  }
  Value kept;
  if (ev_copy_value(&kept, value) != 0) {
    ev_clear_value(&kept);
    ev_error_word = EVERR_NO_MEMORY;
  }
  if (var_assign(context_icon, static_cast<int16_t>(ref->id), ref_icon(ref), value) != 0) {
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
    ev_deref(context_icon, &ref, &list);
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
  if (count < 0 || count > sp - base) {
    ev_error_word = count < 0 ? EVERR_RT_BAD_CALL : EVERR_RT_STACK_EMPTY;
    return;
  }
  Value result;
  ev_clear_value(&result);
  // Without arguments no pointer is given, which could lie past the stack.
  Value* first = count ? &stack[sp - count] : nullptr;
  if (id >= kSysFirst && id <= kSysLast) {
    // Handlers read the arguments their signature names: a stored call
    // with another count is damaged.
    if (count < ev_sfunc_min_args(id) || count > ev_sfunc_max_args(id))
      ev_error_word = EVERR_RT_BAD_CALL;
    else
      ev_sfunc_call(context_icon, id, count, first, &result);
  } else {
    // The compiler may waive the count for user code: it is checked here.
    int16_t required = 0;
    if (ucode_min_args(context_icon, id, &required) != 0) {
      ev_error_word = EVERR_NO_DESCRIPTOR;
    } else if (count < required) {
      ev_error_word = EVERR_FEW_ARGUMENTS;
    } else {
      ucode_call(context_icon, id, count, first, &result);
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

// The run has at least n values of its own.
bool need(int32_t n) {
  if (sp - base < n) {
    if (!ev_error_word) ev_error_word = EVERR_RT_STACK_EMPTY;
    return false;
  }
  return true;
}

void execute(uint16_t op, uint16_t operand, int32_t* next) {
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
      ev_deref(context_icon, &ref, &v);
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
        ev_deref(context_icon, &ref, top);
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
      if (sp > base) set_int(&stack[sp - 1], 1);
      break;
    }
    case OP_DUP: {
      int16_t n = static_cast<int16_t>(operand);
      int32_t count = n < 0 ? -n : n;
      if (sp - base < count) {
        ev_error_word = EVERR_RT_STACK_EMPTY;
        break;
      }
      if (sp + count > EV_STACK_SIZE) {
        ev_error_word = EVERR_TOO_COMPLEX;
        break;
      }
      int32_t base = sp - count;
      for (int32_t i = 0; i < count; ++i) {
        Value copy;
        if (n < 0 && stack[base + i].type == VT_REF) {
          VariableRef ref;
          read_ref(&stack[base + i], &ref);
          ev_deref(context_icon, &ref, &copy);
        } else if (ev_copy_value(&copy, &stack[base + i]) != 0) {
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

}  // namespace

Value* ev_push() {
  if (sp >= EV_STACK_SIZE) {
    ev_free_value(&scratch);
    ev_clear_value(&scratch);
    if (!ev_error_word) ev_error_word = EVERR_TOO_COMPLEX;
    return &scratch;
  }
  return &stack[sp++];
}

Value* ev_pop() {
  if (sp <= base) {
    ev_free_value(&scratch);
    ev_clear_value(&scratch);
    if (!ev_error_word) ev_error_word = EVERR_RT_STACK_EMPTY;
    return &scratch;
  }
  return &stack[--sp];
}

Value* ev_top() {
  if (sp <= base) {
    if (!ev_error_word) ev_error_word = EVERR_RT_STACK_EMPTY;
    ev_free_value(&scratch);
    ev_clear_value(&scratch);
    return &scratch;
  }
  return &stack[sp - 1];
}

int32_t ev_stack_depth() { return sp; }

NodeId ev_context_icon() { return context_icon; }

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

void ev_run_block(NodeId, const CompiledBlock* block) {
  int32_t entry = sp;
  int32_t outer_base = base;
  base = entry;
  const CompiledBlock* previous = current;
  int16_t paused = exkernel_paused;
  win::HWND window = ex_input_state.pres_window;
  current = block;
  const uint8_t* code = ev_code_start(block);
  int32_t count = static_cast<int32_t>(ev_code_end(block) - code) / 4;
  int32_t at = 0;
  while (at >= 0 && at < count && run_ok(paused, window)) {
    uint16_t op = le16_get(code + at * 4);
    uint16_t operand = le16_get(code + at * 4 + 2);
    if (op == OP_END) break;
#ifdef PGN_FUZZING
    if (step_limit && ++steps_run > step_limit) {
      ev_error_word = EVERR_RT_ABORTED;
      break;
    }
#endif
    int32_t next = at + 1;
    if (op > OP_LAST || (op >= 4 && op <= 6))
      ev_error_word = EVERR_RT_BAD_OPCODE;
    else
      execute(op, operand, &next);
    at = next;
  }
  if (ev_error_word) {
    while (sp > entry) discard_top();
  }
  // More than one value (a damaged block), or a reference alone, is the
  // loops' working values that an exit inside them leaves (the code of exit
  // may be a bare OP_END): no result, the run yields the empty value.
  if (sp > entry + 1 || (sp == entry + 1 && stack[sp - 1].type == VT_REF))
    while (sp > entry) discard_top();
  if (sp == entry) {
    Value empty;
    ev_clear_value(&empty);
    if (sp < EV_STACK_SIZE) stack[sp++] = empty;
  }
  base = outer_base;
  current = previous;
}

#ifdef PGN_FUZZING
void ev_set_step_limit(int32_t steps) {
  step_limit = steps;
  steps_run = 0;
}
#endif

int16_t ev_eval(NodeId icon, const CompiledBlock* block, Value* out, int16_t allow_assign) {
  int16_t saved_error = ev_error_word;
  NodeId saved_icon = context_icon;
  int16_t saved_no_assign = no_assign;
  ev_error_word = 0;
  context_icon = icon;
  if (!allow_assign) ++no_assign;
  ev_clear_value(out);
  int32_t entry = sp;
  if (block) ev_run_block(icon, block);
  if (sp > entry) {
    *out = stack[--sp];
    ev_clear_value(&stack[sp]);
    if (out->type == VT_STRING && ev_get_storage(out) == STR_CONST) {
      std::string text = text_of(out);
      if (!ev_set_string(out, text.c_str()) && !ev_error_word) ev_error_word = EVERR_NO_MEMORY;
    }
  }
  int16_t error = ev_error_word;
  ev_error_word = saved_error;
  context_icon = saved_icon;
  no_assign = saved_no_assign;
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
