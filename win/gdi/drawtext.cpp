// DrawText: lines of text laid out in a rectangle, with "&" prefixes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win/gdi/internal.h"

namespace win {

namespace {

// One line as drawn: its text without prefixes, and the position in it of
// the character to underline (npos for none).
struct Line {
  std::string text;
  size_t underline = std::string::npos;
};

// The text without its "&" prefixes ("&&" is one "&"), with the underlined
// positions: the character after each single "&".
std::string strip_prefixes(const std::string& in, std::vector<size_t>* marks) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '&') {
      if (i + 1 < in.size() && in[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < in.size()) {
        marks->push_back(out.size());
      }
      continue;
    }
    out += in[i];
  }
  return out;
}

int width_of(HDC hdc, const std::string& s, size_t from, size_t count) {
  if (count == 0) return 0;
  SIZE z;
  if (!GetTextExtentPoint(hdc, s.data() + from, static_cast<int>(count), &z)) return 0;
  return z.cx;
}

// Cuts a paragraph (no line breaks in it) into lines no wider than `width`
// at spaces; a word wider than the line stands alone on its own. The spaces
// at a cut go.
void wrap(HDC hdc, const std::string& para, size_t base, int width, std::vector<Line>* lines,
          std::vector<std::pair<size_t, size_t>>* spans) {
  size_t start = 0;
  while (true) {
    // The longest run of whole words from `start` that fits; the first word always.
    size_t fit = std::string::npos;
    for (size_t pos = start; pos < para.size();) {
      size_t word_end = para.find(' ', pos);
      if (word_end == std::string::npos) word_end = para.size();
      if (fit != std::string::npos && width_of(hdc, para, start, word_end - start) > width) break;
      fit = word_end;
      pos = word_end;
      while (pos < para.size() && para[pos] == ' ') ++pos;
    }
    if (fit == std::string::npos) fit = para.size();
    lines->push_back({para.substr(start, fit - start)});
    spans->push_back({base + start, fit - start});
    size_t next = fit;
    while (next < para.size() && para[next] == ' ') ++next;
    if (next >= para.size()) break;
    start = next;
  }
}

}  // namespace

int DrawText(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format) {
  if (!text || !rect) return 0;
  size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
  std::string raw(text, n);
  std::vector<size_t> marks;
  std::string shown = (format & DT_NOPREFIX) ? raw : strip_prefixes(raw, &marks);
  TEXTMETRIC tm;
  if (!GetTextMetrics(hdc, &tm)) return 0;
  int box_width = rect->right - rect->left;

  // Paragraphs split at CR LF, CR or LF (not on a single line), then wrapped.
  std::vector<Line> lines;
  std::vector<std::pair<size_t, size_t>> spans;  // each line's start and length in `shown`
  auto add_para = [&](size_t from, size_t len) {
    std::string para = shown.substr(from, len);
    if (format & DT_WORDBREAK) {
      wrap(hdc, para, from, box_width, &lines, &spans);
    } else {
      lines.push_back({para});
      spans.push_back({from, len});
    }
  };
  if (format & DT_SINGLELINE) {
    lines.push_back({shown});
    spans.push_back({0, shown.size()});
  } else if (!shown.empty()) {
    size_t from = 0;
    for (size_t i = 0; i <= shown.size(); ++i) {
      if (i < shown.size() && shown[i] != '\r' && shown[i] != '\n') continue;
      add_para(from, i - from);
      if (i + 1 < shown.size() && shown[i] == '\r' && shown[i + 1] == '\n') ++i;
      from = i + 1;
      if (i + 1 == shown.size()) break;  // a break at the very end opens no line
    }
  }
  // The first prefix marks its character; a later one is not shown.
  if (!marks.empty())
    for (size_t i = 0; i < lines.size(); ++i)
      if (marks[0] >= spans[i].first && marks[0] < spans[i].first + spans[i].second)
        lines[i].underline = marks[0] - spans[i].first;

  int line_height = tm.tmHeight;
  int height = static_cast<int>(lines.size()) * line_height;
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const Line& l : lines) widest = std::max(widest, width_of(hdc, l.text, 0, l.text.size()));
    rect->right = user::clamp16(rect->left + widest);
    rect->bottom = user::clamp16(rect->top + height);
    return height;
  }

  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + (rect->bottom - rect->top - line_height) / 2;
    else if (format & DT_BOTTOM)
      y = rect->bottom - line_height;
  }
  // Clipped only when the DC's clip can be put back: a failed SaveDC
  // leaves the caller's DC as it was.
  int saved = (format & DT_NOCLIP) ? 0 : SaveDC(hdc);
  if (saved) IntersectClipRect(hdc, rect->left, rect->top, rect->right, rect->bottom);
  UINT old_align = SetTextAlign(hdc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  for (const Line& l : lines) {
    int w = width_of(hdc, l.text, 0, l.text.size());
    int x = rect->left;
    if (format & DT_CENTER)
      x = rect->left + (box_width - w) / 2;
    else if (format & DT_RIGHT)
      x = rect->right - w;
    if (!l.text.empty()) TextOut(hdc, x, y, l.text.data(), static_cast<int>(l.text.size()));
    if (l.underline != std::string::npos) {
      int ux = x + width_of(hdc, l.text, 0, l.underline);
      int uw = width_of(hdc, l.text, l.underline, 1);
      int uy = y + tm.tmAscent + 1;
      if (HBRUSH brush = CreateSolidBrush(GetTextColor(hdc))) {
        RECT under{user::clamp16(ux), user::clamp16(uy), user::clamp16(ux + uw),
                   user::clamp16(uy + 1)};
        FillRect(hdc, &under, brush);
        DeleteObject(brush);
      }
    }
    y += line_height;
  }
  SetTextAlign(hdc, old_align);
  if (saved) RestoreDC(hdc, saved);
  return height;
}

}  // namespace win
