#include "expr/evblock.h"

#include <cstring>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/text/strl.h"
#include "core/world/cm.h"
#include "core/world/nd.h"
#include "expr/evscan.h"
#include "expr/intl.h"
#include "expr/sfunc.h"
#include "expr/sysvar.h"
#include "ext/services.h"

namespace {

const uint8_t* bytes(const CompiledBlock* block) { return reinterpret_cast<const uint8_t*>(block); }

int32_t code_begin_offset(const uint8_t* b) { return le16_get(b + 2) * 4; }
int32_t code_end_offset(const uint8_t* b) {
  uint16_t tokens = le16_get(b + 4);
  return tokens ? tokens : le16_get(b);
}

// The constant's size at offset in [6, limit), or -1 when it does not fit.
int32_t constant_size(uint16_t opcode, const uint8_t* b, int32_t offset, int32_t limit) {
  int32_t size = 0;
  switch (opcode) {
    case OP_PUSH_REAL:
      size = 8;
      break;
    case OP_PUSH_INT:
    case OP_CALL:
      size = 4;
      break;
    case OP_PUSH_VAR:
    case OP_PUSH_REF:
    case OP_ASSIGN:
    case OP_PUSH_VAR_AT:
    case OP_PUSH_REF_AT:
      size = 6;
      break;
    case OP_PUSH_STRING:
    case OP_PUSH_STRING_HIGH:
    case OP_PUSH_HOOKED:
    case OP_PUSH_SYMBOL: {
      if (offset < 6 || offset >= limit) return -1;
      const void* nul = std::memchr(b + offset, 0, limit - offset);
      if (!nul) return -1;
      return static_cast<int32_t>(static_cast<const uint8_t*>(nul) - (b + offset)) + 1;
    }
    default:
      return 0;
  }
  if (offset < 6 || offset + size > limit) return -1;
  return size;
}

// How a constant changes with the byte order: 0 not at all (texts).
int32_t swap_kind(uint16_t opcode) {
  switch (opcode) {
    case OP_PUSH_REAL:
      return 1;
    case OP_PUSH_INT:
      return 2;
    case OP_CALL:
      return 3;
    case OP_PUSH_VAR:
    case OP_PUSH_REF:
    case OP_ASSIGN:
    case OP_PUSH_VAR_AT:
    case OP_PUSH_REF_AT:
      return 4;
    default:
      return 0;
  }
}

bool is_jump(uint16_t opcode) { return opcode >= OP_AND_JUMP && opcode <= OP_JUMP; }

// The token stream from start to end is whole: 1.
bool tokens_whole(const uint8_t* start, const uint8_t* end) {
  EvTokenCursor c;
  ev_tokens_init(&c, start, end);
  while (c.pos < c.end) {
    if (!ev_tokens_read(&c)) return false;
    if (c.code == TOK_END) return true;
    c.pos += c.length;
  }
  return true;
}

void swap16(uint8_t* p) { std::swap(p[0], p[1]); }

// Texts stay as they are; numbers and references change with the byte order.
void swap_constant(uint16_t op, uint8_t* k, int32_t n) {
  switch (swap_kind(op)) {
    case 1:
      for (int i = 0; i < 4; ++i) std::swap(k[i], k[7 - i]);
      break;
    case 2:
      std::swap(k[0], k[3]);
      std::swap(k[1], k[2]);
      break;
    case 3:
    case 4:
      for (int i = 0; i < n; i += 2) swap16(k + i);
      break;
    default:
      break;
  }
}

// Swaps the block in place: the header and code words first when coming
// to native order, so that opcodes can be read, last when leaving it.
int16_t swap_in_place(uint8_t* b, int32_t size, int16_t to_native) {
  if (size < 10) return ERR_FILE_DAMAGED;
  if (to_native) {
    for (int i = 0; i < 6; i += 2) swap16(b + i);
  }
  int32_t total = le16_get(b);
  int32_t code = code_begin_offset(b);
  int32_t code_end = code_end_offset(b);
  if (total > size || code < 8 || code_end > total || code_end < code || (code_end - code) % 4)
    return ERR_FILE_DAMAGED;
  if (to_native)
    for (int32_t at = code; at < code_end; at += 2) swap16(b + at);
  std::vector<uint8_t> seen(code, 0);
  for (int32_t at = code; at < code_end; at += 4) {
    uint16_t op = le16_get(b + at);
    uint16_t operand = le16_get(b + at + 2);
    // An exit ends the run with OP_END inside the code: the rest is still code.
    if (!ev_opcode_has_constant(op)) continue;
    int32_t n = constant_size(op, b, operand, code);
    if (n < 0) return ERR_FILE_DAMAGED;
    // A constant named twice is swapped once.
    if (seen[operand]) continue;
    seen[operand] = 1;
    swap_constant(op, b + operand, n);
  }
  if (code_end < total) {
    EvTokenCursor c;
    ev_tokens_init(&c, b + code_end, b + total);
    while (ev_tokens_read(&c) && c.code != TOK_END) {
      uint8_t* d = b + (c.data ? c.data - b : 0);
      if (c.code == TOK_NAME || c.code == TOK_CALL)
        for (int i = 0; i < c.data_length; i += 2) swap16(d + i);
      c.pos += c.length;
    }
  }
  if (!to_native) {
    for (int32_t at = code; at < code_end; at += 2) swap16(b + at);
    for (int i = 0; i < 6; i += 2) swap16(b + i);
  }
  return 0;
}

// Compares a title with the reserved ones, case-blind.
bool title_reserved(const char* title) {
  static const char* const kReserved[] = {"Untitled", "Calcs from Map", "DeletedIcon",
                                          "DeletedFunction", "DeletedVariable"};
  for (const char* r : kReserved)
    if (strl_icmp_ascii(r, title) == 0) return true;
  return false;
}

int16_t world_of(NodeId context) { return static_cast<int16_t>(context >> 16); }

std::string load(int16_t id) {
  char buffer[512];
  strl_load_string(buffer, sizeof buffer, 0, id);
  return buffer;
}

std::string quote_string(const uint8_t* data, int32_t n) {
  std::string out = "\"";
  const char* text = reinterpret_cast<const char*>(data);
  for (int32_t i = 0; i < n; ++i) {
    char c = text[i];
    // A double-byte character is written whole (its trail byte may look
    // like a backslash); a full-width double quote gets a backslash too.
    if (i + 1 < n && !strl_is_single_byte(text + i)) {
      if (strl_char_to_narrow(text + i, STRL_SYMBOLS) == '"') out.push_back('\\');
      out.append(text + i, 2);
      ++i;
      continue;
    }
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
  out += "\"";
  return out;
}

}  // namespace

const uint8_t* ev_code_start(const CompiledBlock* block) {
  return bytes(block) + code_begin_offset(bytes(block));
}
const uint8_t* ev_code_end(const CompiledBlock* block) {
  return bytes(block) + code_end_offset(bytes(block));
}
const uint8_t* ev_token_stream(const CompiledBlock* block) {
  uint16_t at = le16_get(bytes(block) + 4);
  return at ? bytes(block) + at : nullptr;
}
const uint8_t* ev_token_end(const CompiledBlock* block) {
  return bytes(block) + le16_get(bytes(block));
}
uint16_t ev_opcode_at(const CompiledBlock* block, int32_t instruction) {
  return le16_get(ev_code_start(block) + instruction * 4);
}
uint16_t ev_operand_at(const CompiledBlock* block, int32_t instruction) {
  return le16_get(ev_code_start(block) + instruction * 4 + 2);
}

int16_t ev_opcode_has_constant(uint16_t opcode) {
  switch (opcode) {
    case OP_PUSH_REAL:
    case OP_PUSH_STRING:
    case OP_PUSH_INT:
    case OP_PUSH_VAR:
    case OP_PUSH_REF:
    case OP_ASSIGN:
    case OP_CALL:
    case OP_PUSH_VAR_AT:
    case OP_PUSH_STRING_HIGH:
    case OP_PUSH_HOOKED:
    case OP_PUSH_SYMBOL:
    case OP_PUSH_REF_AT:
      return 1;
    default:
      return 0;
  }
}

static void fill_instr(const CompiledBlock* block, EvInstr* io) {
  const uint8_t* p = ev_code_start(block) + io->index * 4;
  io->opcode = le16_get(p);
  io->operand = le16_get(p + 2);
  io->constant = nullptr;
  io->constant_size = 0;
  if (ev_opcode_has_constant(io->opcode)) {
    int32_t n =
        constant_size(io->opcode, bytes(block), io->operand, code_begin_offset(bytes(block)));
    if (n > 0) {
      io->constant = bytes(block) + io->operand;
      io->constant_size = n;
    }
  }
}

int16_t ev_instr_begin(const CompiledBlock* block, EvInstr* out) {
  out->index = 0;
  if (ev_code_end(block) - ev_code_start(block) < 4) return 0;
  fill_instr(block, out);
  return 1;
}

int16_t ev_instr_next(const CompiledBlock* block, EvInstr* io) {
  int32_t count = static_cast<int32_t>(ev_code_end(block) - ev_code_start(block)) / 4;
  if (io->index + 1 >= count) return 0;
  ++io->index;
  fill_instr(block, io);
  return 1;
}

void ev_tokens_init(EvTokenCursor* cursor, const uint8_t* start, const uint8_t* end) {
  cursor->start = start;
  cursor->end = end;
  cursor->pos = start;
  cursor->code = TOK_END;
  cursor->data = nullptr;
  cursor->data_length = 0;
  cursor->length = 0;
}

int16_t ev_tokens_begin(const CompiledBlock* block, EvTokenCursor* cursor) {
  const uint8_t* s = ev_token_stream(block);
  ev_tokens_init(cursor, s ? s : ev_token_end(block), ev_token_end(block));
  return ev_tokens_read(cursor);
}

int16_t ev_tokens_read(EvTokenCursor* c) {
  c->data = nullptr;
  c->data_length = 0;
  c->length = 0;
  if (c->pos >= c->end) {
    c->code = TOK_END;
    return 0;
  }
  c->code = *c->pos;
  int32_t room = static_cast<int32_t>(c->end - c->pos);
  if (ev_token_has_text(c->code)) {
    const void* close = std::memchr(c->pos + 1, c->code, room - 1);
    if (!close) return 0;
    c->data = c->pos + 1;
    c->data_length = static_cast<int32_t>(static_cast<const uint8_t*>(close) - c->data);
    c->length = c->data_length + 2;
    return 1;
  }
  int16_t fixed = ev_token_fixed_size(c->code);
  if (fixed) {
    if (room < fixed + 2 || c->pos[fixed + 1] != c->code) return 0;
    c->data = c->pos + 1;
    c->data_length = fixed;
    c->length = fixed + 2;
    return 1;
  }
  if (c->code > TOK_IN || c->code == 32) return 0;
  c->length = 1;
  return 1;
}

int16_t ev_tokens_next(EvTokenCursor* cursor) {
  if (cursor->length == 0 || cursor->code == TOK_END) return 0;
  cursor->pos += cursor->length;
  return ev_tokens_read(cursor);
}

void ev_tokens_seek(EvTokenCursor* cursor, int32_t offset) {
  cursor->pos = cursor->start + offset;
  if (cursor->pos > cursor->end) cursor->pos = cursor->end;
  ev_tokens_read(cursor);
}

int16_t ev_block_check(const void* block, int32_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(block);
  if (!b || size < 10) return ERR_FILE_DAMAGED;
  int32_t total = le16_get(b);
  int32_t code = code_begin_offset(b);
  int32_t tokens = le16_get(b + 4);
  if (total > size || total < 10 || code < 8 || code >= total) return ERR_FILE_DAMAGED;
  if (tokens && (tokens < code + 4 || tokens > total)) return ERR_FILE_DAMAGED;
  int32_t code_end = tokens ? tokens : total;
  if ((code_end - code) % 4) return ERR_FILE_DAMAGED;
  int32_t count = (code_end - code) / 4;
  std::vector<int32_t> owner(code, 0);
  // The code ends with OP_END; an exit puts more of them inside it, and jumps
  // lead past those, so every instruction is checked.
  int32_t last = count - 1;
  if (count < 1 || le16_get(b + code + last * 4) != OP_END) return ERR_FILE_DAMAGED;
  for (int32_t i = 0; i < last; ++i) {
    uint16_t op = le16_get(b + code + i * 4);
    uint16_t operand = le16_get(b + code + i * 4 + 2);
    if (op > OP_LAST || (op >= 4 && op <= 6)) return ERR_FILE_DAMAGED;
    if (ev_opcode_has_constant(op)) {
      int32_t n = constant_size(op, b, operand, code);
      if (n < 0) return ERR_FILE_DAMAGED;
      // Constants that change with the byte order may be shared but must not
      // overlap another, so that a swap there and back gives the same bytes
      // and leaves every text ended.
      // Texts may share bytes with texts only.
      int32_t kind = swap_kind(op);
      int32_t mark = kind ? (operand << 3) | kind : -1;
      for (int32_t at = operand; at < operand + n; ++at) {
        if (owner[at] && owner[at] != mark) return ERR_FILE_DAMAGED;
        owner[at] = mark;
      }
    }
    if (is_jump(op) && operand > last) return ERR_FILE_DAMAGED;
  }
  if (tokens && !tokens_whole(b + tokens, b + total)) return ERR_FILE_DAMAGED;
  return 0;
}

int16_t ev_swap_block(void* block, int32_t size, int16_t to_native) {
  uint8_t* b = static_cast<uint8_t*>(block);
  if (!b || size < 10) return ERR_FILE_DAMAGED;
  if (!to_native && ev_block_check(b, size)) return ERR_FILE_DAMAGED;
  std::vector<uint8_t> copy(b, b + size);
  if (swap_in_place(copy.data(), size, to_native)) return ERR_FILE_DAMAGED;
  if (to_native && ev_block_check(copy.data(), size)) return ERR_FILE_DAMAGED;
  std::memcpy(b, copy.data(), size);
  return 0;
}

int16_t ev_block_walk(CompiledBlock* block, EvBlockWalkProc callback, void* context,
                      int16_t* changed) {
  if (changed) *changed = 0;
  bool any = false;
  EvInstr in;
  uint8_t* b = reinterpret_cast<uint8_t*>(block);
  for (int16_t more = ev_instr_begin(block, &in); more; more = ev_instr_next(block, &in)) {
    if (!in.constant) continue;
    int16_t kind;
    int32_t n;
    const uint8_t* data = in.constant;
    if (in.opcode == OP_PUSH_VAR || in.opcode == OP_PUSH_REF || in.opcode == OP_ASSIGN ||
        in.opcode == OP_PUSH_VAR_AT || in.opcode == OP_PUSH_REF_AT) {
      kind = 0;
      n = 6;
    } else if (in.opcode == OP_CALL) {
      kind = 1;
      n = 2;
      data += 2;
    } else {
      continue;
    }
    uint8_t work[6];
    std::memcpy(work, data, n);
    int16_t go = callback(work, kind, context);
    if (std::memcmp(work, data, n) != 0) {
      std::memcpy(b + (data - b), work, n);
      any = true;
    }
    if (!go) {
      if (changed) *changed = any;
      return 0;
    }
  }
  if (any) {
    EvTokenCursor c;
    for (int16_t more = ev_tokens_begin(block, &c); more && c.code != TOK_END;
         more = ev_tokens_next(&c)) {
      if (c.code != TOK_NAME && c.code != TOK_CALL) continue;
      uint8_t work[6];
      std::memcpy(work, c.data, c.data_length);
      callback(work, c.code == TOK_NAME ? 0 : 1, context);
      std::memcpy(b + (c.data - b), work, c.data_length);
    }
  }
  if (changed) *changed = any;
  return 1;
}

// --- Names -------------------------------------------------------------------

int16_t ev_var_assignable(uint16_t id) {
  int16_t kind = var_id_kind(id);
  if (kind == 1 || kind == 3) return 1;
  if (kind == 2) return sysvar_is_assignable(static_cast<int16_t>(id)) ? 1 : 0;
  return 0;
}

int16_t ev_resolve_icon_title(NodeId context, const char* title, uint16_t* icon) {
  *icon = 0;
  if (!title || !*title || title_reserved(title)) return 28;
  int16_t unique = 0;
  NodeId found = nd_find_by_title(world_of(context), title, 0, &unique);
  if (!found) return 23;
  if (!unique) return 26;
  *icon = static_cast<uint16_t>(nd_id_node(found));
  return 0;
}

namespace {

// Node 2 of a world heads the icons of a library.
bool in_library(NodeId context) {
  if (!nd_is_valid(context)) return false;
  int16_t world = world_of(context);
  return nd_is_inside(world, nd_id_node(context), nd_make_id(world, 2)) != 0;
}

}  // namespace

int16_t ev_resolve_name(NodeId context, const char* name, const char* title, uint16_t icon,
                        VariableRef* out) {
  *out = VariableRef{};
  bool icon_part = title != nullptr || icon != 0;
  bool dynamic = title != nullptr && *title == '\0';
  if (strl_char_count(name) > 40) return 27;
  int16_t world = world_of(context);
  bool library = in_library(context);
  // Variables of the user-records store come first while the piece runs,
  // outside libraries.
  if (*name && !library && !exkernel_paused) {
    int16_t record = exvar_find_record_var(name);
    if (record) {
      if (icon_part) return 25;
      out->id = static_cast<uint16_t>(record);
      return 0;
    }
  }
  int16_t id = *name ? var_find(world, name) : VAR_ID_UNNAMED;
  if (id == 0) return icon_part ? 25 : 22;
  int16_t kind = var_id_kind(id);
  if (kind == 1) {
    if (icon_part) return 25;
    out->id = static_cast<uint16_t>(id);
    return 0;
  }
  if (kind != 2) return 5;
  if (sysvar_category(id) == SYSVAR_CAT_UNAVAILABLE) return 31;
  if (icon_part && !dynamic && library) return 32;
  out->id = static_cast<uint16_t>(id);
  if (!icon_part) return 0;
  if (!sysvar_takes_icon(id)) return 24;
  if (icon) {
    out->icon = icon;
    return 0;
  }
  if (dynamic) {
    out->dynamic = 1;
    return 0;
  }
  return ev_resolve_icon_title(context, title, &out->icon);
}

// --- Printing ------------------------------------------------------------------

std::string ev_scana_token_text(NodeId context, const EvTokenCursor* t) {
  static const char* const kFixed[] = {
      "",     "(",    ")",    "*",  "/",    "+",   "-",  "=",    ">",     "<",    "<=",     ">=",
      "<>",   "&",    "|",    "~",  ":=",   "",    "",   "",     "FALSE", "TRUE", "!",      "",
      "",     "",     "!",    "!",  "",     "",    "",   "",     "!",     "",     "",       "^",
      "Test", "**",   "",     ":",  "ON",   "OFF", "if", "then", "else",  "end",  "repeat", "while",
      "exit", "next", "with", "to", "down", "[",   "]",  "in"};
  const uint8_t* d = t->data;
  int32_t n = t->data_length;
  switch (t->code) {
    case TOK_END:
      return "";
    case TOK_STRING:
    case TOK_STRING_HIGH:
      return quote_string(d, n);
    case TOK_STRING_FOREIGN: {
      std::string s = quote_string(d, n);
      if (cm_global && cm_opt_strings(cm_global))
        cm_translate(s.data(), CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global);
      return s;
    }
    case TOK_REAL: {
      std::string s(reinterpret_cast<const char*>(d), n);
      for (char& c : s)
        if (c == '.') c = intl_decimal_char;
      return s;
    }
    case TOK_INTEGER:
      return std::string(reinterpret_cast<const char*>(d), n);
    case TOK_SYMBOL:
      return std::string(1, '#').append(reinterpret_cast<const char*>(d), n);
    case TOK_NAME: {
      VariableRef ref;
      var_ref_read(d, &ref);
      char buffer[512];
      int16_t world = world_of(context);
      var_display_name(world, static_cast<int16_t>(ref.id), ref.dynamic ? 0 : world, ref.icon,
                       buffer, sizeof buffer);
      std::string s = buffer;
      // "@" alone after no name would scan as a stray "@": the hidden
      // variable's dynamic form is written with an empty title.
      if (ref.dynamic) s += s.empty() ? "@\"\"" : "@";
      return s;
    }
    case TOK_COMMENT:
    case TOK_COMMENT_HIGH:
    case TOK_COMMENT_FOREIGN: {
      std::string s;
      if (n > 0 && d[0] == ';')
        s = std::string("--").append(reinterpret_cast<const char*>(d + 1), n - 1);
      else if (n == 1 && d[0] == EV_CONTINUATION)
        return std::string("\xAC\r\n");
      else
        s.assign(reinterpret_cast<const char*>(d), n);
      if (t->code == TOK_COMMENT_FOREIGN && cm_global && cm_opt_comments(cm_global))
        cm_translate(s.data(), CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global);
      return s;
    }
    case TOK_CALL: {
      int16_t id = static_cast<int16_t>(le16_get(d));
      char buffer[64] = {};
      if (ev_sfunc_name(id, buffer) == 0) return buffer;
      if (ucode_function_name(context, id, buffer) == 0) return buffer;
      return load(EV_STR_DELETED_FUNCTION);
    }
    case TOK_COMMA:
      return std::string(1, intl_list_char);
    case TOK_NEWLINE:
      return "\r\n";
    default:
      if (t->code <= TOK_IN) return kFixed[t->code];
      return "!";
  }
}

std::string ev_scana_tokens_text(NodeId context, const uint8_t* start, const uint8_t* end) {
  std::string out;
  EvTokenCursor c;
  ev_tokens_init(&c, start, end);
  while (ev_tokens_read(&c) && c.code != TOK_END) {
    out += ev_scana_token_text(context, &c);
    c.pos += c.length;
  }
  return out;
}

MemBlockRef ev_scana_block_text(NodeId context, const CompiledBlock* block) {
  const uint8_t* s = ev_token_stream(block);
  std::string text = s ? ev_scana_tokens_text(context, s, ev_token_end(block)) : std::string();
  return strl_dup(text.c_str());
}

void ev_scana_error_span(NodeId context, const char* source, const std::string& tokens,
                         int32_t* offset, int32_t* length) {
  int32_t target = *offset;
  const uint8_t* start = reinterpret_cast<const uint8_t*>(tokens.data());
  EvTokenCursor c;
  ev_tokens_init(&c, start, start + tokens.size());
  int32_t at = 0;
  int32_t source_length = static_cast<int32_t>(std::strlen(source));
  while (ev_tokens_read(&c) && c.code != TOK_END) {
    int32_t n;
    const char* p = source + at;
    // A token stream that runs past its source measures nothing more.
    if (!*p) {
      n = 0;
    } else if (c.code == TOK_NEWLINE) {
      n = 0;
      while (p[n] && p[n] != '\r') ++n;
      if (p[n] == '\r') ++n;
      if (p[n] == '\n') ++n;
    } else if (c.code == TOK_ASSIGN) {
      n = (p[0] == ':') ? 2 : 1;
    } else if (c.code == TOK_STRING || c.code == TOK_STRING_HIGH) {
      n = 1;
      while (p[n] && p[n] != '"' && p[n] != '\r') {
        // As the scanner reads it: no line end or quote is a trail byte.
        char trail = p[n + 1];
        if (trail && trail != '"' && trail != '\r' && trail != '\n' && !strl_is_single_byte(p + n))
          n += 2;
        else
          n += (p[n] == '\\' && p[n + 1]) ? 2 : 1;
      }
      if (p[n] == '"') ++n;
    } else if (c.code == TOK_COMMENT && c.data_length == 1 && c.data[0] == EV_CONTINUATION) {
      n = 1;
      while (p[n] && p[n] != '\r') ++n;
      if (p[n] == '\r') ++n;
      if (p[n] == '\n') ++n;
    } else {
      n = static_cast<int32_t>(ev_scana_token_text(context, &c).size());
    }
    if (c.pos - start >= target) {
      *offset = at;
      *length = n;
      return;
    }
    at += n;
    if (at > source_length) at = source_length;
    c.pos += c.length;
  }
  *offset = 0;
  *length = source_length;
}

int16_t ev_scana_is_plain_string(const CompiledBlock* block) {
  EvTokenCursor c;
  int strings = 0;
  for (int16_t more = ev_tokens_begin(block, &c); more && c.code != TOK_END;
       more = ev_tokens_next(&c)) {
    if (c.code == TOK_COMMENT || c.code == TOK_COMMENT_HIGH || c.code == TOK_COMMENT_FOREIGN ||
        c.code == TOK_NEWLINE)
      continue;
    if (c.code == TOK_STRING || c.code == TOK_STRING_HIGH || c.code == TOK_STRING_FOREIGN) {
      ++strings;
      continue;
    }
    return 0;
  }
  return strings == 1 ? 1 : 0;
}

int16_t ev_scana_attr_is_expression(NodeId icon, uint16_t attribute) {
  int16_t world = world_of(icon);
  int16_t node = nd_id_node(icon);
  uint16_t length = 0;
  uint8_t* item = nd_group_lock_item(world, node, attribute, &length);
  if (!item) return 0;
  // A copy: the item keeps the file's byte order.
  std::vector<uint8_t> copy(item, item + length);
  nd_group_unlock_item(world, node, attribute, 0, item);
  auto size = static_cast<int32_t>(copy.size());
  if (ev_block_check(copy.data(), size) != 0 && ev_swap_block(copy.data(), size, 1) != 0) return 0;
  return ev_scana_is_plain_string(reinterpret_cast<const CompiledBlock*>(copy.data())) ? 0 : 1;
}

MemBlockRef ev_error_text(int16_t error, const char* source, int32_t offset, int32_t length) {
  std::string part;
  if (error < 0 || error > EV_LAST_COMPILE_ERROR) {
    part = std::to_string(error);
    error = 18;
  } else if (source) {
    int32_t n = static_cast<int32_t>(std::strlen(source));
    if (offset < 0) offset = 0;
    if (offset > n) offset = n;
    if (length > n - offset) length = n - offset;
    if (length > EV_SCAN_MAX_LINE) length = EV_SCAN_MAX_LINE;
    if (length > 0) part.assign(source + offset, length);
  }
  std::string format = load(static_cast<int16_t>(EV_STR_COMPILE_ERROR + error));
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      out += part;
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return strl_dup(out.c_str());
}
