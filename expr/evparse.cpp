#include "expr/evparse.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "expr/evblock.h"
#include "expr/evscan.h"
#include "expr/sfunc.h"
#include "expr/sysvar.h"
#include "expr/var.h"
#include "ext/services.h"

namespace {

uint8_t calc_mode = 0;

constexpr int32_t kMaxBlock = 65535;
constexpr int16_t kSysFirst = 31000;
constexpr int16_t kSysLast = 31242;
// Nesting deeper than this is refused (error 10) before it exhausts the stack.
constexpr int kMaxNesting = 200;

struct Instr {
  uint16_t op;
  uint16_t operand;
};

struct Mark {
  size_t pos;
  size_t code;
  size_t constants;
};

// One compilation.
struct Parser {
  NodeId context;
  const uint8_t* start;
  const uint8_t* end;
  size_t pos = 0;  // the current token (after layout)
  std::vector<uint8_t> constants = std::vector<uint8_t>(6, 0);
  std::vector<Instr> code;
  int32_t next_target = -1;
  int32_t exit_chain = -1;
  bool in_loop = false;
  int32_t loop_values = 0;  // working values of the enclosing loops
  int16_t error = 0;
  size_t error_pos = 0;
  int nesting = 0;
  // Set when expression() has already parsed the first operand.
  bool have_primary = false;

  // Counts one level of nesting for the scope of a grammar rule.
  struct Nest {
    Parser* p;
    bool ok;
    explicit Nest(Parser* parser) : p(parser), ok(++parser->nesting <= kMaxNesting) {
      if (!ok) p->fail(10);
    }
    ~Nest() { --p->nesting; }
  };

  // --- Tokens ---
  EvTokenCursor at(size_t p) const {
    EvTokenCursor c;
    ev_tokens_init(&c, start, end);
    c.pos = start + p;
    ev_tokens_read(&c);
    return c;
  }
  static bool layout(uint8_t code) {
    return code == TOK_COMMENT || code == TOK_COMMENT_HIGH || code == TOK_COMMENT_FOREIGN;
  }
  void skip_layout() {
    for (;;) {
      EvTokenCursor c = at(pos);
      if (!layout(c.code) || c.length == 0) return;
      pos += c.length;
    }
  }
  uint8_t peek() {
    skip_layout();
    return at(pos).code;
  }
  EvTokenCursor token() {
    skip_layout();
    return at(pos);
  }
  void advance() {
    skip_layout();
    EvTokenCursor c = at(pos);
    if (c.code == TOK_END) return;
    pos += c.length;
  }
  bool accept(uint8_t token) {
    if (peek() != token) return false;
    advance();
    return true;
  }
  // A run of line ends counts as one.
  bool accept_newline() {
    if (peek() != TOK_NEWLINE) return false;
    while (peek() == TOK_NEWLINE) advance();
    return true;
  }
  Mark mark() {
    skip_layout();
    return {pos, code.size(), constants.size()};
  }
  void reset(const Mark& m) {
    pos = m.pos;
    code.resize(m.code);
    constants.resize(m.constants);
  }
  bool fail(int16_t e) {
    if (!error) {
      error = e;
      skip_layout();
      error_pos = pos;
    }
    return false;
  }
  bool fail_at(int16_t e, size_t p) {
    if (!error) {
      error = e;
      error_pos = p;
    }
    return false;
  }

  // --- Code ---
  bool emit(uint16_t op, uint16_t operand = 0) {
    if (code.size() >= 16383) return fail(1);
    code.push_back({op, operand});
    return true;
  }
  int32_t here() const { return static_cast<int32_t>(code.size()); }
  // A forward jump joins the chain; answers the new head.
  bool emit_jump(uint16_t op, int32_t* chain) {
    int32_t link = *chain;
    *chain = here();
    return emit(op, static_cast<uint16_t>(link));
  }
  void patch(int32_t chain) {
    while (chain >= 0) {
      int32_t next = static_cast<int16_t>(code[chain].operand);
      code[chain].operand = static_cast<uint16_t>(here());
      chain = next;
    }
  }
  // A constant's offset, or -1 (error 1) when it would pass the 16-bit range.
  int32_t constant(const void* data, size_t size) {
    size_t offset = constants.size();
    if (offset + size > kMaxBlock) {
      fail(1);
      return -1;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    constants.insert(constants.end(), p, p + size);
    return static_cast<int32_t>(offset);
  }
  bool emit_const(uint16_t op, const void* data, size_t size) {
    int32_t k = constant(data, size);
    return k >= 0 && emit(op, static_cast<uint16_t>(k));
  }
  bool emit_text(uint16_t op, const uint8_t* data, int32_t n) {
    std::string s(reinterpret_cast<const char*>(data), n);
    return emit_const(op, s.c_str(), s.size() + 1);
  }

  // --- Grammar ---
  bool starts_statement(uint8_t t) {
    return t == TOK_NAME || t == TOK_CALL || t == TOK_TEST || t == TOK_IF || t == TOK_REPEAT ||
           t == TOK_EXIT || t == TOK_NEXT;
  }
  bool starts_expression(uint8_t t) {
    switch (t) {
      case TOK_LPAREN:
      case TOK_INTEGER:
      case TOK_STRING:
      case TOK_STRING_HIGH:
      case TOK_STRING_FOREIGN:
      case TOK_REAL:
      case TOK_FALSE:
      case TOK_TRUE:
      case TOK_ON:
      case TOK_OFF:
      case TOK_SYMBOL:
      case TOK_NAME:
      case TOK_CALL:
      case TOK_TEST:
      case TOK_LBRACKET:
      case TOK_ADD:
      case TOK_SUB:
      case TOK_NOT:
        return true;
      default:
        return false;
    }
  }

  bool expression_only();
  bool script();
  bool statement_list(bool* empty);
  bool statement();
  bool if_statement();
  bool repeat_statement();
  bool expression();
  bool logical();
  bool comparison();
  bool binary_level(int level);
  bool factor();
  bool primary();
  bool target(bool value_form, bool* indexed, size_t* push_at = nullptr);
  bool call();
  bool test_call();
  bool list_literal();
  bool end_keyword(uint8_t second, int16_t missing_end, int16_t missing_second);

  bool assemble(CompiledBlock** out);
};

bool is_relop(uint8_t t) { return t >= TOK_EQ && t <= TOK_NE; }

// One expression that reaches the end of the buffer; an empty buffer is an
// empty block.
bool Parser::expression_only() {
  if (peek() == TOK_END) return emit(OP_END);
  if (!expression()) return false;
  if (peek() != TOK_END) return fail(5);
  return emit(OP_END);
}

// A statement list, an optional line end, the end of the buffer.
bool Parser::script() {
  bool empty = true;
  if (!statement_list(&empty)) return false;
  accept_newline();
  if (peek() != TOK_END) return fail(33);
  return emit(OP_END);
}

bool Parser::statement_list(bool* empty) {
  *empty = true;
  Mark before = mark();
  accept_newline();
  if (!starts_statement(peek())) {
    reset(before);
    return true;
  }
  for (;;) {
    if (!statement()) return false;
    *empty = false;
    Mark m = mark();
    if (!accept_newline()) return true;
    if (!starts_statement(peek())) {
      reset(m);
      return true;
    }
  }
}

bool Parser::end_keyword(uint8_t second, int16_t missing_end, int16_t missing_second) {
  if (!accept(TOK_ENDKW)) return fail(missing_end);
  if (!accept(second)) return fail(missing_second);
  return true;
}

bool Parser::statement() {
  Nest nest(this);
  if (!nest.ok) return false;
  switch (peek()) {
    case TOK_NAME: {
      bool indexed = false;
      if (!target(false, &indexed)) return false;
      if (!accept(TOK_ASSIGN)) return fail(13);
      if (!expression()) return false;
      return emit(indexed ? OP_INDEX_SET : OP_ASSIGN_REF) && emit(OP_DISCARD);
    }
    case TOK_CALL:
    case TOK_TEST:
      return primary() && emit(OP_DISCARD);
    case TOK_IF:
      return if_statement();
    case TOK_REPEAT:
      return repeat_statement();
    case TOK_EXIT: {
      size_t at = pos;
      advance();
      if (accept(TOK_REPEAT)) {
        if (!in_loop) return fail_at(41, at);
        return emit_jump(OP_JUMP, &exit_chain);
      }
      // The loops' working values go before the block ends: one discard per
      // value of each enclosing loop, then OP_END. The evaluator frees what
      // is left on its stack at the end anyway; the discards keep the stack
      // balanced as the code reads.
      for (int32_t i = 0; i < loop_values; ++i)
        if (!emit(OP_DISCARD)) return false;
      return emit(OP_END);
    }
    case TOK_NEXT: {
      size_t at = pos;
      advance();
      if (!accept(TOK_REPEAT)) return fail(5);
      if (!in_loop) return fail_at(41, at);
      return emit(OP_JUMP, static_cast<uint16_t>(next_target));
    }
    default:
      return fail(33);
  }
}

bool Parser::if_statement() {
  advance();  // if
  if (!expression()) return false;
  if (!accept(TOK_THEN)) return fail(35);
  int32_t false_chain = -1;
  if (!emit_jump(OP_JUMP_FALSE, &false_chain)) return false;
  if (accept_newline()) {
    bool empty;
    if (!statement_list(&empty)) return false;
    if (!empty && !accept_newline()) return fail(36);
    if (accept(TOK_ELSE)) {
      int32_t done = -1;
      if (!emit_jump(OP_JUMP, &done)) return false;
      patch(false_chain);
      if (accept_newline()) {
        if (!statement_list(&empty)) return false;
        if (!empty && !accept_newline()) return fail(36);
        if (!end_keyword(TOK_IF, 36, 34)) return false;
      } else if (!statement()) {
        return false;
      }
      patch(done);
      return true;
    }
    if (!end_keyword(TOK_IF, 36, 34)) return false;
    patch(false_chain);
    return true;
  }
  if (!statement()) return false;
  Mark m = mark();
  accept_newline();
  if (!accept(TOK_ELSE)) {
    reset(m);
    patch(false_chain);
    return true;
  }
  int32_t done = -1;
  if (!emit_jump(OP_JUMP, &done)) return false;
  patch(false_chain);
  if (accept_newline()) {
    bool empty;
    if (!statement_list(&empty)) return false;
    if (!empty && !accept_newline()) return fail(36);
    if (!end_keyword(TOK_IF, 36, 34)) return false;
  } else if (!statement()) {
    return false;
  }
  patch(done);
  return true;
}

bool Parser::repeat_statement() {
  advance();  // repeat
  int32_t saved_next = next_target;
  int32_t saved_exit = exit_chain;
  bool saved_in_loop = in_loop;
  int32_t saved_values = loop_values;
  exit_chain = -1;
  in_loop = true;
  int discards = 0;
  uint8_t kind = peek();
  if (kind == TOK_WHILE) {
    advance();
    next_target = here();
    if (!expression()) return false;
    if (!emit_jump(OP_JUMP_FALSE, &exit_chain)) return false;
    if (!accept_newline()) return fail(5);
  } else if (kind == TOK_WITH) {
    advance();
    if (peek() != TOK_NAME) return fail(40);
    bool indexed = false;
    if (!target(false, &indexed)) return false;
    int16_t targets = indexed ? 2 : 1;
    if (accept(TOK_IN)) {
      if (!emit(OP_PUSH_SMALL, 0)) return false;
      next_target = here();
      if (!emit(OP_PUSH_SMALL, 1) || !emit(OP_BINARY, TOK_ADD) ||
          !emit(OP_DUP, static_cast<uint16_t>(targets + 1)))
        return false;
      if (!starts_expression(peek())) return fail(40);
      if (!expression()) return false;
      if (!emit(indexed ? OP_LOOP_FETCH_INDEXED : OP_LOOP_FETCH)) return false;
      discards = targets + 1;
    } else if (accept(TOK_ASSIGN)) {
      if (!emit(OP_DUP, static_cast<uint16_t>(targets))) return false;
      if (!starts_expression(peek())) return fail(40);
      if (!expression()) return false;
      int32_t set = -1;
      if (!emit_jump(OP_JUMP, &set)) return false;
      bool down = accept(TOK_DOWN);
      if (!accept(TOK_TO)) return fail(40);
      next_target = here();
      if (!emit(OP_DUP, static_cast<uint16_t>(targets)) ||
          !emit(OP_DUP, static_cast<uint16_t>(-targets)))
        return false;
      if (indexed && !emit(OP_INDEX_GET)) return false;
      if (!emit(OP_PUSH_SMALL, 1) || !emit(OP_BINARY, down ? TOK_SUB : TOK_ADD)) return false;
      patch(set);
      if (!emit(indexed ? OP_INDEX_SET : OP_ASSIGN_REF)) return false;
      if (!starts_expression(peek())) return fail(40);
      if (!expression()) return false;
      if (!emit(OP_COMPARE, down ? TOK_GE : TOK_LE) || !emit(OP_REPLACE_UNDER)) return false;
      discards = targets;
    } else {
      return fail(40);
    }
    if (!emit_jump(OP_JUMP_FALSE, &exit_chain)) return false;
    if (!accept_newline()) return fail(37);
  } else {
    return fail(38);
  }
  loop_values += discards;
  bool empty;
  if (!statement_list(&empty)) return false;
  if (!empty && !accept_newline()) return fail(36);
  if (!end_keyword(TOK_REPEAT, 36, 39)) return false;
  if (!emit(OP_JUMP, static_cast<uint16_t>(next_target))) return false;
  patch(exit_chain);
  for (int i = 0; i < discards; ++i)
    if (!emit(OP_DISCARD)) return false;
  next_target = saved_next;
  exit_chain = saved_exit;
  in_loop = saved_in_loop;
  loop_values = saved_values;
  return true;
}

bool Parser::expression() {
  Nest nest(this);
  if (!nest.ok) return false;
  if (peek() == TOK_NAME) {
    // A name is parsed once, as the target of an assignment; without ":="
    // its reference becomes the value and the first operand of the rest.
    // Parsing it again would double the work at each level of nesting.
    bool indexed = false;
    size_t push_at = 0;
    if (!target(false, &indexed, &push_at)) return false;
    if (accept(TOK_ASSIGN)) {
      if (!expression()) return false;
      return emit(indexed ? OP_INDEX_SET : OP_ASSIGN_REF);
    }
    code[push_at].op = code[push_at].op == OP_PUSH_REF_AT ? OP_PUSH_VAR_AT : OP_PUSH_VAR;
    if (indexed && !emit(OP_INDEX_GET)) return false;
    have_primary = true;
  }
  return logical();
}

bool Parser::logical() {
  if (!comparison()) return false;
  for (;;) {
    uint8_t t = peek();
    if (t != TOK_AND && t != TOK_OR) return true;
    size_t op_pos = pos;
    advance();
    int32_t chain = -1;
    if (!emit_jump(t == TOK_AND ? OP_AND_JUMP : OP_OR_JUMP, &chain)) return false;
    if (!comparison()) {
      if (error == 19) {
        error = 0;
        return fail_at(14, op_pos);
      }
      return false;
    }
    patch(chain);
  }
}

bool Parser::comparison() {
  if (!binary_level(0)) return false;
  uint8_t t = peek();
  if (!is_relop(t)) return true;
  size_t op_pos = pos;
  advance();
  if (!binary_level(0)) {
    if (error == 19) {
      error = 0;
      return fail_at(14, op_pos);
    }
    return false;
  }
  if (!emit(OP_COMPARE, t)) return false;
  int32_t chain = -1;
  for (;;) {
    Mark m = mark();
    uint8_t link = peek();
    if (link != TOK_AND && link != TOK_OR) break;
    advance();
    uint8_t rel = peek();
    if (!is_relop(rel)) {
      reset(m);
      break;
    }
    size_t rel_pos = pos;
    advance();
    if (!emit_jump(link == TOK_AND ? OP_AND_JUMP : OP_OR_JUMP, &chain)) return false;
    if (!binary_level(0)) {
      if (error == 19) {
        error = 0;
        return fail_at(14, rel_pos);
      }
      return false;
    }
    if (!emit(OP_COMPARE, rel)) return false;
  }
  patch(chain);
  return emit(OP_REPLACE_UNDER);
}

// Levels 0 concatenation, 1 sum, 2 term, 3 power.
bool Parser::binary_level(int level) {
  if (level == 4) return factor();
  if (!binary_level(level + 1)) return false;
  for (;;) {
    uint8_t t = peek();
    bool ok = (level == 0 && t == TOK_CONCAT) || (level == 1 && (t == TOK_ADD || t == TOK_SUB)) ||
              (level == 2 && (t == TOK_MUL || t == TOK_DIV)) || (level == 3 && t == TOK_POWER);
    if (!ok) return true;
    size_t op_pos = pos;
    advance();
    if (!binary_level(level + 1)) {
      if (error == 19) {
        error = 0;
        return fail_at(14, op_pos);
      }
      return false;
    }
    if (!emit(OP_BINARY, t)) return false;
  }
}

bool Parser::factor() {
  if (have_primary) {
    have_primary = false;
    return true;
  }
  Nest nest(this);
  if (!nest.ok) return false;
  uint8_t t = peek();
  if (t == TOK_ADD || t == TOK_SUB || t == TOK_NOT) {
    advance();
    return primary() && emit(OP_UNARY, t);
  }
  return primary();
}

bool Parser::primary() {
  EvTokenCursor c = token();
  switch (c.code) {
    case TOK_LPAREN:
      advance();
      if (!expression()) return false;
      if (!accept(TOK_RPAREN)) return fail(8);
      return true;
    case TOK_INTEGER: {
      std::string digits(reinterpret_cast<const char*>(c.data), c.data_length);
      advance();
      int32_t v = static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
      if (v >= -32768 && v <= 32767) return emit(OP_PUSH_SMALL, static_cast<uint16_t>(v));
      uint8_t k[4];
      le32_put(k, static_cast<uint32_t>(v));
      return emit_const(OP_PUSH_INT, k, 4);
    }
    case TOK_REAL: {
      std::string digits(reinterpret_cast<const char*>(c.data), c.data_length);
      advance();
      double d = std::strtod(digits.c_str(), nullptr);
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      uint8_t k[8];
      for (int i = 0; i < 8; ++i) k[i] = static_cast<uint8_t>(bits >> (8 * i));
      return emit_const(OP_PUSH_REAL, k, 8);
    }
    case TOK_STRING:
    case TOK_STRING_HIGH:
    case TOK_STRING_FOREIGN: {
      uint16_t op = c.code == TOK_STRING        ? OP_PUSH_STRING
                    : c.code == TOK_STRING_HIGH ? OP_PUSH_STRING_HIGH
                                                : OP_PUSH_HOOKED;
      advance();
      return emit_text(op, c.data, c.data_length);
    }
    case TOK_FALSE:
    case TOK_OFF:
      advance();
      return emit(OP_PUSH_SMALL, 0);
    case TOK_TRUE:
    case TOK_ON:
      advance();
      return emit(OP_PUSH_SMALL, 1);
    case TOK_SYMBOL:
      advance();
      return emit_text(OP_PUSH_SYMBOL, c.data, c.data_length);
    case TOK_NAME: {
      bool indexed;
      return target(true, &indexed);
    }
    case TOK_CALL:
      return call();
    case TOK_TEST:
      return test_call();
    case TOK_LBRACKET:
      return list_literal();
    default:
      return fail(19);
  }
}

bool Parser::target(bool value_form, bool* indexed, size_t* push_at) {
  *indexed = false;
  EvTokenCursor c = token();
  if (c.code != TOK_NAME) return fail(19);
  VariableRef ref;
  var_ref_read(c.data, &ref);
  uint8_t k[6];
  var_ref_write(k, ref);
  advance();
  if (ref.dynamic && !factor()) return false;
  if (push_at) *push_at = code.size();
  if (ref.dynamic) {
    if (!emit_const(value_form ? OP_PUSH_VAR_AT : OP_PUSH_REF_AT, k, 6)) return false;
  } else if (!emit_const(value_form ? OP_PUSH_VAR : OP_PUSH_REF, k, 6)) {
    return false;
  }
  while (peek() == TOK_LBRACKET) {
    advance();
    do {
      if (!expression()) return false;
      if (!emit(OP_INDEX_GET)) return false;
      *indexed = true;
    } while (accept(TOK_COMMA));
    if (!accept(TOK_RBRACKET)) return fail(46);
  }
  if (*indexed && !value_form) code.pop_back();
  return true;
}

bool Parser::call() {
  EvTokenCursor c = token();
  int16_t id = static_cast<int16_t>(le16_get(c.data));
  size_t call_pos = pos;
  advance();
  if (!accept(TOK_LPAREN)) return fail(9);
  bool system = id >= kSysFirst && id <= kSysLast;
  int32_t required;
  int32_t maximum = 32767;
  if (system) {
    if (ev_sfunc_calc_only(id) == 1 && !(calc_mode & 1)) return fail_at(30, call_pos);
    required = ev_sfunc_min_args(id);
    maximum = ev_sfunc_max_args(id);
  } else {
    int16_t req = 0;
    if (ucode_min_args(context, id, &req) != 0) return fail_at(42, call_pos);
    required = req;
  }
  int32_t count = 0;
  for (;;) {
    if (count > 0) {
      if (!accept(TOK_COMMA)) break;
    }
    uint8_t type = system ? ev_sfunc_arg_type(id, static_cast<int16_t>(count))
                          : ucode_arg_type(context, id, static_cast<int16_t>(count));
    uint8_t t = peek();
    if (type == 3) {
      if (t != TOK_NAME) {
        // A system function's reference argument that is given but is not
        // a name is refused; otherwise the list ends there.
        if (system && (t == TOK_COMMA || starts_expression(t))) {
          int16_t e = ev_sfunc_check_arg(id, static_cast<int16_t>(count), 0);
          if (e) return fail(e);
        }
        if (count < required) return fail(16);
        break;
      }
      EvTokenCursor n = token();
      advance();
      if (!emit_const(OP_PUSH_REF, n.data, 6)) return false;
    } else if (t == TOK_COMMA) {
      // An empty argument (a separator first or two in a row) is 0; a
      // separator before ")" ends the list.
      if (!emit(OP_PUSH_SMALL, 0)) return false;
    } else if (!starts_expression(t)) {
      break;
    } else if (!expression()) {
      return false;
    }
    ++count;
  }
  if (!accept(TOK_RPAREN)) return fail(8);
  bool waived = !system && ucode_library_spec(ucode_function_library(context, id)) != nullptr;
  if (!waived) {
    if (count < required) return fail_at(29, call_pos);
    if (count > maximum) return fail_at(15, call_pos);
  }
  uint8_t k[4];
  le16_put(k, static_cast<uint16_t>(count));
  le16_put(k + 2, static_cast<uint16_t>(id));
  return emit_const(OP_CALL, k, 4);
}

bool Parser::test_call() {
  advance();  // Test
  if (!accept(TOK_LPAREN)) return fail(9);
  if (!expression()) return false;
  int32_t otherwise = -1;
  if (!emit_jump(OP_JUMP_FALSE, &otherwise)) return false;
  if (!accept(TOK_COMMA)) return fail(7);
  if (!expression()) return false;
  int32_t done = -1;
  if (!emit_jump(OP_JUMP, &done)) return false;
  patch(otherwise);
  if (accept(TOK_COMMA)) {
    if (!expression()) return false;
  } else if (!emit(OP_PUSH_SMALL, 0)) {
    return false;
  }
  patch(done);
  if (!accept(TOK_RPAREN)) return fail(8);
  return true;
}

bool Parser::list_literal() {
  advance();  // [
  if (accept(TOK_RBRACKET)) return emit(OP_NEW_LIST);
  if (peek() == TOK_COLON) {
    advance();
    if (!accept(TOK_RBRACKET)) return fail(45);
    return emit(OP_NEW_PROPLIST);
  }
  size_t head = code.size();
  if (!emit(OP_NEW_LIST)) return false;
  bool props = false;
  for (int i = 0;; ++i) {
    if (!starts_expression(peek())) return fail(44);
    if (!expression()) return false;
    if (i == 0 && peek() == TOK_COLON) {
      props = true;
      code[head].op = OP_NEW_PROPLIST;
    }
    if (props) {
      if (!accept(TOK_COLON)) return fail(44);
      if (!expression()) return false;
      if (!emit(OP_LIST_ADD_PROP)) return false;
    } else {
      if (peek() == TOK_COLON) return fail(44);
      if (!emit(OP_LIST_APPEND)) return false;
    }
    if (!accept(TOK_COMMA)) break;
  }
  if (!accept(TOK_RBRACKET)) return fail(45);
  return true;
}

bool Parser::assemble(CompiledBlock** out) {
  while (constants.size() % 4) constants.push_back(0);
  size_t code_start = constants.size();
  size_t token_start = code_start + code.size() * 4;
  size_t tokens = static_cast<size_t>(end - start);
  size_t total = token_start + tokens;
  if (total > kMaxBlock) return fail(1);
  MemBlockRef b = mem_alloc(static_cast<int32_t>(total), MEM_MOVABLE | MEM_ZEROINIT);
  if (!b) return fail(11);
  std::memcpy(b, constants.data(), code_start);
  for (size_t i = 0; i < code.size(); ++i) {
    le16_put(b + code_start + i * 4, code[i].op);
    le16_put(b + code_start + i * 4 + 2, code[i].operand);
  }
  std::memcpy(b + token_start, start, tokens);
  le16_put(b, static_cast<uint16_t>(total));
  le16_put(b + 2, static_cast<uint16_t>(code_start / 4));
  le16_put(b + 4, static_cast<uint16_t>(token_start));
  *out = reinterpret_cast<CompiledBlock*>(b);
  return true;
}

}  // namespace

uint8_t evparse_set_calc_mode(uint8_t mode) {
  uint8_t old = calc_mode;
  calc_mode = mode;
  return old;
}

namespace {

int16_t parse(NodeId context, const std::string& tokens, bool (Parser::*form)(),
              CompiledBlock** out, int32_t* error_token) {
  *out = nullptr;
  Parser p;
  p.context = context;
  p.start = reinterpret_cast<const uint8_t*>(tokens.data());
  p.end = p.start + tokens.size();
  bool ok = false;
  try {
    ok = (p.*form)() && p.assemble(out);
  } catch (const std::bad_alloc&) {
    p.fail(11);
  }
  if (!ok) {
    if (!p.error) p.fail(5);
    if (error_token) *error_token = static_cast<int32_t>(p.error_pos);
    return p.error;
  }
  return 0;
}

}  // namespace

int16_t evparse_expression_only(NodeId context, const std::string& tokens, CompiledBlock** out,
                                int32_t* error_token) {
  return parse(context, tokens, &Parser::expression_only, out, error_token);
}

int16_t evparse_script(NodeId context, const std::string& tokens, CompiledBlock** out,
                       int32_t* error_token) {
  return parse(context, tokens, &Parser::script, out, error_token);
}

int16_t evparse_program(NodeId context, const std::string& tokens, bool expression_only,
                        CompiledBlock** out, int32_t* error_token) {
  return expression_only ? evparse_expression_only(context, tokens, out, error_token)
                         : evparse_script(context, tokens, out, error_token);
}
