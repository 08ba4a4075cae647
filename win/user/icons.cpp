// The system's icons (IDI_): 32 x 32 pictures of our own, drawn from a few
// shapes when first asked for, in the static colours so that they look the
// same on 8-bit and true-colour screens.
#include <cmath>
#include <map>
#include <optional>

#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0),
                   kYellow = RGB(255, 255, 0), kBlue = RGB(0, 0, 255), kNavy = RGB(0, 0, 128),
                   kGrey = RGB(128, 128, 128);

// Pixel centres, so that the shapes are symmetric about the icon's middle.
double dist(double x, double y, double cx, double cy) { return std::hypot(x - cx, y - cy); }
bool in_box(double x, double y, double l, double t, double r, double b) {
  return x >= l && x < r && y >= t && y < b;
}

// A round badge: a disc of `fill` in a black ring, with a grey shadow
// below and to the right.
std::optional<COLORREF> badge(double x, double y, COLORREF fill) {
  double d = dist(x, y, 15.5, 15.5);
  if (d <= 13.2) return fill;
  if (d <= 14.5) return kBlack;
  if (dist(x, y, 16.8, 16.8) <= 14.6) return kGrey;
  return std::nullopt;
}

std::optional<COLORREF> hand(double x, double y) {
  double dx = x - 16, dy = y - 16;
  if (dist(x, y, 16, 16) <= 9 && (std::fabs(dx - dy) < 2.9 || std::fabs(dx + dy) < 2.9))
    return kWhite;
  return badge(x, y, kRed);
}

std::optional<COLORREF> asterisk(double x, double y) {
  // A lower-case "i".
  if (dist(x, y, 16, 9) <= 2.3 || in_box(x, y, 14, 13, 18, 24) || in_box(x, y, 12, 13, 18, 15) ||
      in_box(x, y, 12, 22, 20, 24))
    return kBlue;
  return badge(x, y, kWhite);
}

std::optional<COLORREF> question(double x, double y) {
  // A question mark: the hook's round top, its turn down to the stem, the stem and the dot.
  double d = dist(x, y, 16, 11.5);
  bool hook = d >= 3.2 && d <= 6.6 && (y <= 11.5 || (x >= 16 && y <= 14.5));
  bool turn = in_box(x, y, 14, 14.5, 21, 17.5) && dist(x, y, 16, 11.5) <= 8 && x + y >= 31;
  bool stem = in_box(x, y, 14, 16, 18, 20.5);
  bool dot = dist(x, y, 16, 24) <= 2.3;
  if (hook || turn || stem || dot) return kNavy;
  return badge(x, y, kWhite);
}

std::optional<COLORREF> exclamation(double x, double y) {
  // A warning triangle, apex up, with a black rim and an exclamation mark.
  double half = (y - 2) * 15.0 / 27.0;  // the half-width at this row
  double dx = std::fabs(x - 16);
  if (y < 2 || y >= 30 || dx > half + 0.8) return std::nullopt;
  if (dx > half - 1.8 || y >= 28) return kBlack;
  if ((in_box(x, y, 14, 10, 18, 20) && dx <= 2 - (y - 10) * 0.08) || dist(x, y, 16, 24) <= 2)
    return kBlack;
  return kYellow;
}

std::optional<COLORREF> application(double x, double y) {
  // A window: a black frame, a navy caption bar and a white client area.
  if (!in_box(x, y, 1, 3, 31, 29)) return std::nullopt;
  if (!in_box(x, y, 2, 4, 30, 28) || in_box(x, y, 2, 9, 30, 10)) return kBlack;
  if (y < 9) return kNavy;
  return kWhite;
}

using Art = std::optional<COLORREF> (*)(double, double);

Art art_of(HICON icon) {
  switch (icon) {
    case IDI_APPLICATION_ID:
      return application;
    case IDI_HAND_ID:
      return hand;
    case IDI_QUESTION_ID:
      return question;
    case IDI_EXCLAMATION_ID:
      return exclamation;
    case IDI_ASTERISK_ID:
      return asterisk;
    default:
      return nullptr;
  }
}

}  // namespace

}  // namespace user

const IconImage* user_icon_image(HICON icon) {
  static std::map<HICON, IconImage> made;
  if (auto it = made.find(icon); it != made.end()) return &it->second;
  user::Art art = user::art_of(icon);
  if (!art) return nullptr;
  IconImage image;
  image.width = image.height = user::kIconSize;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      std::optional<COLORREF> c = art(x + 0.5, y + 0.5);
      image.colors.push_back(c.value_or(0));
      image.opaque.push_back(c.has_value());
    }
  return &made.emplace(icon, std::move(image)).first->second;
}

}  // namespace win
