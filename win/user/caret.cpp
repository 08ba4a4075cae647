// The caret: one for the system, drawn by inversion over its owner's client
// area, taken off while the layer writes under it, blinking where the
// backend keeps host time.
#include <algorithm>

#include "win/host/backend.h"
#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

IRect caret_screen_rect(const Caret& c) {
  Window* w = wnd(c.owner);
  if (!w) return {};
  IRect cs = client_screen(w);
  return offset(IRect{c.x, c.y, c.x + c.width, c.y + c.height}, cs.left, cs.top);
}

// Inverts the pixels of the region, every other one (as the surface lies)
// for the grey caret: doing it twice gives the pixels back.
void invert(const Region& rg, bool grey) {
  host::Screen* s = st().screen;
  if (!s) return;
  const bool bytes8 = s->bits_per_pixel == 8;
  for (const IRect& r : rg.rects()) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        if (grey && ((x + y) & 1)) continue;
        size_t i = static_cast<size_t>(y) * s->width + x;
        if (bytes8) {
          s->pixels[i] ^= 0xFF;
        } else {
          uint8_t* p = &s->pixels[i * 4];  // blue, green, red, unused
          p[0] ^= 0xFF;
          p[1] ^= 0xFF;
          p[2] ^= 0xFF;
        }
      }
    }
  }
  if (!rg.empty()) st().screen_dirty = true;
}

void undraw() {
  Caret& c = st().caret;
  if (!c.drawn) return;
  invert(c.drawn_at, c.grey);
  c.drawn = false;
  c.drawn_at.clear();
}

// Not while its owner paints: what the paint writes over it would be
// inverted by the next take-off.
bool should_show(const Caret& c) {
  Window* w = wnd(c.owner);
  return w && c.hide == 0 && w->paints == 0 && visible_chain(w);
}

void draw() {
  State& s = st();
  Caret& c = s.caret;
  if (c.drawn || s.caret_conceals > 0 || c.blink_off || !should_show(c)) return;
  Region rg = visible_region(wnd(c.owner), true);
  rg.intersect(caret_screen_rect(c));
  c.drawn_at = std::move(rg);
  c.drawn = true;
  invert(c.drawn_at, c.grey);
}

// The backend blinks the caret while it is shown (its owner's visibility
// aside: a blink of a hidden window's caret does nothing).
void blink_update(bool restart) {
  State& s = st();
  UINT want = s.caret.owner && s.caret.hide == 0 ? s.caret_blink_ms : 0;
  if (want == s.blink_told && !(restart && want)) return;
  s.blink_told = want;
  if (s.backend) s.backend->caret_blink(want);
}

void destroy() {
  undraw();
  st().caret = Caret{};
  blink_update(false);
}

Caret* caret_of(HWND hwnd) {
  Caret& c = st().caret;
  if (!c.owner || (hwnd && hwnd != c.owner)) return nullptr;
  return &c;
}

}  // namespace

CaretShield::CaretShield(const IRect& screen_area) {
  const Caret& c = st().caret;
  if (!c.drawn || intersect(c.drawn_at.bounds(), screen_area).empty()) return;
  if (c.drawn_at.rects().size() > 1) {  // its bounds meet the area; its pieces may not
    Region meet = c.drawn_at;
    meet.intersect(screen_area);
    if (meet.empty()) return;
  }
  active_ = true;
  caret_conceal();
}

CaretShield::~CaretShield() {
  if (active_) caret_reveal();
}

void caret_conceal() {
  ++st().caret_conceals;
  undraw();
}

void caret_reveal() {
  State& s = st();
  if (s.caret_conceals > 0 && --s.caret_conceals == 0) draw();
}

bool caret_touches(const Region& area) {
  const Caret& c = st().caret;
  if (!c.owner) return false;
  Region meet = c.drawn_at;
  meet.add(caret_screen_rect(c));
  meet.intersect(area);
  return !meet.empty();
}

void caret_refresh() {
  undraw();
  draw();
}

bool caret_drawn() { return st().caret.drawn; }

void caret_blink_event() {
  Caret& c = st().caret;
  if (!should_show(c)) return;
  c.blink_off = !c.blink_off;
  caret_refresh();
}

void caret_forget_window(HWND hwnd) {
  if (hwnd && st().caret.owner == hwnd) destroy();
}

}  // namespace user

using namespace user;

BOOL CreateCaret(HWND hwnd, HANDLE bitmap, int width, int height) {
  if (!wnd(hwnd) || (bitmap != 0 && bitmap != CARET_GREY)) return FALSE;
  destroy();
  Caret& c = st().caret;
  c.owner = hwnd;
  c.grey = bitmap == CARET_GREY;
  c.width = width > 0 ? std::min(width, 0x7FFF) : kBorder;
  c.height = height > 0 ? std::min(height, 0x7FFF) : kBorder;
  c.hide = 1;
  return TRUE;
}

BOOL DestroyCaret() {
  if (!st().caret.owner) return FALSE;
  destroy();
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  Caret* c = caret_of(0);
  if (!c) return FALSE;
  undraw();
  c->x = clamp16(x);
  c->y = clamp16(y);
  // A caret that moves shows at once, and blinks from there.
  c->blink_off = false;
  draw();
  blink_update(true);
  return TRUE;
}

BOOL GetCaretPos(POINT* point) {
  const Caret& c = st().caret;
  if (!point) return FALSE;
  *point = POINT{clamp16(c.x), clamp16(c.y)};
  return c.owner ? TRUE : FALSE;
}

BOOL HideCaret(HWND hwnd) {
  Caret* c = caret_of(hwnd);
  if (!c) return FALSE;
  if (c->hide < 0x7FFF) ++c->hide;
  undraw();
  blink_update(false);
  return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
  Caret* c = caret_of(hwnd);
  if (!c) return FALSE;
  if (c->hide > 0 && --c->hide == 0) {
    c->blink_off = false;
    draw();
  }
  blink_update(false);
  return TRUE;
}

UINT GetCaretBlinkTime() { return st().caret_blink_ms; }

BOOL SetCaretBlinkTime(UINT ms) {
  if (ms == 0) return FALSE;
  st().caret_blink_ms = std::min<UINT>(ms, 0xFFFF);
  blink_update(false);
  return TRUE;
}

CaretState user_caret_state() {
  const Caret& c = st().caret;
  CaretState out;
  if (!c.owner) return out;
  out.owner = c.owner;
  out.rect = to_rect({c.x, c.y, c.x + c.width, c.y + c.height});
  out.hide_count = c.hide;
  out.grey = c.grey;
  out.drawn = c.drawn;
  return out;
}

}  // namespace win
