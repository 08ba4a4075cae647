// The built-in printer: its DCs, the escapes of a job and the PDF written
// at the end of it (see gdi.h, Printing).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "win/gdi/internal.h"
#include "win/kernel/codepage.h"
#include "win/kernel/dos.h"
#include "win/kernel/dospath.h"
#include "win/kernel/profile.h"
#include "win/kernel/trace.h"

extern char** environ;

namespace win::gdi {

struct PrintJob {
  int width = 0, height = 0;  // the page in pixels
  HDC hdc = 0;                // the printer DC the job belongs to
  bool lp = false;            // "LPT1:", else a folder resolved when the DC was made
  std::string host_dir, dos_dir;
  ABORTPROC abort = nullptr;
  bool in_doc = false;
  bool busy = false;       // inside NEWFRAME or ENDDOC: the abort procedure may run messages
  bool no_memory = false;  // a drawing found no memory for the page
  std::string doc_name;
  std::vector<uint8_t> page;                // 0x00RRGGBB, rows top down; empty until drawn on
  std::vector<std::vector<uint8_t>> pages;  // each page's RGB rows, deflated
};

namespace {

constexpr int kDpi = 300;
constexpr size_t kPartMax = 80;
constexpr size_t kPortMax = 259;  // a DOS path
constexpr int kRowsPerAsk = 32;   // rows deflated between calls of the abort procedure
constexpr size_t kWriteStep = 1 << 20;

struct PrintState {
  std::string last_file;
  std::vector<uint8_t> last_pdf;
  PrintFault fault = PrintFault::none;
};
PrintState& ps() {
  static PrintState s;
  return s;
}

bool take_fault(PrintFault f) {
  if (ps().fault != f) return false;
  ps().fault = PrintFault::none;
  return true;
}

bool is_printer_driver(std::string_view driver) {
  return user::same_name(driver, "PGNPRINT") || user::same_name(driver, "PGNPRINT.DRV");
}

bool is_lp_port(std::string_view port) {
  return user::same_name(port, "LPT1:") || user::same_name(port, "LPT1");
}

// DOS reads these names, with any extension, as devices in every folder.
bool is_dos_device(std::string_view part) {
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* name : {"PRN", "NUL", "AUX", "CON"})
    if (user::same_name(base, name)) return true;
  return base.size() == 4 && base[3] >= '0' && base[3] <= '9' &&
         (user::same_name(base.substr(0, 3), "LPT") || user::same_name(base.substr(0, 3), "COM"));
}

// A DOS folder, not a device port such as "FILE:", "COM1:" or "PRN", nor a
// network path: a colon only after a drive letter, no part naming a device.
bool is_folder_port(std::string_view port) {
  size_t colon = port.rfind(':');
  if (colon != std::string_view::npos && colon != 1) return false;
  if (port.size() >= 2 && (port[0] == '\\' || port[0] == '/') &&
      (port[1] == '\\' || port[1] == '/'))
    return false;
  std::string_view rest = colon == 1 ? port.substr(2) : port;
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find_first_of("\\/", at);
    if (end == std::string_view::npos) end = rest.size();
    if (is_dos_device(rest.substr(at, end - at))) return false;
    at = end + 1;
  }
  return true;
}

// Paper in pixels at 300 dpi: Letter 8.5 x 11 inches, A4 210 x 297 mm.
void page_size(int16_t paper, int16_t orientation, int* w, int* h) {
  if (paper == DMPAPER_A4) {
    *w = 2480;
    *h = 3508;
  } else {
    *w = 2550;
    *h = 3300;
  }
  if (orientation == DMORIENT_LANDSCAPE) std::swap(*w, *h);
}

// Texts of the system (the document's name, DOS paths) in the code page are
// shown in UTF-8.
void trace_print(const std::string& text) {
  if (trace_on("print")) trace("print", cp1252_to_utf8(text));
}

void end_job(PrintJob& job, const std::string& how) {
  job.in_doc = false;
  job.pages.clear();
  job.pages.shrink_to_fit();
  job.page.clear();
  job.page.shrink_to_fit();
  trace_print("end " + how);
}

int fail_job(PrintJob& job, int code) {
  end_job(job, "error " + std::to_string(code));
  return code;
}

int disk_error(int error) { return error == ENOSPC || error == EDQUOT ? SP_OUTOFDISK : SP_ERROR; }

// Asks the abort procedure whether to go on, so that a Cancel clicked
// meanwhile is seen: 1 to go on; SP_APPABORT when it answered FALSE (the job
// is then cancelled); SP_ERROR when the messages it ran ended the job
// (ABORTDOC, the DC deleted).
int ask_abort(PrintJob& job) {
  if (job.abort && !job.abort(job.hdc, 0)) {
    if (job.in_doc) end_job(job, "cancelled");
    return SP_APPABORT;
  }
  return job.in_doc ? 1 : SP_ERROR;
}

bool new_page(PrintJob& job) {
  if (take_fault(PrintFault::page_memory)) return false;
  try {
    // White; the unused top byte of each pixel is never read.
    job.page.assign(static_cast<size_t>(job.width) * job.height * 4, 0xFF);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The page's pixels as 24-bit RGB rows, deflated (a page never drawn on is
// white): 1, or an SP_ code (see ask_abort).
int deflate_page(PrintJob& job, std::vector<uint8_t>& out) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return SP_OUTOFMEMORY;
  int result = 1;
  try {
    std::vector<uint8_t> row(static_cast<size_t>(job.width) * 3, 0xFF);
    std::vector<uint8_t> chunk(1 << 16);
    out.clear();
    for (int y = 0; y < job.height && result == 1; ++y) {
      if (y % kRowsPerAsk == kRowsPerAsk - 1 && (result = ask_abort(job)) != 1) break;
      if (!job.page.empty()) {
        const uint8_t* p = job.page.data() + static_cast<size_t>(y) * job.width * 4;
        for (int x = 0; x < job.width; ++x, p += 4) {
          row[static_cast<size_t>(x) * 3] = p[2];
          row[static_cast<size_t>(x) * 3 + 1] = p[1];
          row[static_cast<size_t>(x) * 3 + 2] = p[0];
        }
      }
      const bool last = y == job.height - 1;
      z.next_in = row.data();
      z.avail_in = static_cast<uInt>(row.size());
      int r;
      do {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        r = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (r == Z_STREAM_ERROR) {
          result = SP_ERROR;
          break;
        }
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
      } while (z.avail_out == 0 || (last && r != Z_STREAM_END));
    }
  } catch (const std::bad_alloc&) {
    result = SP_OUTOFMEMORY;
  }
  deflateEnd(&z);
  return result;
}
// A length in points of pixels at 300 dpi (72 / 300 = 0.24), exactly.
std::string points(int pixels) {
  long v = static_cast<long>(pixels) * 24;
  std::string s = std::to_string(v / 100);
  long frac = v % 100;
  if (frac) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02ld", frac);
    std::string f = buf;
    if (f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return s;
}

void append(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The whole document: catalogue (1), page tree (2), then for each page its
// page object, image and content stream; the cross-reference table and the
// trailer.
std::vector<uint8_t> build_pdf(const PrintJob& job) {
  std::vector<uint8_t> out;
  std::vector<size_t> offsets;  // of objects 1..n
  auto begin_obj = [&] {
    offsets.push_back(out.size());
    append(out, std::to_string(offsets.size()) + " 0 obj\n");
  };
  append(out, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  begin_obj();
  append(out, "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  begin_obj();
  std::string kids;
  for (size_t i = 0; i < job.pages.size(); ++i)
    kids += (i ? " " : "") + std::to_string(3 + i * 3) + " 0 R";
  append(out, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(job.pages.size()) +
                  " >>\nendobj\n");
  const std::string w = points(job.width), h = points(job.height);
  for (size_t i = 0; i < job.pages.size(); ++i) {
    const std::string image = std::to_string(4 + i * 3), content = std::to_string(5 + i * 3);
    begin_obj();
    append(out, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                    "] /Resources << /XObject << /Im1 " + image + " 0 R >> >> /Contents " +
                    content + " 0 R >>\nendobj\n");
    begin_obj();
    append(out, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(job.width) +
                    " /Height " + std::to_string(job.height) +
                    " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                    std::to_string(job.pages[i].size()) + " >>\nstream\n");
    out.insert(out.end(), job.pages[i].begin(), job.pages[i].end());
    append(out, "\nendstream\nendobj\n");
    begin_obj();
    const std::string draw = "q " + w + " 0 0 " + h + " 0 0 cm /Im1 Do Q\n";
    append(out, "<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw +
                    "endstream\nendobj\n");
  }
  const size_t xref = out.size();
  append(out, "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n");
  for (size_t off : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    append(out, line);
  }
  append(out, "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
                  " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return out;
}

// Writes the bytes to a new file (fd), flushed, asking the abort procedure
// between steps: 1, or an SP_ code.
int write_fd(PrintJob& job, int fd, const std::vector<uint8_t>& bytes) {
  if (take_fault(PrintFault::disk_full)) return SP_OUTOFDISK;
  size_t done = 0;
  while (done < bytes.size()) {
    if (done % kWriteStep == 0 && done > 0)
      if (int a = ask_abort(job); a != 1) return a;
    size_t step = std::min(bytes.size() - done, kWriteStep - done % kWriteStep);
    ssize_t n = ::write(fd, bytes.data() + done, step);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return disk_error(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 && errno != EINVAL) return disk_error(errno);
  return 1;
}

// The names of a host folder's entries in upper case, read once for a
// job's whole search for a free name.
std::set<std::string> upper_names(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      for (char& c : n)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      names.insert(std::move(n));
    }
    ::closedir(d);
  }
  return names;
}

// A new PRINTnnn.PDF in the port's folder: written under a temporary name
// beside it, flushed and renamed into place, so a failed or interrupted
// write leaves no partial PDF under a printer's name. 1, or an SP_ code.
int write_to_folder(PrintJob& job, const std::vector<uint8_t>& pdf) {
  const std::string& dir = job.host_dir;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    if (::mkdir(dir.c_str(), 0777) != 0) return disk_error(errno);
  } else if (!S_ISDIR(st.st_mode)) {
    return SP_ERROR;  // a file holds the folder's name
  }
  const std::set<std::string> taken = upper_names(dir);
  std::vector<std::string> free_names;
  for (int n = 1; n <= 999; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "PRINT%03d.PDF", n);
    if (!taken.count(name)) free_names.emplace_back(name);
  }
  if (free_names.empty()) return SP_ERROR;  // every name taken
  std::string tmp = dir + "/.pgnprint-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return disk_error(errno);
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  int r = write_fd(job, fd, pdf);
  if (::close(fd) != 0 && r > 0) r = SP_ERROR;
  if (r > 0) r = ask_abort(job);
  std::string placed;
  for (size_t i = 0; r > 0 && i < free_names.size() && placed.empty(); ++i) {
    const std::string path = dir + "/" + free_names[i];
    int moved = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS))
      moved = ::rename(tmp.c_str(), path.c_str());  // a file system that cannot refuse a name
    if (moved == 0) {
      placed = free_names[i];
    } else if (errno != EEXIST) {
      r = disk_error(errno);
    }
  }
  if (r > 0 && placed.empty()) r = SP_ERROR;  // another writer took the names left
  if (r <= 0) {
    ::unlink(tmp.c_str());
    return r;
  }
  const std::string path = dir + "/" + placed;
  if (dos_host_flush_folder_of(path) != 0) return SP_ERROR;
  ps().last_file = path;
  std::string dos = job.dos_dir;
  if (dos.back() != '\\') dos += '\\';
  end_job(job, dos + placed);
  return 1;
}

// Waits for lp, asking the abort procedure meanwhile; a cancel stops lp.
// 1 when lp queued the job, or an SP_ code.
int wait_for_lp(PrintJob& job, pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return SP_ERROR;
    if (int a = ask_abort(job); a != 1) {
      ::kill(pid, SIGTERM);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return a;
    }
    const timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : SP_ERROR;
}

// The PDF handed to `lp` in a file of its own, removed once lp has queued
// it: 1, or an SP_ code. lp reads nothing and writes nowhere of ours: its
// messages would land among the program's own.
int write_to_lp(PrintJob& job, const std::vector<uint8_t>& pdf) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/pedagon-print-XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd < 0) return disk_error(errno);
  int r = write_fd(job, fd, pdf);
  if (::close(fd) != 0 && r > 0) r = SP_ERROR;
  if (r > 0) r = ask_abort(job);
  if (r > 0) {
    // CUPS takes the job's name in UTF-8.
    std::string title = cp1252_to_utf8(job.doc_name.empty() ? "Pedagon" : job.doc_name);
    char* argv[] = {const_cast<char*>("lp"),
                    const_cast<char*>("-s"),
                    const_cast<char*>("-t"),
                    title.data(),
                    const_cast<char*>("--"),
                    path.data(),
                    nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (int target : {0, 1, 2})
      posix_spawn_file_actions_addopen(&files, target, "/dev/null", target ? O_WRONLY : O_RDONLY,
                                       0);
    pid_t pid;
    if (::posix_spawnp(&pid, "lp", &files, nullptr, argv, environ) != 0)
      r = SP_ERROR;
    else
      r = wait_for_lp(job, pid);
    posix_spawn_file_actions_destroy(&files);
  }
  ::unlink(path.c_str());
  if (r > 0) end_job(job, "lp");
  return r;
}

int end_doc(PrintJob& job) {
  if (int a = ask_abort(job); a != 1) return a;
  if (job.pages.empty()) {
    end_job(job, "empty");
    return 1;
  }
  std::vector<uint8_t> pdf;
  try {
    pdf = build_pdf(job);
  } catch (const std::bad_alloc&) {
    return fail_job(job, SP_OUTOFMEMORY);
  }
  job.pages.clear();
  job.pages.shrink_to_fit();
  ps().last_file.clear();
  int r = job.lp ? write_to_lp(job, pdf) : write_to_folder(job, pdf);
  // Kept after the write (whatever it gave), moved rather than copied.
  ps().last_pdf = std::move(pdf);
  if (r == SP_APPABORT || !job.in_doc) return r;  // cancelled, or ended meanwhile
  return r < 0 ? fail_job(job, r) : r;
}

int new_frame(PrintJob& job) {
  if (int a = ask_abort(job); a != 1) return a;
  if (job.no_memory) return fail_job(job, SP_OUTOFMEMORY);
  job.pages.emplace_back();
  int r = deflate_page(job, job.pages.back());
  if (r == SP_APPABORT || !job.in_doc) return r;
  if (r != 1) return fail_job(job, r);
  trace_print("page " + std::to_string(job.pages.size()));
  // The next page is made when something is drawn on it.
  job.page.clear();
  job.page.shrink_to_fit();
  return 1;
}

int start_doc(PrintJob& job, int count, const void* in) {
  if (job.in_doc || job.busy) return SP_ERROR;  // one job at a time, even once ABORTDOC ended it
  job.doc_name.clear();
  if (in) {
    const char* name = static_cast<const char*>(in);
    size_t limit = count > 0 ? static_cast<size_t>(count) : 256;
    job.doc_name.assign(name, ::strnlen(name, limit));
  }
  job.pages.clear();
  job.page.clear();
  job.no_memory = false;
  job.in_doc = true;
  trace_print("start \"" + job.doc_name + "\" " + std::to_string(job.width) + "x" +
              std::to_string(job.height) + " " + std::to_string(kDpi));
  return 1;
}

// NEWFRAME and ENDDOC, which the abort procedure's messages may not enter
// again (nor STARTDOC: the step still holds the job's pages).
template <typename F>
int guarded(PrintJob& job, F step) {
  if (!job.in_doc || job.busy) return SP_ERROR;
  job.busy = true;
  int r = step();
  job.busy = false;
  return r;
}

}  // namespace

HDC print_create(LPCSTR driver, LPCSTR device, LPCSTR port, const void* init, bool info) {
  if (!driver || !is_printer_driver(driver)) return 0;
  if (!port || !*port) return 0;
  auto job = std::make_shared<PrintJob>();
  job->lp = is_lp_port(port);
  if (!job->lp) {
    // A relative port is the folder it names now, whatever the job's
    // folder changes.
    if (!is_folder_port(port)) return 0;
    std::optional<std::string> host = dos_to_host(port), dos = dos_full_path(port);
    if (!host || !dos) return 0;
    job->host_dir = *host;
    job->dos_dir = *dos;
  }
  DEVMODE settings;
  print_driver_settings(device, nullptr, &settings);
  if (const auto* given = static_cast<const DEVMODE*>(init);
      given && given->dmSize == sizeof(DEVMODE)) {
    if (given->dmFields & DM_PAPERSIZE) settings.dmPaperSize = given->dmPaperSize;
    if (given->dmFields & DM_ORIENTATION) settings.dmOrientation = given->dmOrientation;
  }
  page_size(settings.dmPaperSize, settings.dmOrientation, &job->width, &job->height);
  gdi_attach();
  Object* o;
  HDC h = obj_new(Kind::dc, &o);
  if (!h) return 0;
  job->hdc = h;
  o->dc = std::make_unique<Dc>();
  o->dc->kind = info ? Dc::Kind::info : Dc::Kind::printer;
  o->dc->hdc = h;
  o->dc->print = std::move(job);
  dc_defaults(*o->dc);
  return h;
}

int print_caps(const Dc& dc, int index) {
  const PrintJob& job = *dc.print;
  switch (index) {
    case DRIVERVERSION:
      return static_cast<int>(kPrintDriverVersion);
    case TECHNOLOGY:
      return DT_RASPRINTER;
    case HORZSIZE:
      return job.width * 254 / (kDpi * 10);  // millimetres
    case VERTSIZE:
      return job.height * 254 / (kDpi * 10);
    case HORZRES:
      return job.width;
    case VERTRES:
      return job.height;
    case BITSPIXEL:
      return 24;
    case PLANES:
      return 1;
    case NUMBRUSHES:
    case NUMCOLORS:
      return -1;
    case NUMPENS:
      return 100;
    case CURVECAPS:
    case POLYGONALCAPS:
      return 0xFF;
    case LINECAPS:
      return 0xFE;
    case TEXTCAPS:
      return 0x7E00;
    case CLIPCAPS:
      return 1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT |
             RC_STRETCHDIB;
    case ASPECTX:
    case ASPECTY:
      return kDpi;
    case ASPECTXY:
      return 424;  // the diagonal of a square pixel
    case LOGPIXELSX:
    case LOGPIXELSY:
      return kDpi;
    case COLORRES:
      return 24;
    default:
      return 0;
  }
}

bool print_surface(Dc& dc, Surface& out) {
  PrintJob& job = *dc.print;
  if (!job.in_doc) return false;
  // Made when first needed, so a job's end never needs a page's memory.
  if (job.page.empty() && (job.no_memory || !new_page(job))) {
    job.no_memory = true;  // NEWFRAME answers SP_OUTOFMEMORY
    return false;
  }
  out = Surface{job.page.data(), job.width, job.height, 32, static_cast<size_t>(job.width) * 4};
  return true;
}

void print_deleted(Dc& dc) {
  if (dc.print->in_doc) end_job(*dc.print, "cancelled");
}

}  // namespace win::gdi

namespace win {

using namespace gdi;

int Escape(HDC hdc, int escape, int count, const void* in, void* out) {
  Dc* dc = dc_of(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->print) return 0;  // no escape of the display's is known
  // Held for the call: the abort procedure may delete the DC.
  std::shared_ptr<PrintJob> held = dc->print;
  PrintJob& job = *held;
  if (escape == GETSCALINGFACTOR) {
    if (out) *static_cast<POINT*>(out) = POINT{0, 0};  // the page is drawn 1:1
    return 1;
  }
  if (dc->kind != Dc::Kind::printer) return 0;  // an information context prints nothing
  switch (escape) {
    case SETABORTPROC:
      job.abort = in ? *static_cast<const ABORTPROC*>(in) : nullptr;
      return 1;
    case STARTDOC:
      return start_doc(job, count, in);
    case NEWFRAME:
      return guarded(job, [&] { return new_frame(job); });
    case ENDDOC:
      return guarded(job, [&] { return end_doc(job); });
    case ABORTDOC:
      if (!job.in_doc) return SP_ERROR;
      end_job(job, "cancelled");
      return 1;
    default:
      return 0;
  }
}

void print_driver_settings(LPCSTR device, LPCSTR profile, DEVMODE* out) {
  *out = DEVMODE{};
  std::string name = device ? std::string(device).substr(0, sizeof out->dmDeviceName - 1) : "";
  std::memcpy(out->dmDeviceName, name.data(), name.size());
  out->dmDriverVersion = kPrintDriverVersion;
  out->dmSize = sizeof(DEVMODE);
  out->dmDriverExtra = 0;
  out->dmFields = DM_ORIENTATION | DM_PAPERSIZE;
  out->dmPaperSize = DMPAPER_LETTER;
  out->dmOrientation = DMORIENT_PORTRAIT;
  if (name.empty()) return;
  auto read = [&](const char* key) {
    return profile ? GetPrivateProfileInt(name.c_str(), key, 0, profile)
                   : GetProfileInt(name.c_str(), key, 0);
  };
  if (read("Paper") == DMPAPER_A4) out->dmPaperSize = DMPAPER_A4;
  if (read("Orientation") == DMORIENT_LANDSCAPE) out->dmOrientation = DMORIENT_LANDSCAPE;
}

BOOL print_store_driver_settings(LPCSTR device, LPCSTR profile, const DEVMODE& settings) {
  if (!device || !*device) return FALSE;
  std::string paper =
      std::to_string(settings.dmPaperSize == DMPAPER_A4 ? DMPAPER_A4 : DMPAPER_LETTER);
  std::string orient = std::to_string(
      settings.dmOrientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
  auto write = [&](const char* key, const std::string& value) {
    return profile ? WritePrivateProfileString(device, key, value.c_str(), profile)
                   : WriteProfileString(device, key, value.c_str());
  };
  return write("Paper", paper) && write("Orientation", orient) ? TRUE : FALSE;
}

PrinterDeviceLine print_parse_device_line(std::string_view line) {
  PrinterDeviceLine d;
  std::string* parts[] = {&d.device, &d.driver, &d.port};
  size_t i = 0;
  for (std::string* part : parts) {
    if (part != &d.device) {
      if (i >= line.size()) break;
      ++i;  // the comma
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    }
    size_t end = line.find(',', i);
    if (end == std::string_view::npos) end = line.size();
    // A port cut short would name another folder: one too long is dropped.
    if (part != &d.port)
      *part = std::string(line.substr(i, std::min(end - i, kPartMax)));
    else if (end - i <= kPortMax)
      *part = std::string(line.substr(i, end - i));
    i = end;
  }
  return d;
}

const std::string& print_last_file() { return ps().last_file; }
const std::vector<uint8_t>& print_last_pdf() { return ps().last_pdf; }
void print_fail_next(PrintFault fault) { ps().fault = fault; }

}  // namespace win
