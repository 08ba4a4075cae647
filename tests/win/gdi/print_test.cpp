// The built-in printer: its DCs' answers, a job's escapes and the PDF that
// ENDDOC writes, read back page by page.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/drive_folder.h"
#include "tests/support/pdf_pages.h"
#include "tests/support/traced.h"
#include "tests/win/gdi/gdi_fixture.h"
#include "win/kernel/config.h"
#include "win/kernel/dospath.h"
#include "win/kernel/profile.h"

namespace gditest {
namespace {

namespace fs = std::filesystem;

class PrintTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    drive.map("pgn-print");
    host_config().windows_dir = drive.host("WINDOWS");
    print_fail_next(PrintFault::none);
  }
  void TearDown() override {
    host_config().windows_dir.clear();
    drive.unmap();
    GdiTest::TearDown();
  }
  HDC printer(LPCSTR port = "C:\\PRINTS", const DEVMODE* init = nullptr) {
    return CreateDC("PGNPRINT", "Pedagon PDF", port, init);
  }
  static std::vector<pgn_test::PdfPage> pages_of(const std::vector<uint8_t>& pdf) {
    std::vector<pgn_test::PdfPage> pages;
    std::string error;
    EXPECT_TRUE(pgn_test::pdf_pages(pdf, &pages, &error)) << error;
    return pages;
  }
  static uint32_t rgb_at(const pgn_test::PdfPage& p, int x, int y) {
    size_t i = (static_cast<size_t>(y) * p.width + x) * 3;
    return static_cast<uint32_t>(p.rgb[i] << 16 | p.rgb[i + 1] << 8 | p.rgb[i + 2]);
  }

  pgn_test::DriveFolder drive;
};

TEST_F(PrintTest, ContextsAnswerThePageOfTheSettings) {
  DEVMODE a4;
  a4.dmSize = sizeof(DEVMODE);
  a4.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
  a4.dmPaperSize = DMPAPER_A4;
  a4.dmOrientation = DMORIENT_LANDSCAPE;
  DEVMODE short_record = a4;
  short_record.dmSize = 12;  // not a record of this driver: its settings are not read
  struct Row {
    const char* driver;
    const DEVMODE* init;
    int width, height, mm_w, mm_h;
  } rows[] = {
      {"PGNPRINT", nullptr, 2550, 3300, 215, 279},
      {"pgnprint.drv", &a4, 3508, 2480, 297, 209},
      {"PGNPRINT", &short_record, 2550, 3300, 215, 279},
  };
  for (const Row& r : rows) {
    for (bool info : {true, false}) {
      HDC dc = info ? CreateIC(r.driver, "Pedagon PDF", "LPT1:", r.init)
                    : CreateDC(r.driver, "Pedagon PDF", "C:\\PRINTS", r.init);
      ASSERT_NE(dc, 0u) << r.driver;
      EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
      EXPECT_EQ(GetDeviceCaps(dc, HORZRES), r.width);
      EXPECT_EQ(GetDeviceCaps(dc, VERTRES), r.height);
      EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), r.mm_w);
      EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), r.mm_h);
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
      EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
      EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & (RC_BITBLT | RC_STRETCHDIB | RC_PALETTE),
                RC_BITBLT | RC_STRETCHDIB);
      POINT scale{5, 5};
      EXPECT_EQ(Escape(dc, GETSCALINGFACTOR, 0, nullptr, &scale), 1);
      EXPECT_EQ(scale.x, 0);
      EXPECT_EQ(scale.y, 0);
      EXPECT_TRUE(DeleteDC(dc));
    }
  }
  // No port, a port on no drive, a device port and other drivers make nothing;
  // the display is still the display.
  EXPECT_EQ(CreateIC("PGNPRINT", "Pedagon PDF", "", nullptr), 0u);
  EXPECT_EQ(CreateDC("PGNPRINT", "Pedagon PDF", nullptr, nullptr), 0u);
  EXPECT_EQ(CreateDC("PGNPRINT", "Pedagon PDF", "Q:\\PRINTS", nullptr), 0u);
  EXPECT_EQ(CreateDC("PGNPRINT", "Pedagon PDF", "FILE:", nullptr), 0u);
  EXPECT_EQ(CreateIC("PGNPRINT", "Pedagon PDF", "COM1:", nullptr), 0u);
  EXPECT_EQ(CreateIC("EPSON9", "Epson FX-80", "LPT1:", nullptr), 0u);
  HDC display = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(display, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSX), 96);
  EXPECT_EQ(Escape(display, STARTDOC, 7, "Pedagon", nullptr), 0);
  DeleteDC(display);
}

TEST_F(PrintTest, AJobOfTwoPagesIsOnePdfInTheFolder) {
  HDC dc = printer();
  ASSERT_NE(dc, 0u);
  // Drawing outside a document reaches no page.
  RECT before{0, 0, 10, 10};
  EXPECT_EQ(FillRect(dc, &before, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  // A 4-bit DIB of 2 x 2 (top row red and black, bottom row green and
  // blue), three times as large at (30, 60).
  Dib dib = make_dib(2, 2, 4, BI_RGB, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
                     {0x23, 0, 0, 0, 0x10, 0, 0, 0});
  std::string trace = pgn_test::traced("print", [&] {
    EXPECT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
    EXPECT_EQ(StretchDIBits(dc, 30, 60, 6, 6, 0, 0, 2, 2, dib.bits(), dib.info(), DIB_RGB_COLORS,
                            SRCCOPY),
              2);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    EXPECT_EQ(
        SetDIBitsToDevice(dc, 2549, 3298, 2, 2, 0, 0, 0, 2, dib.bits(), dib.info(), DIB_RGB_COLORS),
        2);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  });
  EXPECT_EQ(trace,
            "print: start \"Pedagon\" 2550x3300 300\nprint: page 1\nprint: page 2\n"
            "print: end C:\\PRINTS\\PRINT001.PDF\n");
  EXPECT_EQ(print_last_file(), drive.host("PRINTS/PRINT001.PDF"));
  std::vector<pgn_test::PdfPage> pages;
  std::string error;
  ASSERT_TRUE(pgn_test::pdf_file_pages(print_last_file(), &pages, &error)) << error;
  ASSERT_EQ(pages.size(), 2u);
  for (const auto& p : pages) {
    EXPECT_EQ(p.media_box, "0 0 612 792");
    EXPECT_EQ(p.width, 2550);
    EXPECT_EQ(p.height, 3300);
  }
  struct Pixel {
    size_t page;
    int x, y;
    uint32_t rgb;
  } pixels[] = {
      {0, 29, 60, 0xFFFFFF},     {0, 30, 60, 0xFF0000},
      {0, 32, 62, 0xFF0000},     {0, 33, 60, 0x000000},
      {0, 30, 63, 0x00FF00},     {0, 35, 65, 0x0000FF},
      {0, 36, 65, 0xFFFFFF},     {0, 35, 66, 0xFFFFFF},
      {1, 30, 60, 0xFFFFFF},  // the next page starts white
      {1, 2549, 3298, 0xFF0000}, {1, 2549, 3299, 0x00FF00},
      {1, 2548, 3299, 0xFFFFFF},
  };
  for (const Pixel& px : pixels)
    EXPECT_EQ(rgb_at(pages[px.page], px.x, px.y), px.rgb) << px.page << " " << px.x << "," << px.y;

  // The next job takes the next free name, whatever the case of those there.
  // The name is the count's first characters, in the code page.
  std::ofstream(drive.host("PRINTS/print002.pdf")) << "x";
  trace = pgn_test::traced("print", [&] {
    EXPECT_EQ(Escape(dc, STARTDOC, 5,
                     "\xDC"
                     "bung 2",
                     nullptr),
              1);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  });
  EXPECT_EQ(trace,
            "print: start \"\u00DCbung\" 2550x3300 300\nprint: page 1\n"
            "print: end C:\\PRINTS\\PRINT003.PDF\n");
  ASSERT_EQ(pages_of(print_last_pdf()).size(), 1u);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);  // no job
  DeleteDC(dc);
}

BOOL give_up(HDC, int) { return FALSE; }
BOOL go_on(HDC, int) { return TRUE; }

TEST_F(PrintTest, CancelledJobsWriteNothing) {
  struct Row {
    const char* name;
    int (*end)(HDC);  // ends the job, answers the last escape's result
    int result;
  } rows[] = {
      {"abort procedure",
       [](HDC dc) {
         ABORTPROC proc = give_up;
         Escape(dc, SETABORTPROC, 0, &proc, nullptr);
         int r = Escape(dc, NEWFRAME, 0, nullptr, nullptr);
         return r == SP_APPABORT ? Escape(dc, ENDDOC, 0, nullptr, nullptr) : r;
       },
       SP_ERROR},
      {"ABORTDOC", [](HDC dc) { return Escape(dc, ABORTDOC, 0, nullptr, nullptr); }, 1},
      {"deleted", [](HDC dc) { return DeleteDC(dc) ? 1 : 0; }, 1},
      {"deleted by the abort procedure",
       [](HDC dc) {
         ABORTPROC proc = [](HDC self, int) -> BOOL { return DeleteDC(self); };
         Escape(dc, SETABORTPROC, 0, &proc, nullptr);
         return Escape(dc, NEWFRAME, 0, nullptr, nullptr);
       },
       SP_ERROR},
  };
  for (const Row& r : rows) {
    HDC dc = printer();
    ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
    std::string trace =
        pgn_test::traced("print", [&] { EXPECT_EQ(r.end(dc), r.result) << r.name; });
    EXPECT_EQ(trace, "print: end cancelled\n") << r.name;
    DeleteDC(dc);
  }
  EXPECT_FALSE(fs::exists(drive.host("PRINTS")));
  // An abort procedure that goes on is asked at each page.
  HDC dc = printer();
  ABORTPROC proc = go_on;
  EXPECT_EQ(Escape(dc, SETABORTPROC, 0, &proc, nullptr), 1);
  EXPECT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  EXPECT_TRUE(fs::exists(drive.host("PRINTS/PRINT001.PDF")));
  DeleteDC(dc);
}

// An abort procedure that counts its calls and answers FALSE at one of them.
struct Asked {
  int calls = 0, cancel_at = 0;  // 0: never
};
Asked& asked() {
  static Asked a;
  return a;
}
BOOL counting(HDC, int code) {
  EXPECT_EQ(code, 0);
  return ++asked().calls != asked().cancel_at;
}

TEST_F(PrintTest, TheAbortProcedureIsAskedThroughoutTheLongSteps) {
  // Going on: NEWFRAME asks before it starts and every 32 rows of the 3300
  // it deflates; ENDDOC before it starts and before the PDF takes its name.
  HDC dc = printer();
  ABORTPROC proc = counting;
  ASSERT_EQ(Escape(dc, SETABORTPROC, 0, &proc, nullptr), 1);
  asked() = {};
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  EXPECT_EQ(asked().calls, 1 + 3300 / 32);
  asked().calls = 0;
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  EXPECT_EQ(asked().calls, 2);
  ASSERT_TRUE(fs::remove(drive.host("PRINTS/PRINT001.PDF")));

  // FALSE at any of those calls cancels the job and writes nothing.
  struct Row {
    int escape, cancel_at;
  } rows[] = {{NEWFRAME, 1}, {NEWFRAME, 2}, {NEWFRAME, 1 + 3300 / 32}, {ENDDOC, 1}, {ENDDOC, 2}};
  for (const Row& r : rows) {
    ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
    asked() = {};
    if (r.escape == ENDDOC) {
      ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    }
    asked() = {.cancel_at = r.cancel_at};
    std::string trace = pgn_test::traced(
        "print", [&] { EXPECT_EQ(Escape(dc, r.escape, 0, nullptr, nullptr), SP_APPABORT); });
    EXPECT_EQ(trace, "print: end cancelled\n") << r.escape << " " << r.cancel_at;
    EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);
    EXPECT_TRUE(fs::is_empty(drive.host("PRINTS"))) << r.escape << " " << r.cancel_at;
  }

  // The procedure's messages cannot start the page or the end again, nor a
  // new job in place of one they ended.
  proc = [](HDC self, int) -> BOOL {
    EXPECT_EQ(Escape(self, NEWFRAME, 0, nullptr, nullptr), SP_ERROR);
    EXPECT_EQ(Escape(self, ENDDOC, 0, nullptr, nullptr), SP_ERROR);
    EXPECT_EQ(Escape(self, STARTDOC, 7, "Pedagon", nullptr), SP_ERROR);
    return TRUE;
  };
  ASSERT_EQ(Escape(dc, SETABORTPROC, 0, &proc, nullptr), 1);
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  EXPECT_TRUE(fs::exists(drive.host("PRINTS/PRINT001.PDF")));
  proc = [](HDC self, int) -> BOOL {
    EXPECT_EQ(Escape(self, ABORTDOC, 0, nullptr, nullptr), 1);
    EXPECT_EQ(Escape(self, STARTDOC, 7, "Pedagon", nullptr), SP_ERROR);
    return TRUE;
  };
  ASSERT_EQ(Escape(dc, SETABORTPROC, 0, &proc, nullptr), 1);
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_ERROR);
  EXPECT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);  // once the step is over
  DeleteDC(dc);
}

TEST_F(PrintTest, PortsAreFoldersResolvedWhenTheDcIsMade) {
  // DOS device names, as a port or a part of one, and network paths are no
  // folders; "LPT1" is LPT1:.
  for (const char* port :
       {"PRN", "nul", "AUX", "CON", "LPT2", "com1", "C:\\NUL", "C:\\LPT2\\PRINTS",
        "PRINTS\\PRN.TXT", "C:\\AUX.PDF", "C:PRN", "\\\\server\\share", "//server/share"})
    EXPECT_EQ(CreateDC("PGNPRINT", "Pedagon PDF", port, nullptr), 0u) << port;
  for (const char* port : {"LPT1", "C:\\LPT10", "C:\\CONFIG"}) {
    HDC dc = CreateDC("PGNPRINT", "Pedagon PDF", port, nullptr);
    EXPECT_NE(dc, 0u) << port;
    DeleteDC(dc);
  }
  // A relative port is the folder it named when the DC was made.
  fs::create_directories(drive.host("JOBS"));
  ASSERT_TRUE(dos_set_current_dir("C:\\JOBS"));
  HDC dc = printer("PRINTS");
  ASSERT_TRUE(dos_set_current_dir("C:\\"));
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  std::string trace =
      pgn_test::traced("print", [&] { EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1); });
  EXPECT_EQ(trace, "print: end C:\\JOBS\\PRINTS\\PRINT001.PDF\n");
  EXPECT_EQ(print_last_file(), drive.host("JOBS/PRINTS/PRINT001.PDF"));
  DeleteDC(dc);
}

TEST_F(PrintTest, FailuresAnswerTheirCodes) {
  HDC dc = printer();
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_ERROR);  // outside a document
  EXPECT_EQ(Escape(dc, ABORTDOC, 0, nullptr, nullptr), SP_ERROR);
  // The page's memory is taken when it is first drawn on: a page never
  // drawn on, and the end of the job after the last page, need none.
  RECT all{0, 0, 100, 100};
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  print_fail_next(PrintFault::page_memory);
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  EXPECT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), SP_ERROR);  // one job at a time
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  ASSERT_EQ(pages_of(print_last_pdf()).size(), 1u);
  EXPECT_EQ(rgb_at(pages_of(print_last_pdf())[0], 0, 0), 0xFFFFFFu);
  // A drawing that finds no memory fails, and so does the page.
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  EXPECT_EQ(FillRect(dc, &all, black), 0);
  EXPECT_EQ(FillRect(dc, &all, black), 0);
  std::string trace = pgn_test::traced(
      "print", [&] { EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_OUTOFMEMORY); });
  EXPECT_EQ(trace, "print: end error -5\n");
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);
  fs::remove_all(drive.host("PRINTS"));

  // A full disk leaves no file behind; an empty job writes none.
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  print_fail_next(PrintFault::disk_full);
  trace = pgn_test::traced(
      "print", [&] { EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_OUTOFDISK); });
  EXPECT_EQ(trace, "print: end error -4\n");
  EXPECT_TRUE(fs::is_empty(drive.host("PRINTS")));
  EXPECT_EQ(print_last_file(), "");
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  EXPECT_EQ(FillRect(dc, &all, black), 1);  // the page has memory again
  trace = pgn_test::traced("print", [&] { EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1); });
  EXPECT_EQ(trace, "print: end empty\n");
  EXPECT_TRUE(fs::is_empty(drive.host("PRINTS")));
  DeleteDC(dc);

  // A folder whose parent is missing cannot be made.
  dc = printer("C:\\NONE\\PRINTS");
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);
  DeleteDC(dc);
  // When all 999 names are taken the job fails, leaving nothing behind.
  fs::create_directories(drive.host("FULL"));
  for (int n = 1; n <= 999; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, n % 2 ? "PRINT%03d.PDF" : "print%03d.pdf", n);
    std::ofstream(drive.host("FULL/") + name) << "x";
  }
  dc = printer("C:\\FULL");
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  trace = pgn_test::traced("print",
                           [&] { EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR); });
  EXPECT_EQ(trace, "print: end error -1\n");
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(drive.host("FULL"))) {
    EXPECT_EQ(fs::file_size(e.path()), 1u) << e.path();
    ++entries;
  }
  EXPECT_EQ(entries, 999u);
  DeleteDC(dc);

  // A Windows folder whose PRINTS is a file still gets its WIN.INI; the
  // printer it names then fails at the end of each job.
  fs::remove_all(drive.host("WINDOWS"));
  fs::create_directories(drive.host("WINDOWS"));
  std::ofstream(drive.host("WINDOWS/PRINTS")) << "x";
  char line[80];
  ASSERT_EQ(GetProfileString("windows", "device", "", line, sizeof line), 38);
  PrinterDeviceLine device = print_parse_device_line(line);
  EXPECT_EQ(device.port, "C:\\WINDOWS\\PRINTS");
  dc = CreateDC(device.driver.c_str(), device.device.c_str(), device.port.c_str(), nullptr);
  ASSERT_NE(dc, 0u);
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);
  DeleteDC(dc);

  // An information context starts no job.
  HDC ic = CreateIC("PGNPRINT", "Pedagon PDF", "C:\\PRINTS", nullptr);
  EXPECT_EQ(Escape(ic, STARTDOC, 7, "Pedagon", nullptr), 0);
  DeleteDC(ic);
}

// PATH for the test's length: `lp` is looked for there.
class PathFor {
 public:
  explicit PathFor(const std::string& dir) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", dir.c_str(), 1);
  }
  ~PathFor() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST_F(PrintTest, Lpt1GoesToLp) {
  fs::create_directories(drive.host("bin"));
  const std::string lp = drive.host("bin/lp");
  // The stand-in keeps its arguments and a copy of the file it is given.
  // The stand-in keeps its arguments, where its input and output go and a
  // copy of the file it is given.
  std::ofstream(lp) << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
                       "for a in \"$@\"; do echo \"$a\" >> \"$d/args\"; f=\"$a\"; done\n"
                       "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                       "echo \"$fds\" > \"$d/fds\"\n"
                       "echo noise; echo noise >&2\ncp \"$f\" \"$d/copy.pdf\"\n";
  ::chmod(lp.c_str(), 0755);
  HDC dc = printer("lpt1:");
  ASSERT_NE(dc, 0u);
  {
    PathFor path(drive.host("bin") + ":/bin:/usr/bin");
    // The title reaches lp as one argument, in UTF-8, through no shell.
    ASSERT_EQ(Escape(dc, STARTDOC, 0,
                     "\xDC"
                     "bung; $(touch x) `y` *",
                     nullptr),
              1);
    ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    std::string trace =
        pgn_test::traced("print", [&] { EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1); });
    EXPECT_EQ(trace, "print: end lp\n");
  }
  std::ifstream args(drive.host("bin/args"));
  std::vector<std::string> argv;
  for (std::string a; std::getline(args, a);) argv.push_back(a);
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ(argv[0], "-s");
  EXPECT_EQ(argv[1], "-t");
  EXPECT_EQ(argv[2], "\u00DCbung; $(touch x) `y` *");
  EXPECT_EQ(argv[3], "--");
  EXPECT_FALSE(fs::exists(argv[4]));  // the spooled file is gone once lp has it
  EXPECT_FALSE(fs::exists(drive.host("bin/x")));
  std::ifstream fds(drive.host("bin/fds"));
  std::string fd_text((std::istreambuf_iterator<char>(fds)), std::istreambuf_iterator<char>());
  EXPECT_EQ(fd_text, "/dev/null\n/dev/null\n/dev/null\n");
  std::vector<pgn_test::PdfPage> pages;
  std::string error;
  ASSERT_TRUE(pgn_test::pdf_file_pages(drive.host("bin/copy.pdf"), &pages, &error)) << error;
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_EQ(print_last_file(), "");

  // Without lp, or when it fails, the job fails.
  fs::create_directories(drive.host("bin/failing"));
  std::ofstream(drive.host("bin/failing/lp")) << "#!/bin/sh\nexit 1\n";
  ::chmod(drive.host("bin/failing/lp").c_str(), 0755);
  for (const std::string& dir : {drive.host("none"), drive.host("bin/failing")}) {
    PathFor path(dir);
    ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
    ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    std::string trace = pgn_test::traced(
        "print", [&] { EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR); });
    EXPECT_EQ(trace, "print: end error -1\n") << dir;
  }

  // A Cancel while lp runs stops it; its file is removed all the same.
  fs::create_directories(drive.host("bin/slow"));
  std::ofstream(drive.host("bin/slow/lp"))
      << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\necho \"$5\" > \"$d/file.tmp\"\n"
         "mv \"$d/file.tmp\" \"$d/file\"\nexec sleep 30\n";
  ::chmod(drive.host("bin/slow/lp").c_str(), 0755);
  static std::string started;
  started = drive.host("bin/slow/file");
  ABORTPROC proc = [](HDC, int) -> BOOL { return !fs::exists(started); };
  ASSERT_EQ(Escape(dc, SETABORTPROC, 0, &proc, nullptr), 1);
  {
    PathFor path(drive.host("bin/slow") + ":/bin:/usr/bin");
    ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
    ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    std::string trace = pgn_test::traced(
        "print", [&] { EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_APPABORT); });
    EXPECT_EQ(trace, "print: end cancelled\n");
  }
  std::ifstream spooled(started);
  std::string spooled_path;
  std::getline(spooled, spooled_path);
  EXPECT_FALSE(spooled_path.empty());
  EXPECT_FALSE(fs::exists(spooled_path));
  DeleteDC(dc);
}

TEST_F(PrintTest, TheReaderRefusesDamagedPdfs) {
  HDC dc = printer();
  ASSERT_EQ(Escape(dc, STARTDOC, 7, "Pedagon", nullptr), 1);
  ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  ASSERT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  DeleteDC(dc);
  const std::vector<uint8_t> good = print_last_pdf();
  const std::string text(good.begin(), good.end());
  // Each damage keeps the bytes after it where they were.
  size_t at = text.find("/FlateDecode /Length ") + 21;
  const std::string length = text.substr(at, text.find(' ', at) - at);
  std::string shorter = std::to_string(std::stol(length) - 1);
  shorter.resize(length.size(), ' ');
  struct Row {
    std::string from, to, error;
  } rows[] = {
      {"/Length " + length + " ", "/Length " + std::string(length.size(), '9') + " ",
       "object 4's stream runs past the end"},
      {"/Length " + length + " ", "/Length " + shorter + " ", "object 4's stream length is wrong"},
      {"xref\n0 6", "xref\n0 9", "the cross-reference table is cut short"},
      {"/Count 1", "/Count 2", "/Count differs from the pages"},
      {"/MediaBox [", "/MediaBax [", "bad page object"},
      {"/Width 2550", "/Width -255", "the image's size is out of range"},
      {"/Im1 Do", "/Im2 Do", "no image drawn"},
  };
  for (const Row& r : rows) {
    std::string damaged = text;
    size_t where = damaged.find(r.from);
    ASSERT_NE(where, std::string::npos) << r.from;
    ASSERT_EQ(r.from.size(), r.to.size());
    damaged.replace(where, r.from.size(), r.to);
    std::vector<pgn_test::PdfPage> pages;
    std::string error;
    EXPECT_FALSE(
        pgn_test::pdf_pages(std::vector<uint8_t>(damaged.begin(), damaged.end()), &pages, &error))
        << r.to;
    EXPECT_EQ(error, r.error) << r.to;
  }
  // Cut anywhere, the file reads as no PDF.
  for (size_t cut : {size_t{0}, size_t{9}, good.size() / 2, good.size() - 1}) {
    std::vector<pgn_test::PdfPage> pages;
    std::string error;
    EXPECT_FALSE(
        pgn_test::pdf_pages(std::vector<uint8_t>(good.begin(), good.begin() + cut), &pages, &error))
        << cut;
  }
}

TEST_F(PrintTest, DriverSettingsAreKeptByDevice) {
  DEVMODE s;
  print_driver_settings("Pedagon PDF", nullptr, &s);
  EXPECT_STREQ(s.dmDeviceName, "Pedagon PDF");
  EXPECT_EQ(s.dmSize, sizeof(DEVMODE));
  EXPECT_EQ(s.dmDriverVersion, kPrintDriverVersion);
  EXPECT_EQ(s.dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(s.dmOrientation, DMORIENT_PORTRAIT);
  s.dmPaperSize = DMPAPER_A4;
  s.dmOrientation = DMORIENT_LANDSCAPE;
  ASSERT_TRUE(print_store_driver_settings("Pedagon PDF", nullptr, s));
  char buf[8];
  GetProfileString("Pedagon PDF", "Paper", "", buf, sizeof buf);
  EXPECT_STREQ(buf, "9");
  HDC dc = printer();
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 3508);  // the settings stand for a DC made without any
  DeleteDC(dc);
  // Values of no paper this driver knows read as Letter portrait.
  WriteProfileString("Pedagon PDF", "Paper", "5");
  WriteProfileString("Pedagon PDF", "Orientation", "x");
  print_driver_settings("Pedagon PDF", nullptr, &s);
  EXPECT_EQ(s.dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(s.dmOrientation, DMORIENT_PORTRAIT);
}

TEST(PrinterDeviceLine, PartsAfterCommasLoseLeadingBlanks) {
  std::string long_name(90, 'D');
  struct Row {
    std::string line, device, driver, port;
  } rows[] = {
      {"Pedagon PDF,PGNPRINT,C:\\WINDOWS\\PRINTS", "Pedagon PDF", "PGNPRINT",
       "C:\\WINDOWS\\PRINTS"},
      {"HP LaserJet III, HPPCL5A,  LPT1:", "HP LaserJet III", "HPPCL5A", "LPT1:"},
      {"Only,DRIVER", "Only", "DRIVER", ""},
      {"Alone", "Alone", "", ""},
      {"", "", "", ""},
      {",,", "", "", ""},
      {" a , b ,c,d", " a ", "b ", "c"},
      {long_name + "," + long_name, std::string(80, 'D'), std::string(80, 'D'), ""},
      // A port is kept whole up to a DOS path's length, else dropped.
      {"P,D,C:\\" + std::string(256, 'A'), "P", "D", "C:\\" + std::string(256, 'A')},
      {"P,D,C:\\" + std::string(257, 'A'), "P", "D", ""},
  };
  for (const Row& r : rows) {
    PrinterDeviceLine d = print_parse_device_line(r.line);
    EXPECT_EQ(d.device, r.device) << r.line;
    EXPECT_EQ(d.driver, r.driver) << r.line;
    EXPECT_EQ(d.port, r.port) << r.line;
  }
}

}  // namespace
}  // namespace gditest
