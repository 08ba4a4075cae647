#include "expr/sysvar.h"

#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>

#include "core/nd.h"
#include "core/open.h"
#include "core/strl.h"
#include "expr/intl.h"
#include "win/kernel/ansi.h"

namespace {

constexpr int kNameBase = 624;
constexpr int kNameBuffer = 42;  // at most 41 characters and the NUL

constexpr int16_t kIconInteraction = 4;
constexpr int16_t kIconDecision = 5;
constexpr int16_t kIconFramework = 12;

constexpr uint8_t S = VT_STRING, I = VT_INTEGER, R = VT_REAL, L = VT_LIST, E = VT_EVENT,
                  B = SYSVAR_LOGICAL;
constexpr uint8_t A = SYSVAR_ASSIGNABLE;

// Ids the getters and setters treat by name.
enum : int16_t {
  kChoiceNumber = 8205,
  kChoiceCount = 8206,
  kBranchPath = 8216,
  kUserName = 8232,
  kFirstName = 8233,
  kExecutingIconId = 8260,
  kPi = 8261,
  kE = 8262,
  kMachine = 8269,
  kMachineName = 8270,
  kOsNumber = 8271,
  kOsName = 8272,
  kMatchedIconTitle = 8286,
  kMovable = 8290,
  kExecutingIconTitle = 8291,
  kResume = 8295,
  kCreatorProgram = 8309,
  kTab = 8324,
  kReturn = 8325,
  kObjectMatched = 8328,
  kTimeOutLimit = 8329,
  kForceCaps = 8334,
  kResumeIcon = 8346,
  kLayer = 8347,
  kIconLog = 8348,
  kSearchPath = 8353,
  kPageCount = 8356,
  kRootIcon = 8363,
  kIconRef = 8374,
  kChecked = 8379,
  kIconId = 8380,
  kIconTitle = 8381,
  kAppType = 8385,
  kAppTypeName = 8386,
  kNetConnected = 8389,
  kGlobalTempo = 8392,
  kDirectToScreen = 8395,
  kEventQueue = 8396,
  kEventLastMatched = 8397,
};

struct Row {
  uint8_t type, category, flags;
};

// Type, category and flags in id order from 8193.
constexpr Row kRows[] = {
    {S, 1, 2},  {I, 2, 3},     {I, 99, 0},    {I, 99, 0},    {I, 99, 0},     // 8193
    {I, 99, 0}, {S, 1, 2},     {S, 1, 2},     {S, 1, 2 | A}, {I, 1, 2},      // 8198
    {R, 1, 2},  {I, 1, 2},     {I, 1, 4},     {I, 1, 2},     {I, 1, 2},      // 8203
    {S, 1, 2},  {I, 4, 0},     {I, 1, 2},     {I, 1, 2},     {I, 1, 2},      // 8208
    {I, 1, 2},  {I, 1, 4},     {B, 1, 4},     {I, 1, 4 | A}, {S, 1, A},      // 8213
    {S, 1, A},  {I, 1, A},     {I, 1, A},     {I, 1, A},     {I, 1, A},      // 8218
    {I, 1, A},  {I, 1, A},     {I, 1, 0},     {I, 1, 0},     {I, 2, 5},      // 8223
    {I, 2, 5},  {B, 2, 5},     {S, 4, 0},     {S, 7, 0},     {S, 4, A},      // 8228
    {S, 4, A},  {I, 4, 0},     {I, 4, 0},     {I, 4, 0},     {I, 4, 0},      // 8233
    {I, 4, 0},  {I, 4, 0},     {I, 4, 0},     {S, 3, 0},     {S, 3, 0},      // 8238
    {R, 3, 0},  {S, 3, 0},     {R, 3, 0},     {S, 3, 0},     {R, 3, 0},      // 8243
    {R, 3, 0},  {R, 3, 0},     {S, 3, 0},     {S, 3, 0},     {S, 3, 0},      // 8248
    {I, 3, 0},  {S, 3, 0},     {I, 3, 0},     {I, 3, 0},     {S, 3, 0},      // 8253
    {S, 4, 0},  {I, 4, 0},     {I, 9, 6},     {R, 4, 0},     {R, 4, 0},      // 8258
    {S, 4, 0},  {S, 4, 0},     {S, 4, 0},     {S, 3, 0},     {R, 1, 1},      // 8263
    {R, 1, 2},  {I, 4, 0},     {S, 4, 0},     {I, 4, 0},     {S, 4, 0},      // 8268
    {B, 4, 0},  {B, 4, 0},     {B, 4, 0},     {B, 4, 0},     {B, 4, 0},      // 8273
    {I, 9, 1},  {I, 9, 1},     {R, 9, 1},     {R, 9, 1},     {R, 9, 1},      // 8278
    {B, 9, 1},  {B, 9, 1},     {B, 9, 1},     {S, 1, 4},     {I, 1, 4},      // 8283
    {I, 4, A},  {S, 4, A},     {B, 9, 1 | A}, {S, 9, 6},     {I, 3, 0},      // 8288
    {I, 3, 0},  {I, 3, 0},     {B, 4, A},     {I, 5, 1},     {I, 6, A},      // 8293
    {I, 6, A},  {B, 2, 3},     {I, 2, 3},     {I, 7, 0},     {I, 4, 0},      // 8298
    {I, 7, 0},  {B, 9, 1},     {S, 7, 0},     {I, 99, 0},    {I, 4, 0},      // 8303
    {S, 7, 0},  {S, 99, 0},    {I, 99, 0},    {I, 99, 0},    {B, 5, 1},      // 8308
    {B, 5, 1},  {B, 4, 0},     {B, 4, 0},     {I, 7, 0},     {S, 7, 0},      // 8313
    {I, 1, 4},  {I, 99, 0},    {I, 99, 0},    {B, 4, 0},     {I, 4, 0},      // 8318
    {S, 1, 0},  {S, 4, 0},     {S, 4, 0},     {I, 4, 0},     {S, 1, 0},      // 8323
    {S, 1, 2},  {R, 4, A},     {I, 1, 1},     {I, 1, 1},     {I, 1, 1},      // 8328
    {I, 1, 1},  {B, 1, 2 | A}, {S, 99, 0},    {I, 1, 2},     {I, 1, 2},      // 8333
    {B, 1, 2},  {S, 99, 0},    {S, 99, 0},    {S, 99, 0},    {S, 99, 0},     // 8338
    {S, 99, 0}, {S, 1, 0},     {I, 1, 0},     {I, 4, A},     {I, 6, 1 | A},  // 8343
    {I, 9, A},  {B, 4, 0},     {S, 1, 0},     {S, 1, 0},     {I, 1, 0},      // 8348
    {S, 7, A},  {B, 4, 0},     {B, 4, 0},     {I, 8, 7},     {I, 8, 7},      // 8353
    {I, 8, 7},  {I, 8, 0},     {B, 8, 0},     {I, 8, 0},     {I, 8, 0},      // 8358
    {I, 9, 0},  {S, 9, 0},     {I, 9, 1},     {S, 8, A},     {I, 4, 1},      // 8363
    {B, 4, 1},  {I, 4, 1},     {I, 9, 1},     {I, 9, 1},     {I, 9, 1},      // 8368
    {I, 9, 1},  {I, 99, 1},    {B, 2, 3},     {S, 7, 0},     {I, 8, 0},      // 8373
    {S, 8, A},  {B, 1, 1 | A}, {I, 9, 1},     {S, 9, 1},     {I, 4, 0},      // 8378
    {I, 4, 0},  {S, 4, 0},     {I, 4, 0},     {S, 4, 0},     {I, 7, A},      // 8383
    {I, 7, A},  {I, 4, 0},     {S, 4, 0},     {R, 4, 0},     {R, 4, A},      // 8388
    {I, 4, 1},  {I, 4, 0},     {B, 6, 1 | A}, {L, 4, 0},     {E, 4, 8},      // 8393
    {I, 4, A},                                                               // 8398
};

static_assert(std::size(kRows) == SYSVAR_ROWS);

std::array<SysVarEntry, SYSVAR_ROWS> table;
bool table_built = false;
std::unordered_map<std::string, int16_t> name_index;
NodeId text_icon = 0;

// When a value changes, for tools that watch variables: {id, source, param1}.
struct ChangeRule {
  int16_t id;
  uint8_t source;
  uint16_t param1, param2;
};
constexpr ChangeRule kChanges[] = {
    {8203, 3, 500, 0},   {8248, 3, 500, 0},   {8249, 3, 500, 0},   {8260, 3, 500, 0},
    {8296, 3, 500, 0},   {8391, 3, 500, 0},   {8294, 3, 1000, 0},  {8266, 3, 1000, 0},
    {8267, 3, 1000, 0},  {8302, 3, 1000, 0},  {8245, 3, 5000, 0},  {8247, 3, 5000, 0},
    {8244, 3, 60000, 0}, {8246, 3, 60000, 0}, {8251, 3, 60000, 0}, {8292, 3, 60000, 0},
    {8293, 3, 60000, 0}, {8209, 1, 8209, 0},  {8235, 1, 8235, 0},  {8321, 1, 8321, 0},
    {8328, 1, 8328, 0},  {8397, 1, 8397, 0},  {8273, 8, 16, 1},    {8314, 8, 17, 1},
    {8275, 8, 18, 1},    {8276, 8, 20, 1},    {8274, 8, 95, 1},
};

const SysVarEntry* entry(int16_t id) {
  if (id < SYSVAR_FIRST || id >= SYSVAR_FIRST + SYSVAR_ROWS) return nullptr;
  if (!table_built) sysvar_init();
  return &table[id - SYSVAR_FIRST];
}

uint8_t kind_of(const SysVarEntry* row) { return row->flags & 0x0F; }
// Logical rows are held as integers.
uint8_t value_type(const SysVarEntry* row) {
  return row->type == SYSVAR_LOGICAL ? VT_INTEGER : row->type;
}

int16_t world_of(NodeId id) { return static_cast<int16_t>(id >> 16); }
int16_t node_of(NodeId id) { return static_cast<int16_t>(id & 0xFFFF); }

bool parent_has_type(NodeId id, int16_t type) {
  NodeId parent = nd_parent(world_of(id), node_of(id));
  return parent && nd_is_valid(parent) && nd_type(parent) == type;
}

// The empty value of a row's type.
void make_empty(const SysVarEntry* row, Value* out) {
  ev_clear_value(out);
  switch (value_type(row)) {
    case VT_INTEGER:
      ev_set_integer(out, 0);
      break;
    case VT_REAL:
      ev_set_real(out, 0.0);
      break;
    default:
      break;  // the empty string; a list or an event answers the cleared value
  }
}

void convert_to_row(const SysVarEntry* row, Value* value) {
  if (row->type == SYSVAR_LOGICAL) {
    ev_truth(value);
  } else if (value->type != row->type) {
    ev_convert(value, row->type);
  }
}

void set_string_id(Value* out, int index) {
  char text[256];
  strl_load_string(text, sizeof text, index, 0);
  ev_set_string(out, text);
}

// The stored value converted to the row's type; the empty value without one.
void get_stored(const SysVarEntry* row, int16_t id, Value* out) {
  Value stored;
  if (!exvar_get_stored(id, &stored)) return;
  convert_to_row(row, &stored);
  ev_free_value(out);
  *out = stored;
}

// The date and time rows, from the local clock.
bool get_clock(int16_t id, Value* out) {
  const uint32_t now = intl_now_seconds();
  char text[128] = {};
  const uint32_t of_day = now % 86400;
  switch (id) {
    case 8250:  // Date
      intl_short_date(text, sizeof text, now);
      break;
    case 8257:  // FullDate
      intl_long_date(text, sizeof text, now);
      break;
    case 8251:  // Time
    case 8266:  // FullTime
      intl_time(text, sizeof text, now, id == 8266);
      break;
    case 8252:  // DayName
    case 8254:  // MonthName
      intl_day_or_month_name(text, sizeof text, now, id == 8254);
      break;
    case 8253:  // Day
    case 8255:  // Month
    case 8256:  // Year
      ev_set_integer(out, intl_date_field(now, id == 8253 ? 0 : id == 8255 ? 1 : 2));
      return true;
    case 8292:  // Hour
      ev_set_integer(out, static_cast<int32_t>(of_day / 3600));
      return true;
    case 8293:  // Minute
      ev_set_integer(out, static_cast<int32_t>(of_day / 60 % 60));
      return true;
    case 8294:  // Sec
      ev_set_integer(out, static_cast<int32_t>(of_day % 60));
      return true;
    default:
      return false;
  }
  ev_set_string(out, text);
  return true;
}

// The value of a row whose owner answers here; everything else reads what
// the store holds until its owner in the engine or the display answers.
void get_value(const SysVarEntry* row, int16_t id, NodeId icon, Value* out) {
  switch (id) {
    case kPi:
      ev_set_real(out, 3.1415926536);
      return;
    case kE:
      ev_set_real(out, 2.718281828459045);
      return;
    case kTab:
      ev_set_string(out, "\t");
      return;
    case kReturn:
      ev_set_string(out, "\r");
      return;
    case kMachine:
    case kOsNumber:
      ev_set_integer(out, 3);
      return;
    case kMachineName:
      set_string_id(out, 1353);
      return;
    case kOsName:
      set_string_id(out, 1363);
      return;
    case kAppType:
      ev_set_integer(out, 1);
      return;
    case kAppTypeName:
      set_string_id(out, 7809);
      return;
    case kNetConnected:
      ev_set_integer(out, 0);
      return;
    case kCreatorProgram:
      set_string_id(out, 0);
      return;
    case kExecutingIconId:
    case kIconId:
    case kIconRef:
      ev_set_integer(out, static_cast<int32_t>(icon));
      return;
    case kRootIcon:
      ev_set_integer(
          out, open_current_piece.world
                   ? static_cast<int32_t>(static_cast<uint32_t>(open_current_piece.world) << 16 | 1)
                   : 0);
      return;
    case kChoiceNumber:
      ev_set_integer(out, nd_index_in_parent(icon));
      return;
    case kChoiceCount:
    case kPageCount:
      ev_set_integer(out, nd_child_count(icon));
      return;
    case kMatchedIconTitle:
    case kExecutingIconTitle:
    case kIconTitle: {
      char title[256];
      title_get(icon, title, sizeof title);
      ev_set_string(out, title);
      return;
    }
    case kTimeOutLimit: {
      double seconds = 0.0;
      ev_set_real(out, *exclock_get_timeout_limit(&seconds));
      return;
    }
    case kGlobalTempo:
      ev_set_real(out, 15.0);
      get_stored(row, id, out);
      return;
    case kEventQueue:
    case kEventLastMatched:
      get_stored(row, id, out);
      return;
    default:
      if (!get_clock(id, out)) get_stored(row, id, out);
      return;
  }
}

// The first name of a user name: after the first comma if there is one,
// blanks skipped, a first letter a-z made upper case, up to the next blank.
std::string first_name(const char* text) {
  const char* p = std::strchr(text, ',');
  p = p ? p + 1 : text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  std::string out;
  for (; *p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n'; ++p) out.push_back(*p);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

}  // namespace

int16_t sysvar_init() {
  for (int16_t i = 0; i < SYSVAR_ROWS; ++i) {
    table[i] = SysVarEntry{kRows[i].type, kRows[i].category, kRows[i].flags, 0, 0, 0};
  }
  for (const ChangeRule& c : kChanges) {
    SysVarEntry& e = table[c.id - SYSVAR_FIRST];
    e.change_source = c.source;
    e.change_param1 = c.param1;
    e.change_param2 = c.param2;
  }
  const bool first = !table_built;
  table_built = true;
  if (first) exfsp_save_orig_directory();
  return 1;
}

int16_t sysvar_find(const char* name) {
  if (!name || !*name) return 0;
  if (name_index.empty()) {
    for (int16_t i = 0; i < SYSVAR_ROWS; ++i) {
      char row[kNameBuffer];
      if (strl_load_string(row, sizeof row, kNameBase, i) <= 0) continue;
      win::AnsiLower(row);
      name_index.emplace(row, static_cast<int16_t>(SYSVAR_FIRST + i));
    }
  }
  char key[kNameBuffer];
  strl_copy_bounded(key, name, sizeof key);
  if (std::strlen(name) >= sizeof key) return 0;  // longer than any name
  win::AnsiLower(key);
  auto it = name_index.find(key);
  return it == name_index.end() ? 0 : it->second;
}

int32_t sysvar_name(int16_t id, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = '\0';
  if (id < SYSVAR_FIRST || id >= SYSVAR_FIRST + SYSVAR_ROWS) return 0;
  return strl_load_string(buffer, size, kNameBase, id - SYSVAR_FIRST);
}

int16_t sysvar_get_entry(int16_t id, SysVarEntry* out) {
  const SysVarEntry* row = entry(id);
  if (out) *out = row ? *row : SysVarEntry{};
  return row ? 1 : 0;
}

NodeId sysvar_resolve_icon(int16_t id, NodeId context, NodeId icon) {
  const SysVarEntry* row = entry(id);
  if (!row) return 0;
  const uint8_t kind = kind_of(row);
  if (kind == SVK_NONE) return icon;
  if (icon & 0xFFFF) {
    if (!nd_is_valid(icon)) return 0;
    const int16_t type = nd_type(icon);
    switch (kind) {
      case SVK_INTERACTION:
        return type == kIconInteraction ? icon : 0;
      case SVK_DECISION:
        return type == kIconDecision ? icon : 0;
      case SVK_FRAMEWORK:
        return type == kIconFramework ? icon : 0;
      case SVK_RESPONSE:
        if (type == kIconInteraction) return exbrdata_get_selected(icon);
        return parent_has_type(icon, kIconInteraction) ? icon : 0;
      case SVK_PATH:
        if (type == kIconDecision) return exbrdata_get_selected(icon);
        return parent_has_type(icon, kIconDecision) ? icon : 0;
      default:
        return icon;
    }
  }
  NodeId start = context;
  if (text_icon && context &&
      nd_is_inside(world_of(context), node_of(context),
                   static_cast<NodeId>(static_cast<uint32_t>(world_of(context)) << 16 | 2))) {
    start = text_icon;
  }
  switch (kind) {
    case SVK_ANY:
      return start;
    case SVK_INTERACTION:
      return exkernel_current_interaction();
    case SVK_DECISION:
      return exkernel_current_decision();
    case SVK_FRAMEWORK:
      return exkernel_current_framework();
    case SVK_RESPONSE: {
      // ChoiceNumber and MatchedIconTitle always name the last match.
      if (id != kChoiceNumber && id != kMatchedIconTitle && start && nd_is_valid(start) &&
          parent_has_type(start, kIconInteraction)) {
        return start;
      }
      NodeId interaction = exkernel_current_interaction();
      return interaction ? exbrdata_get_selected(interaction) : 0;
    }
    case SVK_PATH: {
      NodeId decision = exkernel_current_decision();
      return decision ? exbrdata_get_selected(decision) : 0;
    }
    case SVK_EXECUTING:
      return exkernel_current_icon;
    default:
      return 0;
  }
}

void sysvar_get(NodeId context, int16_t id, NodeId icon, Value* out) {
  ev_clear_value(out);
  ev_set_integer(out, 0);
  const SysVarEntry* row = entry(id);
  if (!row || row->category == SYSVAR_CAT_UNAVAILABLE) return;  // no row is unavailable
  make_empty(row, out);
  const NodeId resolved = sysvar_resolve_icon(id, context, icon);
  if (!resolved && kind_of(row) != SVK_NONE && kind_of(row) != SVK_EVENT) return;
  Value score;
  ev_clear_value(&score);
  if (exscore_get(id, &score)) {
    *out = score;
    return;
  }
  get_value(row, id, resolved, out);
}

void sysvar_set(NodeId context, int16_t id, NodeId icon, Value* value) {
  const SysVarEntry* row = entry(id);
  const NodeId resolved = row ? sysvar_resolve_icon(id, context, icon) : 0;
  if (row && row->category != SYSVAR_CAT_UNAVAILABLE &&
      (resolved || kind_of(row) == SVK_NONE || kind_of(row) == SVK_EVENT)) {
    convert_to_row(row, value);
    switch (id) {
      case kUserName: {
        exvar_set_stored(id, value);
        const char* text = exvar_lock_data(value);
        const std::string first = first_name(text ? text : "");
        exvar_unlock_data(value);
        Value name;
        ev_clear_value(&name);
        ev_set_string(&name, first.c_str());
        exvar_set_stored(kFirstName, &name);
        ev_free_value(&name);
        break;
      }
      case kTimeOutLimit:
        exclock_set_timeout_limit(ev_get_real(value));
        break;
      case kLayer:
        break;
      case kGlobalTempo:
        exvar_set_stored(id, value);
        exmotion_update_tempo();
        break;
      default:
        if (!exscore_set(id, value)) exvar_set_stored(id, value);
        break;
    }
  }
  ev_free_value(value);
  ev_clear_value(value);
}

void sysvar_reset(int16_t id) {
  const SysVarEntry* row = entry(id);
  if (!row || row->category == SYSVAR_CAT_UNAVAILABLE) return;
  switch (id) {
    case 8201:  // EntryText
    case kBranchPath:
    case kUserName:
    case kMovable:
    case kResume:
    case kObjectMatched:
    case kTimeOutLimit:
    case kForceCaps:
    case kResumeIcon:
    case kLayer:
    case kIconLog:
    case kChecked:
    case kDirectToScreen:
      return;  // their state is the engine's
    default:
      break;
  }
  Value empty;
  make_empty(row, &empty);
  if (!exscore_set(id, &empty)) exvar_remove_stored(id);
  if (id == kGlobalTempo) exmotion_update_tempo();
}

void sysvar_initial_value(int16_t id, Value* out) {
  ev_clear_value(out);
  int32_t v = 0;
  if (id == kResume && open_current_piece.world) {
    v = nd_get_attr(open_current_piece.world, 1, 512, 0x308) ? 1 : 0;
  }
  ev_set_integer(out, v);
}

void sysvar_set_text_icon(NodeId icon) { text_icon = icon; }

int32_t sysvar_search_path(int16_t, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = '\0';
  Value stored;
  if (!exvar_get_stored(kSearchPath, &stored)) return 0;
  const char* text = exvar_lock_data(&stored);
  if (text) strl_copy_bounded(buffer, text, size);
  exvar_unlock_data(&stored);
  ev_free_value(&stored);
  return static_cast<int32_t>(std::strlen(buffer));
}

int16_t sysvar_is_assignable(int16_t id) {
  const SysVarEntry* row = entry(id);
  return row && (row->flags & SYSVAR_ASSIGNABLE) ? 1 : 0;
}

int16_t sysvar_is_unavailable(int16_t id) {
  const SysVarEntry* row = entry(id);
  return row && row->category == SYSVAR_CAT_UNAVAILABLE ? 1 : 0;
}

uint8_t sysvar_category(int16_t id) {
  const SysVarEntry* row = entry(id);
  return row ? row->category : 0;
}

int16_t sysvar_takes_icon(int16_t id) {
  const SysVarEntry* row = entry(id);
  return row && kind_of(row) != SVK_NONE ? 1 : 0;
}
