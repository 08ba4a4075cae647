// The drawing side of the platform layer: device contexts, pens, brushes,
// bitmaps and DIBs, palettes, regions, fonts and text, in the Windows 3.1
// shape, drawing what Windows 3.1 drew pixel for pixel where the display
// code relies on it.
//
// Objects (pens, brushes, fonts, bitmaps, palettes, regions, memory and
// information contexts) are 32-bit numbers below 0x10000, like the window
// layer's handles: a tag 0xC000, a generation and a slot of one table. A
// stale handle, or one of another kind, fails the call. The DCs of windows
// (GetDC, BeginPaint) are the window layer's handles; this layer keeps their
// drawing state from the moment they are handed out until they are released.
//
// Surfaces are the screen (8-bit indices into the system palette, or 32-bit
// 0x00RRGGBB) and bitmaps: monochrome ones, and colour ones in the screen's
// format. DIBs of 1, 4, 8, 16, 24 and 32 bits are converted on the way in and
// out. On the 8-bit screen a plain RGB colour takes the nearest static colour
// (no dithering), a PALETTERGB one the nearest entry of the selected palette.
//
// The window layer paints through this one: gdi_attach takes over its
// FillRect, FrameRect and the colour of solid brushes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/kernel/ansi.h"  // the character sets
#include "win/kernel/types.h"
#include "win/user/user.h"

namespace win {

using HGDIOBJ = uint32_t;
using HPEN = uint32_t;
using HBITMAP = uint32_t;
using HPALETTE = uint32_t;
using HRGN = uint32_t;
using HFONT = uint32_t;
using HMETAFILE = uint32_t;

// --- Records ------------------------------------------------------------------

struct SIZE {
  int16_t cx = 0, cy = 0;
};

struct BITMAP {
  int16_t bmType = 0;
  int16_t bmWidth = 0;
  int16_t bmHeight = 0;
  int16_t bmWidthBytes = 0;  // rows padded to 16 bits
  BYTE bmPlanes = 1;
  BYTE bmBitsPixel = 1;
  void* bmBits = nullptr;
};

struct LOGPEN {
  UINT lopnStyle = 0;
  POINT lopnWidth;
  COLORREF lopnColor = 0;
};

struct LOGBRUSH {
  UINT lbStyle = 0;
  COLORREF lbColor = 0;
  int16_t lbHatch = 0;  // BS_HATCHED: HS_ style; BS_PATTERN: an HBITMAP
};

constexpr int LF_FACESIZE = 32;
struct LOGFONT {
  int16_t lfHeight = 0;  // above 0 the cell height, below 0 the character height
  int16_t lfWidth = 0;
  int16_t lfEscapement = 0;
  int16_t lfOrientation = 0;
  int16_t lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};

struct TEXTMETRIC {
  int16_t tmHeight = 0;
  int16_t tmAscent = 0;
  int16_t tmDescent = 0;
  int16_t tmInternalLeading = 0;
  int16_t tmExternalLeading = 0;
  int16_t tmAveCharWidth = 0;
  int16_t tmMaxCharWidth = 0;
  int16_t tmWeight = 0;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmFirstChar = 0;
  BYTE tmLastChar = 0;
  BYTE tmDefaultChar = 0;
  BYTE tmBreakChar = 0;
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
  int16_t tmOverhang = 0;
  int16_t tmDigitizedAspectX = 0;
  int16_t tmDigitizedAspectY = 0;
};

struct OUTLINETEXTMETRIC {
  UINT otmSize = 0;
  TEXTMETRIC otmTextMetrics;
  BYTE otmFiller = 0;
  BYTE otmPanoseNumber[10] = {};
  UINT otmfsSelection = 0;
  UINT otmfsType = 0;
  int16_t otmsCharSlopeRise = 0;
  int16_t otmsCharSlopeRun = 0;
  int16_t otmItalicAngle = 0;
  UINT otmEMSquare = 0;
  int16_t otmAscent = 0;
  int16_t otmDescent = 0;
  UINT otmLineGap = 0;
  UINT otmsCapEmHeight = 0;
  UINT otmsXHeight = 0;
  RECT otmrcFontBox;
  int16_t otmMacAscent = 0;
  int16_t otmMacDescent = 0;
  UINT otmMacLineGap = 0;
  UINT otmusMinimumPPEM = 0;
  POINT otmptSubscriptSize, otmptSubscriptOffset, otmptSuperscriptSize, otmptSuperscriptOffset;
  UINT otmsStrikeoutSize = 0;
  int16_t otmsStrikeoutPosition = 0;
  int16_t otmsUnderscoreSize = 0;
  int16_t otmsUnderscorePosition = 0;
};

struct PALETTEENTRY {
  BYTE peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};
struct LOGPALETTE {
  WORD palVersion = 0x300;
  WORD palNumEntries = 0;
  PALETTEENTRY palPalEntry[1];  // palNumEntries of them
};

// DIB records, in their stored layout (little-endian, no padding).
struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;  // above 0 rows bottom up; below 0 top down (BI_RGB only)
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = 0;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
struct RGBQUAD {
  BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];  // the colour table (or WORD palette indices, or 3 DWORD masks)
};
static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(RGBQUAD) == 4);
static_assert(sizeof(LOGFONT) == 50 && sizeof(PALETTEENTRY) == 4);

// --- Constants -------------------------------------------------------------------

constexpr COLORREF PALETTEINDEX(WORD i) { return 0x01000000u | i; }
constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) { return 0x02000000u | RGB(r, g, b); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr UINT GDI_ERROR = 0xFFFFFFFF;

// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
              NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
              OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12, SYSTEM_FONT = 13,
              DEVICE_DEFAULT_FONT = 14, DEFAULT_PALETTE = 15, SYSTEM_FIXED_FONT = 16;

// GetObject and the kinds of objects.
constexpr int OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7,
              OBJ_REGION = 8, OBJ_MEMDC = 10;

// Pens.
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_INSIDEFRAME = 6;
// Brushes.
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;

// Binary raster operations of pens and fills.
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4,
              R2_MASKPENNOT = 5, R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9,
              R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12, R2_COPYPEN = 13,
              R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;

// Ternary raster operations: the high word's low byte is the truth table over
// pattern (4), source (2) and destination (1).
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226,
                PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;

constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int ALTERNATE = 1, WINDING = 2;
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3;
constexpr int MM_TEXT = 1, MM_ANISOTROPIC = 8;

// Regions.
constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;

// Flood fills.
constexpr UINT FLOODFILLBORDER = 0, FLOODFILLSURFACE = 1;

// DIBs.
constexpr DWORD BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
constexpr DWORD CBM_INIT = 4;

// Palettes.
constexpr BYTE PC_RESERVED = 0x01, PC_EXPLICIT = 0x02, PC_NOCOLLAPSE = 0x04;
constexpr UINT SYSPAL_STATIC = 1, SYSPAL_NOSTATIC = 2;

// Text.
constexpr UINT TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
               TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;
constexpr UINT ETO_GRAYED = 1, ETO_OPAQUE = 2, ETO_CLIPPED = 4;
constexpr int FW_DONTCARE = 0, FW_NORMAL = 400, FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OEM_CHARSET = 255;
constexpr BYTE DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30,
               FF_SCRIPT = 0x40, FF_DECORATIVE = 0x50;
// tmPitchAndFamily bits: TMPF_FIXED_PITCH set means a variable pitch, as in Windows.
constexpr BYTE TMPF_FIXED_PITCH = 0x01, TMPF_VECTOR = 0x02, TMPF_TRUETYPE = 0x04;
constexpr int RASTER_FONTTYPE = 1, DEVICE_FONTTYPE = 2, TRUETYPE_FONTTYPE = 4;

// GetDeviceCaps.
constexpr int DRIVERVERSION = 0, TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8,
              VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMBRUSHES = 16, NUMPENS = 18,
              NUMMARKERS = 20, NUMFONTS = 22, NUMCOLORS = 24, PDEVICESIZE = 26, CURVECAPS = 28,
              LINECAPS = 30, POLYGONALCAPS = 32, TEXTCAPS = 34, CLIPCAPS = 36, RASTERCAPS = 38,
              ASPECTX = 40, ASPECTY = 42, ASPECTXY = 44, LOGPIXELSX = 88, LOGPIXELSY = 90,
              SIZEPALETTE = 104, NUMRESERVED = 106, COLORRES = 108;
constexpr int DT_RASPRINTER = 2, DT_RASDISPLAY = 1, DT_METAFILE = 5;
constexpr int RC_BITBLT = 0x0001, RC_BANDING = 0x0002, RC_SCALING = 0x0004, RC_BITMAP64 = 0x0008,
              RC_GDI20_OUTPUT = 0x0010, RC_DI_BITMAP = 0x0080, RC_PALETTE = 0x0100,
              RC_DIBTODEV = 0x0200, RC_BIGFONT = 0x0400, RC_STRETCHBLT = 0x0800,
              RC_FLOODFILL = 0x1000, RC_STRETCHDIB = 0x2000;

// --- Attaching ---------------------------------------------------------------------

// Takes over FillRect, FrameRect and the brush colours of the window layer
// and makes the stock objects; called once after user_attach. Every call
// below attaches on first use as well.
void gdi_attach();
// Deletes every object and forgets every DC's state (tests start afresh).
void gdi_detach();

// --- Device contexts -------------------------------------------------------------

HDC CreateCompatibleDC(HDC hdc);  // a memory DC holding a 1x1 monochrome bitmap
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);  // "DISPLAY"
HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);  // a level from SaveDC, or -1 for the last
int GetDeviceCaps(HDC hdc, int index);
DWORD GetDCOrg(HDC hdc);  // screen position of the DC's device origin: x low, y high

HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);  // the region kind answers the region's kind
BOOL DeleteObject(HGDIOBJ obj);
int GetObject(HGDIOBJ obj, int size, void* out);
BOOL UnrealizeObject(HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC hdc, UINT kind);  // OBJ_PEN, OBJ_BRUSH, ...

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
int SetROP2(HDC hdc, int mode);
int GetROP2(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
int GetPolyFillMode(HDC hdc);
DWORD SetBrushOrg(HDC hdc, int x, int y);  // previous origin: x low, y high
COLORREF GetNearestColor(HDC hdc, COLORREF color);

// Coordinates: MM_TEXT and MM_ANISOTROPIC.
int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC hdc, POINT* out);
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* old);
BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* old);
BOOL GetWindowExtEx(HDC hdc, SIZE* out);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC hdc, POINT* out);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old);
BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* old);
BOOL GetViewportExtEx(HDC hdc, SIZE* out);
BOOL LPtoDP(HDC hdc, POINT* points, int count);
BOOL DPtoLP(HDC hdc, POINT* points, int count);

// --- Printing ---------------------------------------------------------------------
//
// The built-in printer driver "PGNPRINT" (module PGNPRINT.DRV, see
// win/ctl) makes a 300-dpi, 24-bit page: CreateDC and CreateIC with that
// driver ("PGNPRINT.DRV" too, any case), any device name and a port answer
// a printer DC (DT_RASPRINTER; RASTERCAPS RC_BITBLT | RC_STRETCHDIB and the
// usual raster printer's RC_BITMAP64, RC_DI_BITMAP, RC_DIBTODEV, RC_BIGFONT,
// RC_STRETCHBLT; HORZRES x VERTRES pixels of the paper and orientation of
// the DEVMODE given, else of the driver's settings; LOGPIXELSX and
// LOGPIXELSY 300). Any other driver gives the display's DCs ("DISPLAY") or
// 0: no library is loaded for it. The port is "LPT1:" (or "LPT1") or a DOS
// folder on a mapped drive, resolved when the DC is made (a relative one
// against the current folder then); any other port gives 0: an empty one, a
// device port ("FILE:", "COM1:"), a network path, a path with a DOS device
// name as a part ("PRN", "NUL", "AUX", "CON", "LPTn", "COMn", with or
// without an extension). An information context answers GetDeviceCaps and
// draws nothing.
//
// The page is drawn with the usual calls (BitBlt, StretchBlt, StretchDIBits,
// SetDIBitsToDevice, shapes, text) between STARTDOC and ENDDOC, white at the
// start of each page; its memory is taken when something is first drawn on
// it. The abort procedure (code 0) is asked at NEWFRAME and ENDDOC and again
// and again while they last (deflating the page, writing the PDF, waiting
// for lp), so a Cancel is seen; FALSE cancels the job. NEWFRAME keeps the
// page; ENDDOC writes the pages as one PDF (each page one Flate image of
// 24-bit RGB, its MediaBox in points of the 300-dpi page): a folder port
// gets a new PRINTnnn.PDF there (001 to 999; written under a temporary name
// and renamed into place; the folder is made when its parent exists);
// "LPT1:" hands the PDF to `lp` (posix_spawnp, no shell, the document's
// name in UTF-8 as the title, its input and output /dev/null), SP_ERROR
// when there is none or it fails. Errors: SP_OUTOFMEMORY when a drawing
// found no memory for the page (at the next NEWFRAME), SP_OUTOFDISK for a
// full disk, SP_APPABORT when the abort procedure answered FALSE (the job is
// then over: ENDDOC answers SP_ERROR), SP_ERROR for a write that failed, a
// folder port naming a file, all 999 names taken, or NEWFRAME or ENDDOC
// called again from the abort procedure; ABORTDOC, or deleting the DC inside
// a document, drops the job.
//
// Trace channel "print": `start "DOC" WxH DPI` at STARTDOC, `page N` at each
// NEWFRAME, `end FILE` (the DOS path written), `end lp`, `end cancelled`
// (abort procedure, ABORTDOC, DC deleted), `end empty` (ENDDOC without a
// page: nothing is written), `end error N` (N the SP_ code) when the job ends.

constexpr int NEWFRAME = 1, ABORTDOC = 2, SETABORTPROC = 9, STARTDOC = 10, ENDDOC = 11,
              GETSCALINGFACTOR = 14;
// Escape's errors.
constexpr int SP_ERROR = -1, SP_APPABORT = -2, SP_USERABORT = -3, SP_OUTOFDISK = -4,
              SP_OUTOFMEMORY = -5;
// Called while a page prints; FALSE cancels the job.
using ABORTPROC = BOOL (*)(HDC hdc, int code);
// SETABORTPROC's input is a `const ABORTPROC*`; STARTDOC's the document
// name; GETSCALINGFACTOR writes a POINT. Negative on failure.
int Escape(HDC hdc, int escape, int count, const void* in, void* out);

// The driver's settings record and its set-up exports.
struct DEVMODE {
  char dmDeviceName[32] = {};
  UINT dmSpecVersion = 0x30A;
  UINT dmDriverVersion = 0;
  UINT dmSize = 0;         // of this record
  UINT dmDriverExtra = 0;  // private bytes after it
  DWORD dmFields = 0;
  int16_t dmOrientation = 1;  // DMORIENT_
  int16_t dmPaperSize = 1;    // DMPAPER_
  int16_t dmPaperLength = 0;
  int16_t dmPaperWidth = 0;
  int16_t dmScale = 100;
  int16_t dmCopies = 1;
  int16_t dmDefaultSource = 0;
  int16_t dmPrintQuality = 300;
  int16_t dmColor = 2;
  int16_t dmDuplex = 1;
  int16_t dmYResolution = 300;
  int16_t dmTTOption = 0;
};
constexpr DWORD DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2;
constexpr int16_t DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
constexpr int16_t DMPAPER_LETTER = 1, DMPAPER_A4 = 9;
// ExtDeviceMode's modes (0 asks the size of the settings).
constexpr UINT DM_UPDATE = 1, DM_COPY = 2, DM_PROMPT = 4, DM_MODIFY = 8;
constexpr UINT DM_OUT_DEFAULT = DM_UPDATE, DM_OUT_BUFFER = DM_COPY, DM_IN_PROMPT = DM_PROMPT,
               DM_IN_BUFFER = DM_MODIFY;
using LPFNDEVMODE = int (*)(HWND owner, HINSTANCE driver, DEVMODE* out, LPCSTR device, LPCSTR port,
                            const DEVMODE* in, LPCSTR profile, UINT mode);
using LPFNDEVICEMODE = void (*)(HWND owner, HINSTANCE driver, LPCSTR device, LPCSTR port);

// The driver's current settings for a device: section DEVICE of the profile
// (WIN.INI when null), keys "Paper" (DMPAPER_LETTER or DMPAPER_A4) and
// "Orientation" (DMORIENT_); Letter portrait where absent or unknown.
// print_driver_settings fills a whole DEVMODE (dmSize sizeof(DEVMODE), no
// private bytes); print_store_driver_settings writes them, FALSE when the
// profile cannot be written.
void print_driver_settings(LPCSTR device, LPCSTR profile, DEVMODE* out);
BOOL print_store_driver_settings(LPCSTR device, LPCSTR profile, const DEVMODE& settings);
constexpr UINT kPrintDriverVersion = 0x0100;  // dmDriverVersion and DRIVERVERSION

// The "device" entry of WIN.INI's [windows] section: "DEVICE,DRIVER,PORT",
// each part after a comma with its leading blanks skipped; the device and
// driver cut to 80 characters, a port longer than a DOS path (259) dropped,
// as a shorter one would name another folder; a missing part is empty.
// WIN.INI made by the layer names the printer "Pedagon PDF,PGNPRINT,<the
// Windows folder's PRINTS subfolder>".
struct PrinterDeviceLine {
  std::string device, driver, port;
};
PrinterDeviceLine print_parse_device_line(std::string_view line);

// How a test finds the file written: the host path of the PRINTnnn.PDF that
// the last ENDDOC wrote ("" when none has, or the job went to `lp`). The
// bytes of the last PDF made (for a file or for `lp`) are kept as well.
const std::string& print_last_file();
const std::vector<uint8_t>& print_last_pdf();
// Tests: the next page (STARTDOC or NEWFRAME) finds no memory, or the next
// write of a PDF finds the disk full.
enum class PrintFault : uint8_t { none, page_memory, disk_full };
void print_fail_next(PrintFault fault);

// --- Pens, brushes, regions -------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int style, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);  // the bitmap's top-left 8x8 pixels, copied
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreatePolygonRgn(const POINT* points, int count, int fill_mode);
void SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* out);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
BOOL PaintRgn(HDC hdc, HRGN rgn);
BOOL InvertRgn(HDC hdc, HRGN rgn);
BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height);

// Clipping; the clip region is in device coordinates.
int SelectClipRgn(HDC hdc, HRGN rgn);  // a copy; 0 removes the clip region
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC hdc, int dx, int dy);
int GetClipBox(HDC hdc, RECT* out);  // logical coordinates
BOOL RectVisible(HDC hdc, const RECT* rect);
BOOL PtVisible(HDC hdc, int x, int y);

// --- Bitmaps and raster operations -------------------------------------------------

// Monochrome bitmaps (1 plane, 1 bit), or of the screen's format; bits, when
// given, are rows top down padded to 16 bits (GetBitmapBits' layout).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
// A module's RT_BITMAP resource (a packed DIB) as a device bitmap, 0 when
// the module has none of that id or it is damaged; instance 0 with an OBM_
// id gives the layer's own artwork.
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name);
constexpr WORD OBM_CLOSE = 32754;
HBITMAP CreateBitmapIndirect(const BITMAP* bm);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateDiscardableBitmap(HDC hdc, int width, int height);
LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, void* out);
LONG SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits);
// Tests: a discardable bitmap loses its bits; selecting it then fails.
bool gdi_discard_bitmap(HBITMAP bitmap);
// Tests: the next `count` bitmap creations fail as without memory.
void gdi_fail_next_bitmaps(int count);
// Tests: the next `count` calls of StretchDIBits draw nothing, as without
// memory.
void gdi_fail_next_dib_draws(int count);

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy,
                int src_width, int src_height, DWORD rop);
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
              RECT* update_rect);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL ExtFloodFill(HDC hdc, int x, int y, COLORREF color, UINT type);
BOOL FloodFill(HDC hdc, int x, int y, COLORREF border);

BOOL InvertRect(HDC hdc, const RECT* rect);
void DrawFocusRect(HDC hdc, const RECT* rect);
// FillRect and FrameRect are declared in user.h.

// --- DIBs ---------------------------------------------------------------------------

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// Answers the lines copied; with bits null only fills the header's image
// size and the colour table. BI_RLE8 and BI_RLE4 are encoded when asked.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage);
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage);
int SetDIBitsToDevice(HDC hdc, int x, int y, int width, int height, int sx, int sy, UINT start,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Answers the lines drawn; 0 when nothing was drawn or the DIB is refused.
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sx, int sy, int src_width,
                  int src_height, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// The bytes a DIB's bits may occupy are not passed by these calls: bits in a
// global memory block are bounded by the block; elsewhere by the header's
// image size, or for uncompressed DIBs by the size its rows need.

// --- Palettes ---------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL background);
// GDI_ERROR when a metafile DC could not record it.
UINT RealizePalette(HDC hdc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
BOOL ResizePalette(HPALETTE palette, UINT count);
void AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* out);
UINT GetSystemPaletteUse(HDC hdc);
UINT SetSystemPaletteUse(HDC hdc, UINT use);

// --- Shapes -------------------------------------------------------------------------

DWORD MoveTo(HDC hdc, int x, int y);  // previous position: x low, y high
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
DWORD GetCurrentPosition(HDC hdc);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL Polygon(HDC hdc, const POINT* points, int count);
BOOL PolyPolygon(HDC hdc, const POINT* points, const int* counts, int polygons);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int corner_w, int corner_h);
BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
BOOL Chord(HDC hdc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);

// --- Icons ------------------------------------------------------------------------

// Draws the 32 x 32 icon (LoadIcon) with its top-left corner at (x, y),
// through its mask. FALSE for a handle that is no icon.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

// --- Metafiles -------------------------------------------------------------------------

// A metafile with the mapping it is meant for (MM_TEXT: extents in pixels).
// Handles fit 16 bits, as the words of stored metafile blocks hold them.
struct METAFILEPICT {
  int16_t mm = MM_TEXT;
  int16_t xExt = 0, yExt = 0;
  HMETAFILE hMF = 0;
};

// Memory metafiles. CreateMetaFile(NULL) answers a DC that records what is
// drawn on it instead of drawing; a file name fails (0). Recorded are:
// selecting pens, brushes (pattern ones too), fonts and palettes, kept by
// their description so playback makes them afresh; RealizePalette; the
// text and background colours and modes, ROP2, stretch and fill modes, text
// alignment and character extra, the brush origin; the mapping mode, window
// and viewport origins and extents (set and offset); SaveDC and RestoreDC;
// the clip (SelectClipRgn, IntersectClipRect, ExcludeClipRect,
// OffsetClipRgn); MoveTo, LineTo, Polyline, Polygon, PolyPolygon, Rectangle,
// Ellipse, RoundRect, Arc, Pie, Chord; PatBlt and InvertRect, BitBlt and
// StretchBlt (the source pixels are copied, 8-bit ones with the colours
// they show, as colour pattern brushes are), SetPixel, StretchDIBits and
// SetDIBitsToDevice (the DIB is copied); TextOut and ExtTextOut; FillRect and
// FrameRect.
//
// Cannot record: selecting a bitmap (no bitmap to draw on), DrawFocusRect,
// the region fills (FillRgn, PaintRgn, InvertRgn, FrameRgn), ExtFloodFill
// and FloodFill, ScrollDC, GetPixel: they fail (FALSE, 0 or CLR_INVALID) or
// do nothing on a metafile DC, and record nothing. A metafile DC is no
// source of a blit. Reading calls answer the recorded state (GetTextColor,
// GetWindowOrgEx, GetCurrentPosition, ...), text is measured in the
// selected font as on the screen; GetDeviceCaps answers the screen's values
// but TECHNOLOGY DT_METAFILE; RectVisible and PtVisible
// answer TRUE and GetClipBox ERROR: there is no device to clip against. A
// clip region is kept as given: device coordinates of the DC played on.
HDC CreateMetaFile(LPCSTR file);
HMETAFILE CloseMetaFile(HDC hdc);  // ends the recording; the DC is gone, 0 for other DCs
BOOL DeleteMetaFile(HMETAFILE mf);
// Plays the records onto the DC in its current mapping; the DC's state
// (objects, colours, modes, mapping, clip) is as before afterwards. The
// objects the records select are made when first needed and deleted once
// nothing holds them; FALSE when one (or a clip region) cannot be made,
// though the rest is played.
BOOL PlayMetaFile(HDC hdc, HMETAFILE mf);

// --- Fonts and text -------------------------------------------------------------------

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                 BYTE underline, BYTE strike_out, BYTE charset, BYTE out_precision,
                 BYTE clip_precision, BYTE quality, BYTE pitch_and_family, LPCSTR face);
HFONT CreateFontIndirect(const LOGFONT* font);
// Tests: the next `count` font creations (CreateFont and
// CreateFontIndirect) fail as without memory.
void gdi_fail_next_font_creates(int count);
using FONTENUMPROC = int (*)(const LOGFONT* font, const TEXTMETRIC* metrics, int font_type,
                             LPARAM data);
int EnumFonts(HDC hdc, LPCSTR face, FONTENUMPROC proc, LPARAM data);
// One call for each known family (face null) or each style of the family
// named (none for a face that is not known); the LOGFONT carries the face's
// pitch and family and character set. The font type is TRUETYPE_FONTTYPE for
// a face shown by TrueType outlines, RASTER_FONTTYPE for the faces that were
// raster fonts on Windows 3.1 (scalable here, but answered as they were), 0
// for vector faces. EnumFonts answers the same.
int EnumFontFamilies(HDC hdc, LPCSTR family, FONTENUMPROC proc, LPARAM data);
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, int count,
                const int16_t* dx);
// Width low, height high. In MM_TEXT a text's width is the sum of its
// characters' whole-pixel advances (each with the character extra), so the
// widths of two pieces add up to the width of both: callers may measure a
// text piece by piece.
DWORD GetTextExtent(HDC hdc, LPCSTR text, int count);
BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, SIZE* out);
// tmCharSet is the face's own character set (ANSI for the Windows text
// faces, SYMBOL for symbol faces, OEM for Terminal and the vector faces, the
// system's for System), or the set asked for when the face has it too.
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* out);
// The face's name as the system spells it ("Arial" for "arial"), or the
// name of the face shown in place of one that is not known.
int GetTextFace(HDC hdc, int size, LPSTR out);
// The outline metrics of the DC's TrueType font, in logical units: the
// bytes written (at most `size`), the size needed for a null `out` or a
// `size` of 0, 0 for a font that is not TrueType. The Macintosh values are
// the face's hhea ascender, descender and line gap at the font's size.
// otmSize is sizeof(OUTLINETEXTMETRIC): this one carries no face-name
// strings after it, so it is not the size Windows answers.
UINT GetOutlineTextMetrics(HDC hdc, UINT size, OUTLINETEXTMETRIC* out);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
int SetTextCharacterExtra(HDC hdc, int extra);
int GetTextCharacterExtra(HDC hdc);

// DrawText: the text in the rectangle in the DC's font, colours and
// background mode; "&" underlines the next character unless DT_NOPREFIX
// ("&&" is one "&"). The height of the text drawn; with DT_CALCRECT nothing
// is drawn and the rectangle's right and bottom grow or shrink to the text.
constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
               DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
               DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;
int DrawText(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format);

// The catalogue of installed faces that fonts are found in: the machine's
// (fontconfig) unless a test installs its own list (tests ship their font
// this way). A Windows face counts as known when it, or its
// metric-compatible substitute, is installed. A face that is not known is
// shown by the stand-in of its pitch and family, or by the catalogue's first
// family when that is not installed either.
struct FontCatalogueFace {
  std::string family;  // as the catalogue names it ("Liberation Serif")
  std::string path;    // the font file
  int index = 0;       // the face's number in a collection file
  bool bold = false, italic = false;
};
class FontCatalogue {
 public:
  virtual ~FontCatalogue() = default;
  // The installed face of the family (case-blind) nearest to the weight and
  // slant; false when the family is not installed.
  virtual bool find(const std::string& family, bool bold, bool italic, FontCatalogueFace* out) = 0;
  // The installed families, each once.
  virtual std::vector<std::string> families() = 0;
};
// Installs a catalogue (not owned; null: the machine's again). Fonts made
// before keep the faces they found.
void gdi_set_font_catalogue(FontCatalogue* catalogue);
// A catalogue of the given faces only, for tests.
std::unique_ptr<FontCatalogue> gdi_list_catalogue(std::vector<FontCatalogueFace> faces);
// The family of the installed face that shows the font here ("Liberation
// Serif" for "Times New Roman"); empty when none does.
std::string gdi_font_family(HFONT font);

}  // namespace win
