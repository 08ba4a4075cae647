#include "expr/sysvar.h"

#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/clk.h"
#include "core/frame/open.h"
#include "core/mem/stub.h"
#include "core/store/rm_file.h"
#include "core/text/ini.h"
#include "core/text/strl.h"
#include "core/text/syserr.h"
#include "core/text/utl.h"
#include "core/world/nd.h"
#include "display/services.h"
#include "expr/intl.h"
#include "expr/listref.h"
#include "expr/matchtx.h"
#include "expr/sf_string.h"
#include "win/gdi/gdi.h"
#include "win/kernel/ansi.h"
#include "win/kernel/global.h"
#include "win/kernel/time.h"
#include "win/user/user.h"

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
  kNumEntry = 8193,
  kNumEntry2 = 8199,
  kNumEntry3 = 8200,
  kEntryText = 8201,
  kNumCount = 8202,
  kWordCount = 8212,
  kCharCount = 8213,
  kWindowLeft = 8209,
  kPresetEntry = SYSVAR_PRESET_ENTRY,
  kWindowWidth = 8235,
  kWindowHeight = 8236,
  kClickX = 8237,
  kClickY = 8238,
  kCursorX = 8239,
  kCursorY = 8240,
  kClickSeconds = 8249,
  kKey = 8258,
  kKeyNum = 8259,
  kShiftDown = 8273,
  kCommandDown = 8274,
  kAltDown = 8275,
  kCapsLock = 8276,
  kMouseDown = 8277,
  kWindowTop = 8307,
  kControlDown = 8314,
  kDoubleClick = 8315,
  kWindowHandle = 8326,
  kRightMouseDown = 8354,
  kMiddleMouseDown = 8355,
  kScreenWidth = 8382,
  kScreenHeight = 8383,
  kEventsSuspended = 8398,
  kCorrect = 8208,
  kCorrectChoice = 8210,
  kChoicesMatched = 8211,
  kTimesMatched = 8214,
  kMatchedEver = 8215,
  kPathSelected = 8227,
  kTimesSelected = 8228,
  kSelectedEver = 8229,
  kResponseType = 8287,
  kAllSelected = 8299,
  kWithin = 8304,
  kPreviousMatch = 8318,
  kCorrectChoicesMatched = 8336,
  kWrongChoicesMatched = 8337,
  kAllCorrectMatched = 8338,
  kFileTitle = 8230,
  kVersion = 8264,
  kMemoryAvailable = 8302,
  kOsVersion = 8384,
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
  kRepCount = 8194,
  kTimeInInteraction = 8203,
  kTries = 8204,
  kResponseStatus = 8207,
  kResponseTime = 8268,
  kPathCount = 8300,
  kTimeExpired = 8375,
  kDisplayX = 8278,
  kDisplayY = 8279,
  kDisplayTop = 8370,
  kDisplayLeft = 8371,
  kDisplayWidth = 8372,
  kDisplayHeight = 8373,
  kTimeOutLimit = 8329,
  kTimeRemaining = 8267,
  kTimeOutRemaining = 8391,
  kResponseTop = 8330,
  kResponseLeft = 8331,
  kResponseHeight = 8332,
  kResponseWidth = 8333,
  kForceCaps = 8334,
  kResumeIcon = 8346,
  kLayer = 8347,
  kIconLog = 8348,
  kSearchPath = 8353,
  kPageCount = 8356,
  kRootIcon = 8363,
  kCallStackText = 8364,
  kCalledFrom = 8365,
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
  kFileName = 8231,
  kPathPosition = 8280,
  kPositionX = 8281,
  kPositionY = 8282,
  kMoving = 8283,
  kAnimating = 8284,
  kDragging = 8285,
  kVideoFrame = 8296,
  kDiskBytes = 8301,
  kFileSize = 8303,
  kRecordsLocation = 8305,
  kFileLocation = 8308,
  kVideoDone = 8312,
  kVideoResponding = 8313,
  kIoStatus = 8316,
  kIoMessage = 8317,
  kSoundPlaying = 8321,
  kScreenDepth = 8322,
  kMoviePlaying = 8349,
  kCurrentPageId = 8357,
  kCurrentPageNum = 8358,
  kMatchCount = 8359,
  kNavigating = 8360,
  kNavTo = 8361,
  kNavFrom = 8362,
  kMediaPosition = 8367,
  kMediaPlaying = 8368,
  kMediaLength = 8369,
  kOrigWorkingDirectory = 8376,
  kSearchPercentComplete = 8377,
  kPathType = 8387,
  kFileNameType = 8388,
  kNetLocation = 8390,
  kMediaRate = 8393,
  kKeyboardFocus = 8394,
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

void build_table() {
  for (int16_t i = 0; i < SYSVAR_ROWS; ++i) {
    table[i] = SysVarEntry{kRows[i].type, kRows[i].category, kRows[i].flags, 0, 0, 0};
  }
  for (const ChangeRule& c : kChanges) {
    SysVarEntry& e = table[c.id - SYSVAR_FIRST];
    e.change_source = c.source;
    e.change_param1 = c.param1;
    e.change_param2 = c.param2;
  }
  table_built = true;
}

// Start-up builds the table; a question before it (a tool, a test) builds
// the rows alone, without start-up's other duties.
const SysVarEntry* entry(int16_t id) {
  if (id < SYSVAR_FIRST || id >= SYSVAR_FIRST + SYSVAR_ROWS) return nullptr;
  if (!table_built) build_table();
  return &table[id - SYSVAR_FIRST];
}

// Rows of a newer program than this one: the learner is told once per use.
void show_unavailable() { msg_alert(48); }

uint8_t kind_of(const SysVarEntry* row) { return row->flags & 0x0F; }
// Logical rows are held as integers.
uint8_t value_type(const SysVarEntry* row) {
  return row->type == SYSVAR_LOGICAL ? VT_INTEGER : row->type;
}

int16_t world_of(NodeId id) { return static_cast<int16_t>(id >> 16); }
int16_t node_of(NodeId id) { return static_cast<int16_t>(id & 0xFFFF); }

// The run records name icons that a damaged or changed piece may no longer
// have.
NodeId valid_or_none(NodeId id) { return id && nd_is_valid(id) ? id : 0; }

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

// A logical row keeps the integer it is given: only other types convert.
void convert_to_row(const SysVarEntry* row, Value* value) {
  if (value->type != value_type(row)) ev_convert(value, value_type(row));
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

// Hours and minutes of a count of seconds, as "%d:%02d".
void set_hours_minutes(Value* out, uint32_t seconds) {
  const std::string text = std::to_string(seconds / 3600) + ":" +
                           (seconds / 60 % 60 < 10 ? "0" : "") + std::to_string(seconds / 60 % 60);
  ev_set_string(out, text.c_str());
}

// The rows of the learner's sessions, read from the engine's session
// record: false for the other rows.
bool get_session(int16_t id, Value* out) {
  SessionInfo info{};
  experm_get_session_info(&info);
  const uint32_t session_seconds = (clk_now_ms() - info.session_start_ms) / 1000;
  char text[128] = {};
  switch (id) {
    case 8234:  // Sessions
      ev_set_integer(out, info.sessions);
      return true;
    case 8241:  // FirstDate
      intl_short_date(text, sizeof text, info.first_date);
      break;
    case 8242:  // StartTime
      intl_time(text, sizeof text, info.current_date, 0);
      break;
    case 8243:  // ElapsedDays
      ev_set_real(out, info.first_date
                           ? (static_cast<double>(info.current_date) - info.first_date) / 86400.0
                           : 0.0);
      return true;
    case 8244:  // TotalTime
      set_hours_minutes(out, static_cast<uint32_t>(experm_total_seconds()));
      return true;
    case 8245:  // TotalHours
      ev_set_real(out, experm_total_seconds() / 3600.0);
      return true;
    case 8246:  // SessionTime
      set_hours_minutes(out, session_seconds);
      return true;
    case 8247:  // SessionHours
      ev_set_real(out, (clk_now_ms() - info.session_start_ms) / 3600000.0);
      return true;
    case 8248:  // SystemSeconds
      ev_set_real(out, clk_now_ms() * 0.001);
      return true;
    case kClickSeconds: {
      // The time since the last press; the session's time before one.
      uint32_t ticks = 0;
      exclick_get_last_click(nullptr, &ticks, nullptr);
      ev_set_real(out, exclick_click_recorded() ? (win::GetTickCount() - ticks) * 0.001
                                                : (clk_now_ms() - info.session_start_ms) * 0.001);
      return true;
    }
    default:
      return false;
  }
  ev_set_string(out, text);
  return true;
}

// The learner's entry at an interaction; empty without one.
std::string entry_text(NodeId interaction) {
  const char* text = interaction ? exvar_get_entry_cache(interaction) : nullptr;
  return text ? text : "";
}

NodeId in_piece_world(uint16_t node) {
  return node && open_current_piece.world
             ? static_cast<NodeId>(static_cast<uint32_t>(open_current_piece.world) << 16 | node)
             : 0;
}

// Engine field 5 of a response holds its branch as 0-3; the variable reads
// the branch codes in this order.
constexpr int32_t kBranchCodes[4] = {2, 1, 0, 3};

// The resume setting of the open piece: bit 3 of the root icon's common
// attribute byte.
bool piece_resumes() {
  return open_current_piece.world &&
         nd_get_attr(open_current_piece.world, 1, ND_FIELD_ROOT_FLAGS, ND_BIT_ROOT_RESUMES) != 0;
}

constexpr int32_t kSearchPathSize = 30001;
// The settings' section named after the piece holds at most this many
// characters of its name, as the records' location reads it.
constexpr int kPieceSectionChars = 13;

// The default search path: the piece's own (the root icon's property 38),
// then "SearchPath" of the piece's section of the settings, then of
// [Directory], joined by ';'.
void build_search_path(int16_t world, char* out, int32_t size) {
  std::string path;
  uint16_t length = 0;
  if (world) {
    if (uint8_t* own = nd_group_lock_item(world, 1, ND_PROP_SEARCH_PATH, &length)) {
      path.assign(reinterpret_cast<const char*>(own),
                  strnlen(reinterpret_cast<const char*>(own), length));
      nd_group_unlock_item(world, 1, ND_PROP_SEARCH_PATH, 0, own);
      path.push_back(';');
    }
  }
  char piece[INI_PATH_SIZE] = {};
  if (open_current_piece.piece) fsp_get_base_name(open_current_piece.piece, piece, sizeof piece);
  piece[kPieceSectionChars] = '\0';
  // Each key may fill what the block has left: a list of folders is longer
  // than one path.
  std::string text(kSearchPathSize, '\0');
  auto read_key = [&](const char* section) {
    text[0] = '\0';
    ini_read_string(text.data(), kSearchPathSize, section, INI_KEY_SEARCH_PATH, nullptr);
    return std::string_view(text.c_str());
  };
  if (piece[0]) {
    if (const std::string_view own = read_key(piece); !own.empty()) {
      path += own;
      path.push_back(';');
    }
  }
  const std::string_view common = read_key(INI_SECTION_DIRECTORY);
  path += common;
  if (common.empty() && !path.empty() && path.back() == ';') path.pop_back();
  strl_copy_bounded(out, path.c_str(), size);
}

// The presentation's origin, point (0,0), in screen coordinates.
win::POINT window_origin(win::HWND window) {
  win::POINT p{0, 0};
  screen_pres_to_window(&p);
  win::ClientToScreen(window, &p);
  return p;
}

// The client area's far corner in presentation units: its size there.
win::POINT client_extent(win::HWND window) {
  win::RECT client{};
  win::GetClientRect(window, &client);
  win::POINT p{static_cast<int16_t>(client.right - client.left),
               static_cast<int16_t>(client.bottom - client.top)};
  screen_window_to_pres(&p);
  return p;
}

// Counts that the system gives wider than the rows hold read as the
// largest they hold, never as a negative.
int32_t clamp_count(int64_t n) {
  return n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// The record-store slot of the piece's file is its world's number. Its
// length is taken wide, so that a file past 2 GB reads as the largest count.
int32_t piece_file_length() {
  const int16_t slot = open_current_piece.world;
  const FileHandle handle = slot ? rm_get_file_handle(slot) : 0;
  return handle ? clamp_count(fs_get_length64(handle)) : 0;
}

int32_t piece_disk_bytes() {
  const int16_t slot = open_current_piece.world;
  return slot ? clamp_count(rm_free_space(slot)) : 0;
}

int32_t screen_depth() {
  const win::HDC dc = win::GetDC(0);
  if (!dc) return 0;
  const int32_t depth =
      win::GetDeviceCaps(dc, win::PLANES) * win::GetDeviceCaps(dc, win::BITSPIXEL);
  win::ReleaseDC(0, dc);
  return depth;
}

bool key_down(int vk) { return win::GetKeyState(vk) < 0; }

// The window, cursor, key and screen rows; false for the others.
bool get_input(int16_t id, int32_t* out) {
  const win::HWND window = ex_input_state.pres_window;
  const bool shown = window && win::IsWindow(window);
  switch (id) {
    case kWindowLeft:
      *out = shown ? window_origin(window).x : 0;
      return true;
    case kWindowTop:
      *out = shown ? window_origin(window).y : 0;
      return true;
    case kWindowWidth:
      *out = shown ? client_extent(window).x : 0;
      return true;
    case kWindowHeight:
      *out = shown ? client_extent(window).y : 0;
      return true;
    case kCursorX:
    case kCursorY: {
      win::POINT p{0, 0};
      win::GetCursorPos(&p);
      if (shown) {
        win::ScreenToClient(window, &p);
        screen_window_to_pres(&p);
      }
      *out = id == kCursorX ? p.x : p.y;
      return true;
    }
    case kKeyNum:
      *out = static_cast<int32_t>(exkey_last_key & 0xFFFF);
      return true;
    case kClickX:
    case kClickY:
    case kDoubleClick: {
      win::POINT click{};
      const int16_t twice = exclick_get_last_click(&click, nullptr, nullptr);
      *out = id == kClickX ? click.x : id == kClickY ? click.y : twice != 0;
      return true;
    }
    case kWindowHandle:
      *out = static_cast<int32_t>(window);
      return true;
    case kShiftDown:
      *out = key_down(win::VK_SHIFT);
      return true;
    case kCommandDown:
    case kControlDown:
      *out = key_down(win::VK_CONTROL);
      return true;
    case kAltDown:
      *out = key_down(win::VK_MENU);
      return true;
    case kCapsLock:
      *out = win::GetKeyState(win::VK_CAPITAL) & 1;
      return true;
    case kMouseDown:
      *out = key_down(win::VK_LBUTTON);
      return true;
    case kRightMouseDown:
      *out = key_down(win::VK_RBUTTON);
      return true;
    case kMiddleMouseDown:
      *out = key_down(win::VK_MBUTTON);
      return true;
    case kScreenWidth:
      *out = win::GetSystemMetrics(win::SM_CXSCREEN);
      return true;
    case kScreenHeight:
      *out = win::GetSystemMetrics(win::SM_CYSCREEN);
      return true;
    default:
      return false;
  }
}

// The judging code of a response: 1 correct, 2 wrong.
int32_t judging_of(NodeId response) {
  return nd_get_attr(world_of(response), node_of(response), ND_FIELD_JUDGING, ND_BITS_JUDGING);
}

// What the children of an interaction or a decision say of their matches:
// engine field 7 is a response's matched count, field 1 a path's taken flag.
struct ChildTally {
  int32_t matched = 0;            // children matched at least once
  int32_t correct_matched = 0;    // of them, correct ones
  int32_t wrong_matched = 0;      // of them, wrong ones
  int32_t correct_unmatched = 0;  // correct children never matched
  int32_t untaken = 0;            // children whose field 1 is clear
  NodeId first_correct = 0;
  int32_t first_correct_at = 0;
};

ChildTally tally_children(NodeId parent) {
  ChildTally t;
  if (!parent) return t;
  const int16_t count = nd_child_count(parent);
  NodeId child = nd_first_child(parent);
  for (int16_t i = 1; child && i <= count; ++i, child = nd_next(child)) {
    const int32_t judging = judging_of(child);
    const bool matched = exdata_get_field(child, 7) != 0;
    t.matched += matched;
    if (judging == 1) {
      t.correct_matched += matched;
      t.correct_unmatched += !matched;
      if (!t.first_correct) {
        t.first_correct = child;
        t.first_correct_at = i;
      }
    }
    if (judging == 2) t.wrong_matched += matched;
    t.untaken += exdata_get_field(child, 1) == 0;
  }
  return t;
}

// The object of an icon of a type that shows one (Display, Interaction,
// Movie, Sprite), with the presentation list locked; null, not locked, when
// it has none.
DisplayObject* shown_object(NodeId icon) {
  if (!icon || !nd_is_valid(icon)) return nullptr;
  const int16_t type = nd_type(icon);
  if (type != ND_DISPLAY && type != ND_INTERACTION && type != ND_MOVIE && type != ND_SPRITE)
    return nullptr;
  return exobj_find(0, icon);
}

bool draws_direct(const DisplayObject* object) {
  return (object->flags & DOBJ_DRAWMODE_MASK) == DRAWMODE_DIRECT;
}

// Puts the icon's object on the window, or back into the buffer its layer
// asks for (the background at layer 0 and below), and restacks it at that
// layer, below an equal key above it: a change of mode does not bring the
// object forward. 1 when the mode changed; 0 when the icon has no object or
// the object already draws so.
int16_t set_direct_to_screen(NodeId icon, bool on) {
  constexpr int16_t kAttrLayer = 1044;
  constexpr int16_t kLayerKeepEqual = 0;
  if (!icon || !nd_is_valid(icon)) return 0;
  if (nd_type(icon) == ND_MOVIE) {
    // A movie's own kind word and attribute decide whether it may draw on
    // the window; until movie objects exist it keeps its mode.
    stub_note("DirectToScreen of a Movie icon");
    return 0;
  }
  DisplayObject* object = shown_object(icon);
  if (!object) return 0;
  const bool unchanged = draws_direct(object) == on;
  dml_unlock(dobj_presentation_list());
  if (unchanged) return 0;
  // The layer's expression runs with the list unlocked, as it may show or
  // erase objects itself.
  const int32_t layer = exdisp_get_layer(icon, kAttrLayer);
  object = shown_object(icon);
  if (!object) return 0;  // erased by the layer's expression
  exobj_switch_draw_mode(object, on ? DRAWMODE_DIRECT : exdisp_layer_draw_mode(layer));
  exobj_set_layer(0, icon, layer, kLayerKeepEqual);
  exwind_update_screen();
  return 1;
}

// The rows whose owners are not built yet: they read the empty value of
// their type (0, 0.0, the empty text or list) and note the owner on the stub
// channel (each by its literal, which the channel keeps without a lookup).
// False for every other row.
bool note_unbuilt_owner(int16_t id) {
  switch (id) {
    case kCurrentPageId:
    case kCurrentPageNum:
      stub_note("exframe_current_page");
      return true;
    case kMatchCount:
      stub_note("exhylk_get_match_count");
      return true;
    case kSearchPercentComplete:
      stub_note("exhylk_get_search_percent");
      return true;
    case kPathPosition:
    case kPositionX:
    case kPositionY:
      stub_note("exmotion_get_motion");
      return true;
    case kEventQueue:
      stub_note("eevt_get_event_queue");
      return true;
    case kEventLastMatched:
      stub_note("eevt_get_last_matched");
      return true;
    case kSoundPlaying:
      stub_note("exsound_is_playing");
      return true;
    case kMoviePlaying:
    case kMediaPlaying:
      stub_note("exmovie_is_playing");
      return true;
    case kMediaPosition:
      stub_note("exmovie_get_position");
      return true;
    case kMediaLength:
      stub_note("exmovie_get_length");
      return true;
    case kMediaRate:
      stub_note("exmovie_get_rate");
      return true;
    case kVideoFrame:
      stub_note("videos_current_frame");
      return true;
    case kVideoDone:
      stub_note("videos_is_done");
      return true;
    case kVideoResponding:
      stub_note("videos_is_responding");
      return true;
    case kFileName:
      stub_note("exfsp_get_file_name");
      return true;
    case kFileLocation:
      stub_note("exfsp_get_file_location");
      return true;
    case kRecordsLocation:
      stub_note("exfsp_get_records_location");
      return true;
    case kOrigWorkingDirectory:
      stub_note("exfsp_get_orig_directory");
      return true;
    case kPathType:
      stub_note("exfsp_get_path_type");
      return true;
    case kFileNameType:
      stub_note("exfsp_get_filename_type");
      return true;
    default:
      return false;
  }
}

// No engine object: none of the motion rows holds.
constexpr int16_t kNoMotion = -1;

// The value of a row whose owner answers here. The run records and icon
// flags (the engine's exbrdata_ and exdata_ services) answer Tries,
// RepCount, PathCount, ResponseStatus, TimeExpired, TimeInInteraction,
// ResponseTime, ObjectMatched, ForceCaps, Movable, Checked, BranchPath and
// the matched and selected rows; the icons' engine objects answer the
// Display* rows, Layer, DirectToScreen and the motion rows (the trailer's
// motion state); the engine state that EntryText, Resume, ResumeIcon and
// IconLog read and write is the engine's thin services'
// (engine/services_thin.cpp). The rows of note_unbuilt_owner answer empty;
// of them the six file rows read what is stored until their owner lands.
void get_value(const SysVarEntry* row, int16_t id, NodeId icon, Value* out) {
  switch (id) {
    case kNumEntry:
    case kNumEntry2:
    case kNumEntry3:
      sfstr_get_number(out, entry_text(icon).c_str(),
                       id == kNumEntry    ? 1
                       : id == kNumEntry2 ? 2
                                          : 3);
      return;
    case kEntryText:
      ev_set_string(out, entry_text(icon).c_str());
      return;
    case kNumCount:
      ev_set_integer(out, sfstr_count_numbers(entry_text(icon).c_str()));
      return;
    case kWordCount:
      ev_set_integer(out, matchtx_word_count(entry_text(icon).c_str()));
      return;
    case kCharCount:
      ev_set_integer(out, strl_char_count(entry_text(icon).c_str()));
      return;
    case kBranchPath:
      ev_set_integer(out, kBranchCodes[exdata_get_field(icon, 5) & 3]);
      return;
    case kTimesMatched:
    case kTimesSelected:
      ev_set_integer(out, exdata_get_field(icon, 7));
      return;
    case kMatchedEver:
    case kSelectedEver:
      ev_set_integer(out, exdata_get_field(icon, 1));
      return;
    case kPathSelected:
      ev_set_integer(out, nd_index_in_parent(icon));
      return;
    case kResponseType:
      ev_set_integer(out, nd_class(world_of(icon), node_of(icon)) - 1);
      return;
    case kPreviousMatch: {
      const NodeId parent = nd_parent(world_of(icon), node_of(icon));
      ev_set_integer(out, parent && exbrdata_get_selected(parent) == icon ? 1 : 0);
      return;
    }
    case kChoicesMatched:
      ev_set_integer(out, tally_children(icon).matched);
      return;
    case kCorrectChoicesMatched:
      ev_set_integer(out, tally_children(icon).correct_matched);
      return;
    case kWrongChoicesMatched:
      ev_set_integer(out, tally_children(icon).wrong_matched);
      return;
    case kAllCorrectMatched:
      ev_set_integer(out, tally_children(icon).correct_unmatched ? 0 : 1);
      return;
    case kAllSelected:
      ev_set_integer(out, tally_children(icon).untaken ? 0 : 1);
      return;
    case kCorrectChoice:
      ev_set_integer(out, tally_children(icon).first_correct_at);
      return;
    case kCorrect: {
      char title[ND_TITLE_MAX] = {};
      if (const NodeId correct = tally_children(icon).first_correct)
        title_get(correct, title, sizeof title);
      if (char* bar = std::strchr(title, '|')) *bar = '\0';
      ev_set_string(out, title);
      return;
    }
    case kWithin: {
      const NodeId executing = exkernel_current_icon;
      ev_set_integer(out, executing && (executing == icon ||
                                        nd_is_inside(world_of(executing), node_of(executing), icon))
                              ? 1
                              : 0);
      return;
    }
    case kMovable:
      ev_set_integer(out, exdata_get_field(icon, 2));
      return;
    case kChecked:
      ev_set_integer(out, exdata_get_field(icon, 10));
      return;
    case kResume:
      ev_set_integer(out, exkernel_resume_enabled());
      return;
    case kForceCaps:
      ev_set_integer(out, exbrdata_get_force_caps(icon));
      return;
    case kDisplayX:
    case kDisplayY: {
      // The centre of the icon's object, 0 without one.
      win::POINT centre{};
      exobj_get_point(0, icon, &centre);
      ev_set_integer(out, id == kDisplayX ? centre.x : centre.y);
      return;
    }
    case kDisplayTop:
    case kDisplayLeft:
    case kDisplayWidth:
    case kDisplayHeight: {
      win::RECT b{};
      exobj_get_rect(0, icon, &b);
      ev_set_integer(out, id == kDisplayTop     ? b.top
                          : id == kDisplayLeft  ? b.left
                          : id == kDisplayWidth ? b.right - b.left
                                                : b.bottom - b.top);
      return;
    }
    case kTries:
    case kRepCount:
      ev_set_integer(out, exbrdata_get_count(icon));
      return;
    case kPathCount:
      ev_set_integer(out, exbrdata_get_path_count(icon));
      return;
    case kResponseStatus:
      ev_set_integer(out, exbrdata_get_status(icon));
      return;
    case kTimeExpired:
      ev_set_integer(out, exbrdata_get_time_expired(icon));
      return;
    case kTimeInInteraction:
      ev_set_real(out, exbrdata_get_time_in_interaction(icon) * 0.001);
      return;
    case kResponseTime:
      ev_set_real(out, exbrdata_get_response_time(icon) * 0.001);
      return;
    case kObjectMatched: {
      char title[ND_TITLE_MAX] = {};
      if (const NodeId object = exbrdata_get_object_matched(icon))
        title_get(object, title, sizeof title);
      ev_set_string(out, title);
      return;
    }
    case kResumeIcon:
      ev_set_integer(out, static_cast<int32_t>(in_piece_world(exkernel_get_resume_icon())));
      return;
    case kIconLog:
      ev_set_integer(out, exkernel_get_icon_log_size());
      return;
    case kLayer: {
      // Nodes up to 6 answer -1, whatever they hold.
      const DisplayObject* object = node_of(icon) > 6 ? shown_object(icon) : nullptr;
      ev_set_integer(out, object ? exobj_key(object) : -1);
      if (object) dml_unlock(dobj_presentation_list());
      return;
    }
    case kDirectToScreen: {
      const DisplayObject* object = shown_object(icon);
      ev_set_integer(out, object && draws_direct(object) ? 1 : 0);
      if (object) dml_unlock(dobj_presentation_list());
      return;
    }
    case kFileTitle:
    case kVersion:
    case kOsVersion: {
      char text[256] = {};
      if (id == kFileTitle) open_get_window_title(text, sizeof text);
      if (id == kVersion) cfg_version_text(text, sizeof text);
      if (id == kOsVersion) strl_copy_bounded(text, utl_windows_version()->text, sizeof text);
      ev_set_string(out, text);
      return;
    }
    case kMemoryAvailable:
      ev_set_integer(out, clamp_count(win::GetFreeSpace(0)));
      return;
    case kDiskBytes:
      ev_set_integer(out, piece_disk_bytes());
      return;
    case kFileSize:
      ev_set_integer(out, piece_file_length());
      return;
    case kScreenDepth:
      ev_set_integer(out, screen_depth());
      return;
    case kIoMessage: {
      Value status;
      ev_clear_value(&status);
      ev_set_integer(&status, 0);
      if (exvar_get_stored(kIoStatus, &status)) ev_convert(&status, VT_INTEGER);
      const int32_t code = status.type == VT_INTEGER ? ev_get_int(&status) : 0;
      ev_free_value(&status);
      // Status 0 has its text too ("no error").
      ev_set_string(out, oserr_error_text(static_cast<int16_t>(code)));
      return;
    }
    case kNetLocation:
      ev_set_string(out, "");  // no network location on this system
      return;
    case kKeyboardFocus: {
      EngineActiveObject active{};
      exwind_get_active(&active);
      ev_set_integer(out, static_cast<int32_t>(active.node));
      return;
    }
    case kMoving:
    case kAnimating:
    case kDragging: {
      const DisplayObject* object = icon && nd_is_valid(icon) ? exobj_find(0, icon) : nullptr;
      const int16_t state = object ? exobj_motion_state(object) : kNoMotion;
      if (object) dml_unlock(dobj_presentation_list());
      ev_set_integer(out, id == kMoving      ? state == 0 || state == 1
                          : id == kAnimating ? state == 0
                                             : state == 1);
      return;
    }
    case kNavigating:
      ev_set_integer(out, exkernel_is_navigating() != 0);
      return;
    case kNavTo:
      ev_set_integer(out, static_cast<int32_t>(exkernel_nav_to()));
      return;
    case kNavFrom:
      ev_set_integer(out, static_cast<int32_t>(exkernel_nav_from()));
      return;
    case kKey: {
      char text[64] = {};
      if (exkey_last_key) key_format(KEY_FORMAT_HIGH_CHARS, exkey_last_key, text, sizeof text);
      ev_set_string(out, text);
      return;
    }
    case kSearchPath: {
      Value stored;
      if (exvar_get_stored(kSearchPath, &stored)) {
        convert_to_row(row, &stored);
        ev_free_value(out);
        *out = stored;
        return;
      }
      MemBlockRef block = mem_alloc(kSearchPathSize, MEM_ZEROINIT);
      if (!block) return;
      build_search_path(open_current_piece.world, reinterpret_cast<char*>(block), kSearchPathSize);
      ev_free_value(out);
      ev_set_string_block(out, block);
      return;
    }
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
    case kCallStackText:
      exkernel_call_stack_text(out);
      return;
    case kCalledFrom:
      ev_set_integer(out, static_cast<int32_t>(exkernel_called_from(icon)));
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
      char title[ND_TITLE_MAX];
      title_get(icon, title, sizeof title);
      ev_set_string(out, title);
      return;
    }
    case kTimeRemaining:
      ev_set_real(out, exclock_time_remaining(icon) * 0.001);
      return;
    case kTimeOutRemaining: {
      double seconds = 0.0;
      ev_set_real(out, *exclock_get_timeout_remaining(&seconds));
      return;
    }
    case kTimeOutLimit: {
      double seconds = 0.0;
      ev_set_real(out, *exclock_get_timeout_limit(&seconds));
      return;
    }
    case kResponseTop:
    case kResponseLeft:
    case kResponseHeight:
    case kResponseWidth: {
      win::RECT r{};
      const int16_t has = exanswer_get_response_rect(icon, &r);
      ev_set_integer(out, !has                    ? 0
                          : id == kResponseTop    ? r.top
                          : id == kResponseLeft   ? r.left
                          : id == kResponseHeight ? r.bottom - r.top
                                                  : r.right - r.left);
      return;
    }
    case kGlobalTempo:
      ev_set_real(out, 15.0);
      get_stored(row, id, out);
      return;
    case kPathType:
    case kFileNameType:
    case kFileName:
    case kFileLocation:
    case kRecordsLocation:
    case kOrigWorkingDirectory:
      // What the engine stored (a jump carries OrigWorkingDirectory over).
      note_unbuilt_owner(id);
      get_stored(row, id, out);
      return;
    case kEventQueue:
      // No event is pending: an empty list, which the list functions take.
      note_unbuilt_owner(id);
      ev_free_value(out);
      listref_create(out, VT_LIST, 0, nullptr);
      return;
    default:
      if (note_unbuilt_owner(id)) return;  // the empty value of the row's type
      if (!get_clock(id, out) && !get_session(id, out)) get_stored(row, id, out);
      return;
  }
}

// The first name of a user name: after the first comma if there is one,
// white space skipped (as the judge takes it: also the full-width blank of a
// double-byte set), a first letter a-z made upper case, up to the next white
// space; whole characters.
std::string first_name(const char* text) {
  const char* p = strl_chr(text, ',');
  p = p ? p + 1 : text;
  while (*p && matchtx_is_space(p)) p = win::AnsiNext(p);
  std::string out;
  while (*p && !matchtx_is_space(p)) {
    const char* next = win::AnsiNext(p);
    out.append(p, next);
    p = next;
  }
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

// Rows whose getter answers also when no icon fits: Layer is -1, and no
// children (of no decision or interaction) leave nothing unselected or
// unmatched. The others read their empty value.
bool answers_without_icon(int16_t id) {
  return id == kLayer || id == kAllSelected || id == kAllCorrectMatched;
}

}  // namespace

int16_t sysvar_init() {
  build_table();
  exfsp_save_orig_directory();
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
        if (type == kIconInteraction) return valid_or_none(exbrdata_get_selected(icon));
        return parent_has_type(icon, kIconInteraction) ? icon : 0;
      case SVK_PATH:
        if (type == kIconDecision) return valid_or_none(exbrdata_get_selected(icon));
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
      return interaction ? valid_or_none(exbrdata_get_selected(interaction)) : 0;
    }
    case SVK_PATH: {
      NodeId decision = exkernel_current_decision();
      return decision ? valid_or_none(exbrdata_get_selected(decision)) : 0;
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
  if (!row) return;
  if (row->category == SYSVAR_CAT_UNAVAILABLE) {
    show_unavailable();
    return;
  }
  make_empty(row, out);
  const NodeId resolved = sysvar_resolve_icon(id, context, icon);
  if (!resolved && kind_of(row) != SVK_NONE && kind_of(row) != SVK_EVENT &&
      !answers_without_icon(id))
    return;
  Value score;
  ev_clear_value(&score);
  if (exscore_get(id, &score)) {
    ev_free_value(out);
    *out = score;
    return;
  }
  if (value_type(row) == VT_INTEGER) {
    ev_set_integer(out, sysvar_get_input(id, resolved));
    return;
  }
  get_value(row, id, resolved, out);
}

int32_t sysvar_get_input(int16_t index, NodeId icon) {
  int32_t v = 0;
  if (get_input(index, &v)) return v;
  const SysVarEntry* row = entry(index);
  if (!row || value_type(row) != VT_INTEGER) return 0;
  Value out;
  make_empty(row, &out);
  get_value(row, index, icon, &out);
  v = out.type == VT_INTEGER ? ev_get_int(&out) : 0;
  ev_free_value(&out);
  return v;
}

int16_t sysvar_set(NodeId context, int16_t id, NodeId icon, Value* value) {
  int16_t taken = 0;
  const SysVarEntry* row = entry(id);
  if (row && row->category == SYSVAR_CAT_UNAVAILABLE) show_unavailable();
  const NodeId resolved =
      row && row->category != SYSVAR_CAT_UNAVAILABLE ? sysvar_resolve_icon(id, context, icon) : 0;
  if (row && row->category != SYSVAR_CAT_UNAVAILABLE &&
      (resolved || kind_of(row) == SVK_NONE || kind_of(row) == SVK_EVENT)) {
    convert_to_row(row, value);
    const int32_t n = value->type == VT_INTEGER ? ev_get_int(value) : 0;
    taken = 1;
    switch (id) {
      case kEntryText: {
        const char* text = exvar_lock_data(value);
        exvar_set_entry_text(resolved, text ? text : "");
        exvar_unlock_data(value);
        break;
      }
      case kBranchPath: {
        int16_t at = 0;
        while (at < 4 && kBranchCodes[at] != n) ++at;
        if (at < 4)
          exdata_set_field(resolved, 5, at);
        else
          taken = 0;
        break;
      }
      case kPresetEntry:
        exmisc_set_preset_pending(0);
        exvar_set_stored(id, value);
        break;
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
      case kMovable:
        exdata_set_field(resolved, 2, n != 0);
        exdata_set_field(resolved, 3, n != 0);
        break;
      case kResume:
        if (piece_resumes())
          exkernel_set_resume(n != 0);
        else
          taken = 0;
        break;
      case kTimeOutLimit:
        exclock_set_timeout_limit(ev_get_real(value));
        break;
      case kForceCaps:
        exbrdata_set_force_caps(resolved, n != 0);
        break;
      case kResumeIcon:
        taken = exkernel_set_resume_icon(static_cast<uint16_t>(n & 0xFFFF)) == 0;
        break;
      case kLayer:
        taken = 0;
        break;
      case kIconLog:
        // Clamped before it is narrowed: 65536 is the largest log, not none.
        exkernel_set_icon_log_size(static_cast<int16_t>(n < 0 ? 0 : n > 100 ? 100 : n));
        break;
      case kChecked:
        exdata_set_field(resolved, 10, n != 0);
        exbutton_sync_checked(resolved, 1);
        break;
      case kGlobalTempo:
        exvar_set_stored(id, value);
        exmotion_update_tempo();
        break;
      case kDirectToScreen:
        taken = set_direct_to_screen(resolved, n != 0);
        break;
      case kEventsSuspended:
        exvar_set_stored(id, value);
        eevt_clear_counters();
        break;
      default:
        if (!exscore_set(id, value)) exvar_set_stored(id, value);
        break;
    }
  }
  ev_free_value(value);
  ev_clear_value(value);
  return taken;
}

void sysvar_reset(int16_t id) {
  const SysVarEntry* row = entry(id);
  if (!row) return;
  if (row->category == SYSVAR_CAT_UNAVAILABLE) {
    show_unavailable();
    return;
  }
  switch (id) {
    case kEntryText:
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
  ev_set_integer(out, id == kResume && piece_resumes() ? 1 : 0);
}

void sysvar_set_text_icon(NodeId icon) { text_icon = icon; }

int32_t sysvar_search_path(int16_t world, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = '\0';
  Value stored;
  if (exvar_get_stored(kSearchPath, &stored)) {
    const char* text = exvar_lock_data(&stored);
    if (text) strl_copy_bounded(buffer, text, size);
    exvar_unlock_data(&stored);
    ev_free_value(&stored);
  } else {
    build_search_path(world, buffer, size);
  }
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
