#include "core/text/syserr.h"

#include <cstring>

#include "core/text/ini.h"
#include "core/text/strl.h"
#include "core/text/utl.h"
#include "win/kernel/ansi.h"
#include "win/kernel/dos.h"
#include "win/kernel/files.h"
#include "win/kernel/module.h"
#include "win/kernel/sysinfo.h"

namespace {

constexpr int kLogName = 49;  // "Q4W.LOG"
constexpr char kInternalTitle[] = "Internal Error";
constexpr int kTitleChars = 20;
constexpr int kTextSize = 100;
constexpr int kEntrySize = 1024;

// Set while an entry is being written.
int16_t syserr_log_busy = 0;

char syserr_os_text[kTextSize];
char syserr_file_text[kTextSize];

struct ErrorText {
  int16_t code;
  int16_t string;
};

constexpr ErrorText kOsTexts[] = {
    {0, 7053},  {2, 7055},  {3, 7073},  {5, 7072},  {6, 7088},  {7, 7064},
    {8, 7054},  {9, 7056},  {12, 7057}, {13, 7058}, {17, 7059}, {18, 7060},
    {19, 7074}, {22, 7061}, {24, 7062}, {28, 7063}, {32, 7065},
};

// The file layer's own write-protect code sits with the program's codes.
constexpr ErrorText kFileTexts[] = {
    {500, 7074},  {5000, 7066}, {5001, 7067}, {5002, 7070}, {5003, 7071}, {5004, 7069},
    {5005, 7068}, {5007, 7068}, {5008, 7077}, {5009, 7075}, {5011, 7552}, {5012, 7553},
    {5013, 7087}, {6000, 7076}, {6002, 7094}, {7003, 7554}, {7004, 7555}, {8008, 7089},
    {8009, 7089}, {8011, 7090}, {8012, 7091}, {8013, 7092},
};
constexpr int16_t kUnknownText = 7052;

template <size_t N>
int16_t syserr_text_id(const ErrorText (&table)[N], int16_t code) {
  for (const ErrorText& t : table) {
    if (t.code == code) return t.string;
  }
  return 0;
}

const char* syserr_format_text(char* out, int16_t string, int16_t code) {
  char format[kTextSize];
  strl_load_string(format, sizeof format, string, 0);
  pf_sprintf(out, kTextSize, format, code);
  return out;
}

// Appends formatted text to the entry, never beyond its end.
class Entry {
 public:
  template <typename... Args>
  void add(const char* format, const Args&... args) {
    used_ += pf_sprintf(text_ + used_, kEntrySize - used_, format, args...);
  }
  const char* text() const { return text_; }
  int length() const { return used_; }

 private:
  char text_[kEntrySize] = {};
  int used_ = 0;
};

// The lines of an entry, in order.
void syserr_compose(Entry& entry, const char* title, const char* text) {
  char cut[kTitleChars + 1];
  strl_copy_bounded(cut, title, sizeof cut);
  entry.add("+++ %s: %s\r\n", cut, text ? text : "");

  win::DosDate date;
  win::DosTime time;
  win::dos_getdate(&date);
  win::dos_gettime(&time);
  entry.add("%02d/%02d/%02d %02d:%02d:%02d\r\n", int16_t{date.month}, int16_t{date.day},
            static_cast<int16_t>(date.year % 100), int16_t{time.hour}, int16_t{time.minute},
            int16_t{time.second});

  char program[INI_PATH_SIZE];
  if (win::GetModuleFileName(win::kProgramInstance, program, sizeof program) == 0)
    program[0] = '\0';
  char version[128];
  utl_version_text(version, sizeof version, 1);
  entry.add("%s %s\r\n", program, version);

  // The layer is never a debugging build of Windows, so no "Debug " comes
  // first.
  win::DWORD v = win::GetVersion();
  win::DWORD flags = win::GetWinFlags();
  entry.add("Windows %d.%d %s mode, DOS %d.%d (WinFlags %#08lX)\r\n", int16_t{win::LOBYTE(v)},
            int16_t{win::HIBYTE(win::LOWORD(v))},
            (flags & win::WF_ENHANCED) ? "enhanced" : "standard",
            int16_t{win::HIBYTE(win::HIWORD(v))}, int16_t{win::LOBYTE(win::HIWORD(v))},
            static_cast<uint32_t>(flags));

  // The "Course: " and "Records: " lines name the open piece and its user
  // records; the piece-opening module keeps them, and until it exists no
  // piece is ever open.

  entry.add("\r\n");
}

// Restores the error mode, closes the log and clears the guard, also when
// an internal error unwinds through the write.
class LogWrite {
 public:
  LogWrite() : old_mode_(win::SetErrorMode(win::SEM_FAILCRITICALERRORS)) {}
  ~LogWrite() {
    if (file_ != win::HFILE_ERROR) win::_lclose(file_);
    win::SetErrorMode(old_mode_);
    syserr_log_busy = 0;
  }
  LogWrite(const LogWrite&) = delete;
  LogWrite& operator=(const LogWrite&) = delete;

  bool open(const char* path) {
    file_ = win::_lopen(path, static_cast<int>(win::OF_READWRITE));
    if (file_ == win::HFILE_ERROR) file_ = win::_lcreat(path, 0);
    return file_ != win::HFILE_ERROR;
  }
  bool append(const char* bytes, int length) {
    if (win::_llseek(file_, 0, 2) == win::HFILE_ERROR) return false;
    return win::_lwrite(file_, bytes, static_cast<win::UINT>(length)) ==
           static_cast<win::UINT>(length);
  }

 private:
  win::UINT old_mode_;
  win::HFILE file_ = win::HFILE_ERROR;
};

bool syserr_logging_on() {
  char value[80];
  ini_read_string(value, sizeof value, INI_SECTION_DEBUG, INI_KEY_SHOW_ERRORS, "");
  win::AnsiUpper(value);
  return value[0] == 'Y' || value[0] == 'T' || value[0] == '1';
}

}  // namespace

int16_t syserr_log(const char* title, const char* text) {
  if (syserr_log_busy) return 1;
  // The guard is taken by the writer first, so it is given back however the
  // entry ends (reading the settings may itself raise an internal error).
  LogWrite write;
  syserr_log_busy = 1;
  if (!syserr_logging_on()) return 0;
  char path[INI_PATH_SIZE];
  char name[16];
  int folder = ini_windows_folder(path, sizeof path);
  int name_length = strl_load_string(name, sizeof name, kLogName, 0);
  // A log that cannot be named, opened or written answers failure.
  if (folder == 0 || name_length == 0 || folder + name_length >= INI_PATH_SIZE) return 0;
  std::strcpy(path + folder, name);
  if (!write.open(path)) return 0;
  Entry entry;
  syserr_compose(entry, title, text);
  return write.append(entry.text(), entry.length()) ? 1 : 0;
}

void syserr_vinternal(const char* format, PfArgList args) {
  InternalError error{1, {}};
  pf_vsprintf(error.message, sizeof error.message, format, args);
  syserr_log(kInternalTitle, error.message);
  syserr_show_box(kInternalTitle, error.message);
  if (syserr_debug_keys_down()) win::DebugBreak();
  throw error;
}

const char* oserr_error_text(int16_t code) {
  int16_t string = syserr_text_id(kOsTexts, code);
  if (string) return syserr_format_text(syserr_os_text, string, code);
  // A copy, so that this answer lasts until the next call of this function.
  strl_copy_bounded(syserr_os_text, oserr_file_error_text(code), sizeof syserr_os_text);
  return syserr_os_text;
}

const char* oserr_file_error_text(int16_t code) {
  int16_t string = syserr_text_id(kFileTexts, code);
  return syserr_format_text(syserr_file_text, string ? string : kUnknownText, code);
}
