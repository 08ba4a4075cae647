// pgn_art: makes the player's bitmaps and cursors from their pictures kept
// as text, checking them against the manifest that lists them.
//
//   pgn_art MANIFEST DIR     writes DIR/art.rc and the files it names
//
// art.rc holds `ID BITMAP "file"`, `ID CURSOR "file"` and the glyph table
// `500 RCDATA "file"`; player.rc includes it.
//
// The manifest (beside the pictures): one entry a line, a line that starts
// with a blank continues the entry above; `//` starts a comment.
//
//   bitmap ID PICTURE size WxH bits 1|4|8 [strip NAME X Y W H]... [glyph G hot X Y]
//   mask ID PICTURE size WxH
//   cursor ID PICTURE size WxH hot X Y
//
// PICTURE names PICTURE.txt beside the manifest. A strip is a part of the
// picture that drawing code copies on its own: it must lie inside it. A
// glyph G is bitmap G + 500; its hot spot (inside the picture, each
// coordinate below 32) goes into the glyph table. A mask is black where its
// picture is opaque and white where it is transparent; mask ID is the mask
// of bitmap ID - 3000, which must be listed. Bitmaps ID + 1000 and ID + 2000
// (the 16- and 256-colour variants) and mask ID + 3000 have bitmap ID's size.
//
// A picture file: `//` comment lines, `colour C R G B`, `colour C
// transparent` or (cursors only) `colour C invert` for each pixel character
// C, then `rows WxH` and H rows of W characters.
//
// Written files, all little-endian:
// - a bitmap: the packed DIB an RT_BITMAP resource holds: BITMAPINFOHEADER
//   (40 bytes, rows bottom up, no compression), the full colour table of
//   the depth, the rows padded to 32 bits. Transparent pixels are white.
//   At 1 bit the only colours are black (index 0) and white (index 1).
// - a cursor (the player's RT_CURSOR form): 16-bit hot-spot x, hot-spot y,
//   width, height, then the AND plane and the XOR plane, each of height rows
//   of width / 8 bytes, top row first, the leftmost pixel in the high bit.
//   Black is AND 0 XOR 0, white AND 0 XOR 1, transparent AND 1 XOR 0,
//   inverted AND 1 XOR 1. Widths are multiples of 8, up to 32 each way.
// - the glyph table: one 16-bit word per glyph number from 0 to the
//   highest: hot-spot x in bits 0-4, y in bits 5-9 (0 for numbers without
//   a glyph).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Failure {
  std::string message;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw Failure{where + ": error: " + what};
}

enum class Pixel : uint8_t { colour, transparent, invert };

struct Ink {
  Pixel kind = Pixel::colour;
  uint32_t rgb = 0;  // 0x00RRGGBB
};

struct Picture {
  std::string file;
  int width = 0, height = 0;
  std::vector<Ink> pixels;  // rows top down
  const Ink& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

enum class Kind : uint8_t { bitmap, mask, cursor };

struct Strip {
  std::string name;
  int x = 0, y = 0, w = 0, h = 0;
};

struct Entry {
  std::string where;  // manifest file and line
  Kind kind = Kind::bitmap;
  int id = -1;
  std::string picture;
  int width = -1, height = -1;
  int bits = 0;
  std::vector<Strip> strips;
  int glyph = -1;
  std::optional<std::pair<int, int>> hot;
};

constexpr int kGlyphOffset = 500;
constexpr int kColour16Offset = 1000, kColour256Offset = 2000, kMaskOffset = 3000;
constexpr int kGlyphTableId = 500;
constexpr int kCursorMax = 32;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{path + ": error: cannot read"};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream s(line);
  for (std::string w; s >> w;) out.push_back(w);
  return out;
}

std::string strip_comment(const std::string& line) {
  size_t c = line.find("//");
  return c == std::string::npos ? line : line.substr(0, c);
}

int number(const std::string& where, const std::string& text, int lo, int hi) {
  size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(text, &used);
  } catch (...) {
    used = 0;
  }
  if (used != text.size() || text.empty()) fail(where, "'" + text + "' is no number");
  if (v < lo || v > hi)
    fail(where, text + " is out of range (" + std::to_string(lo) + ".." + std::to_string(hi) + ")");
  return v;
}

std::pair<int, int> dimensions(const std::string& where, const std::string& text) {
  size_t x = text.find('x');
  if (x == std::string::npos) fail(where, "'" + text + "' is no size WxH");
  return {number(where, text.substr(0, x), 1, 4096), number(where, text.substr(x + 1), 1, 4096)};
}

Picture read_picture(const std::string& path) {
  std::istringstream in(read_file(path));
  Picture p;
  p.file = path;
  std::map<char, Ink> legend;
  int line_no = 0;
  bool in_rows = false;
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path + ":" + std::to_string(line_no);
    if (in_rows) {
      if (static_cast<int>(rows.size()) == p.height) {
        if (!split(line).empty()) fail(where, "more rows than the picture's height");
        continue;
      }
      if (static_cast<int>(line.size()) != p.width)
        fail(where, "row of " + std::to_string(line.size()) + " pixels in a picture " +
                        std::to_string(p.width) + " wide");
      for (char c : line)
        if (!legend.count(c)) fail(where, std::string("pixel '") + c + "' has no colour");
      rows.push_back(line);
      continue;
    }
    if (line.compare(0, 2, "//") == 0) continue;
    std::vector<std::string> w = split(line);
    if (w.empty()) continue;
    if (w[0] == "colour") {
      if (w.size() < 3 || w[1].size() != 1) fail(where, "expected: colour C R G B");
      char c = w[1][0];
      if (legend.count(c)) fail(where, std::string("pixel '") + c + "' has two colours");
      Ink ink;
      if (w.size() == 3 && w[2] == "transparent") {
        ink.kind = Pixel::transparent;
      } else if (w.size() == 3 && w[2] == "invert") {
        ink.kind = Pixel::invert;
      } else if (w.size() == 5) {
        ink.rgb = static_cast<uint32_t>(number(where, w[2], 0, 255)) << 16 |
                  static_cast<uint32_t>(number(where, w[3], 0, 255)) << 8 |
                  static_cast<uint32_t>(number(where, w[4], 0, 255));
      } else {
        fail(where, "expected: colour C R G B, colour C transparent or colour C invert");
      }
      legend[c] = ink;
    } else if (w[0] == "rows" && w.size() == 2) {
      std::tie(p.width, p.height) = dimensions(where, w[1]);
      in_rows = true;
    } else {
      fail(where, "expected colour or rows");
    }
  }
  if (!in_rows) fail(path, "no rows");
  if (static_cast<int>(rows.size()) != p.height)
    fail(path,
         std::to_string(rows.size()) + " rows in a picture " + std::to_string(p.height) + " high");
  for (const std::string& r : rows)
    for (char c : r) p.pixels.push_back(legend[c]);
  return p;
}

std::vector<Entry> read_manifest(const std::string& path) {
  std::istringstream in(read_file(path));
  std::vector<Entry> entries;
  std::vector<std::vector<std::string>> words;  // of each entry
  std::vector<std::string> where;
  int line_no = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_no;
    std::vector<std::string> w = split(strip_comment(line));
    if (w.empty()) continue;
    const std::string at = path + ":" + std::to_string(line_no);
    if (line[0] == ' ' || line[0] == '\t') {
      if (words.empty()) fail(at, "continuation without an entry");
      words.back().insert(words.back().end(), w.begin(), w.end());
    } else {
      words.push_back(w);
      where.push_back(at);
    }
  }
  for (size_t i = 0; i < words.size(); ++i) {
    const std::vector<std::string>& w = words[i];
    const std::string& at = where[i];
    Entry e;
    e.where = at;
    if (w[0] == "bitmap") {
      e.kind = Kind::bitmap;
    } else if (w[0] == "mask") {
      e.kind = Kind::mask;
    } else if (w[0] == "cursor") {
      e.kind = Kind::cursor;
    } else {
      fail(at, "'" + w[0] + "' is no kind (bitmap, mask or cursor)");
    }
    if (w.size() < 3) fail(at, "expected: " + w[0] + " ID PICTURE ...");
    e.id = number(at, w[1], 1, 65535);
    e.picture = w[2];
    size_t k = 3;
    auto need = [&](size_t n) {
      if (k + n > w.size()) fail(at, "'" + w[k - 1] + "' wants " + std::to_string(n) + " values");
    };
    while (k < w.size()) {
      const std::string key = w[k++];
      if (key == "size") {
        need(1);
        std::tie(e.width, e.height) = dimensions(at, w[k++]);
      } else if (key == "bits" && e.kind == Kind::bitmap) {
        need(1);
        e.bits = number(at, w[k++], 1, 8);
        if (e.bits != 1 && e.bits != 4 && e.bits != 8) fail(at, "bits must be 1, 4 or 8");
      } else if (key == "strip" && e.kind == Kind::bitmap) {
        need(5);
        Strip s{.name = w[k],
                .x = number(at, w[k + 1], 0, 4095),
                .y = number(at, w[k + 2], 0, 4095),
                .w = number(at, w[k + 3], 1, 4096),
                .h = number(at, w[k + 4], 1, 4096)};
        k += 5;
        e.strips.push_back(s);
      } else if (key == "glyph" && e.kind == Kind::bitmap) {
        need(1);
        e.glyph = number(at, w[k++], 0, 1023);
      } else if (key == "hot" && e.kind != Kind::mask) {
        need(2);
        e.hot = {number(at, w[k], 0, 4095), number(at, w[k + 1], 0, 4095)};
        k += 2;
      } else {
        fail(at, "'" + key + "' does not belong to a " + w[0]);
      }
    }
    if (e.width < 0) fail(at, "no size");
    if (e.kind == Kind::bitmap && e.bits == 0) fail(at, "no bits");
    if (e.kind == Kind::cursor && !e.hot) fail(at, "a cursor needs its hot spot");
    if (e.kind == Kind::bitmap && e.hot && e.glyph < 0) fail(at, "a hot spot belongs to a glyph");
    if (e.glyph >= 0 && !e.hot) fail(at, "a glyph needs its hot spot");
    entries.push_back(e);
  }
  return entries;
}

void check(const Entry& e, const Picture& p) {
  const std::string size = std::to_string(e.width) + "x" + std::to_string(e.height);
  if (p.width != e.width || p.height != e.height)
    fail(e.where, "the picture " + p.file + " is " + std::to_string(p.width) + "x" +
                      std::to_string(p.height) + ", the manifest says " + size);
  for (const Strip& s : e.strips)
    if (s.x + s.w > p.width || s.y + s.h > p.height)
      fail(e.where, "strip " + s.name + " (rows " + std::to_string(s.y) + ".." +
                        std::to_string(s.y + s.h - 1) + ", columns " + std::to_string(s.x) + ".." +
                        std::to_string(s.x + s.w - 1) + ") lies outside the " + size + " picture");
  if (e.hot && (e.hot->first >= p.width || e.hot->second >= p.height))
    fail(e.where, "hot spot (" + std::to_string(e.hot->first) + ", " +
                      std::to_string(e.hot->second) + ") lies outside the " + size + " picture");
  if (e.glyph >= 0) {
    if (e.id != e.glyph + kGlyphOffset)
      fail(e.where, "glyph " + std::to_string(e.glyph) + " is bitmap " +
                        std::to_string(e.glyph + kGlyphOffset) + ", not " + std::to_string(e.id));
    if (e.hot->first > 31 || e.hot->second > 31)
      fail(e.where, "a glyph's hot spot must fit 5 bits each way (below 32)");
  }
  bool any_transparent = false;
  for (const Ink& ink : p.pixels) {
    if (ink.kind == Pixel::invert && e.kind != Kind::cursor)
      fail(e.where, "inverted pixels belong to cursors only");
    any_transparent |= ink.kind == Pixel::transparent;
    if (e.kind == Kind::cursor && ink.kind == Pixel::colour && ink.rgb != 0 && ink.rgb != 0xFFFFFF)
      fail(e.where, "a cursor is black, white, transparent or inverted");
    if (e.kind == Kind::bitmap && e.bits == 1 && ink.kind == Pixel::colour && ink.rgb != 0 &&
        ink.rgb != 0xFFFFFF)
      fail(e.where, "a 1-bit picture is black and white");
  }
  if (e.kind == Kind::mask && !any_transparent)
    fail(e.where, "the mask's picture has no transparent pixel");
  if (e.kind == Kind::cursor && (e.width % 8 != 0 || e.width > kCursorMax || e.height > kCursorMax))
    fail(e.where, "a cursor is up to 32x32, its width a multiple of 8");
}

void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// The packed DIB of a picture at 1, 4 or 8 bits; `mask` writes the mask.
std::string dib(const Entry& e, const Picture& p, bool mask) {
  const int bits = mask ? 1 : e.bits;
  std::vector<uint32_t> table;
  auto colour_of = [&](const Ink& ink) -> uint32_t {
    if (mask) return ink.kind == Pixel::transparent ? 0xFFFFFF : 0;
    return ink.kind == Pixel::transparent ? 0xFFFFFF : ink.rgb;
  };
  if (bits == 1) {
    table = {0x000000, 0xFFFFFF};
  } else {
    for (const Ink& ink : p.pixels) {
      uint32_t c = colour_of(ink);
      bool known = false;
      for (uint32_t t : table) known |= t == c;
      if (!known) table.push_back(c);
    }
    if (table.size() > (1u << bits))
      fail(e.where,
           std::to_string(table.size()) + " colours do not fit " + std::to_string(bits) + " bits");
  }
  table.resize(size_t{1} << bits, 0);
  auto index_of = [&](const Ink& ink) {
    uint32_t c = colour_of(ink);
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i] == c) return static_cast<uint32_t>(i);
    return uint32_t{0};
  };
  const size_t row_bytes = (static_cast<size_t>(p.width) * bits + 31) / 32 * 4;
  std::string s;
  put32(s, 40);
  put32(s, static_cast<uint32_t>(p.width));
  put32(s, static_cast<uint32_t>(p.height));
  put16(s, 1);
  put16(s, static_cast<uint32_t>(bits));
  put32(s, 0);  // BI_RGB
  put32(s, static_cast<uint32_t>(row_bytes * p.height));
  put32(s, 0);
  put32(s, 0);
  put32(s, 0);  // the whole table is used
  put32(s, 0);
  for (uint32_t c : table) {
    s += static_cast<char>(c & 0xFF);
    s += static_cast<char>((c >> 8) & 0xFF);
    s += static_cast<char>((c >> 16) & 0xFF);
    s += '\0';
  }
  for (int y = p.height - 1; y >= 0; --y) {
    std::string row(row_bytes, '\0');
    for (int x = 0; x < p.width; ++x) {
      uint32_t v = index_of(p.at(x, y));
      size_t bit = static_cast<size_t>(x) * bits;
      row[bit / 8] =
          static_cast<char>(static_cast<uint8_t>(row[bit / 8]) | (v << (8 - bits - bit % 8)));
    }
    s += row;
  }
  return s;
}

std::string cursor(const Entry& e, const Picture& p) {
  std::string s;
  put16(s, static_cast<uint32_t>(e.hot->first));
  put16(s, static_cast<uint32_t>(e.hot->second));
  put16(s, static_cast<uint32_t>(p.width));
  put16(s, static_cast<uint32_t>(p.height));
  for (int plane = 0; plane < 2; ++plane) {
    for (int y = 0; y < p.height; ++y) {
      for (int x0 = 0; x0 < p.width; x0 += 8) {
        uint8_t byte = 0;
        for (int b = 0; b < 8; ++b) {
          const Ink& ink = p.at(x0 + b, y);
          bool and_bit = ink.kind != Pixel::colour;
          bool xor_bit = ink.kind == Pixel::invert || (ink.kind == Pixel::colour && ink.rgb != 0);
          if (plane == 0 ? and_bit : xor_bit) byte |= static_cast<uint8_t>(0x80 >> b);
        }
        s += static_cast<char>(byte);
      }
    }
  }
  return s;
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw Failure{path + ": error: cannot write"};
}

// A picture p's variants go where p goes: the 16- and 256-colour ones (p +
// 1000, p + 2000) and the mask (p + 3000) have p's size, and a mask has its
// picture.
void check_variants(const std::vector<Entry>& entries) {
  std::map<int, const Entry*> bitmaps;
  for (const Entry& e : entries)
    if (e.kind == Kind::bitmap) bitmaps[e.id] = &e;
  auto size_of = [](const Entry& e) {
    return std::to_string(e.width) + "x" + std::to_string(e.height);
  };
  for (const Entry& e : entries) {
    int offset = 0;
    std::string what;
    if (e.kind == Kind::mask) {
      offset = kMaskOffset;
      what = "the mask ";
      if (!bitmaps.count(e.id - offset))
        fail(e.where, "mask " + std::to_string(e.id) + " belongs to bitmap " +
                          std::to_string(e.id - offset) + ", which is not listed");
    } else if (e.kind == Kind::bitmap && e.id > kColour16Offset && e.id < kColour256Offset) {
      offset = kColour16Offset;
      what = "the 16-colour variant ";
    } else if (e.kind == Kind::bitmap && e.id > kColour256Offset && e.id < kMaskOffset) {
      offset = kColour256Offset;
      what = "the 256-colour variant ";
    } else {
      continue;
    }
    auto base = bitmaps.find(e.id - offset);
    if (base == bitmaps.end()) continue;  // a variant may stand alone
    const Entry& p = *base->second;
    if (p.width != e.width || p.height != e.height)
      fail(e.where, what + std::to_string(e.id) + " is " + size_of(e) + ", its picture " +
                        std::to_string(p.id) + " " + size_of(p));
  }
}

void make(const std::string& manifest, const std::string& dir) {
  const size_t slash = manifest.find_last_of('/');
  const std::string base = slash == std::string::npos ? "" : manifest.substr(0, slash + 1);
  std::vector<Entry> entries = read_manifest(manifest);
  std::set<std::pair<int, int>> ids;  // (resource type, id)
  std::map<int, uint16_t> glyphs;
  std::string rc = "// Made by pgn_art from the art manifest; do not edit.\n";
  for (const Entry& e : entries) {
    const bool is_cursor = e.kind == Kind::cursor;
    if (!ids.insert({is_cursor ? 1 : 2, e.id}).second)
      fail(e.where, std::string(is_cursor ? "cursor " : "bitmap ") + std::to_string(e.id) +
                        " is listed twice");
    Picture p = read_picture(base + e.picture + ".txt");
    check(e, p);
    const std::string name =
        std::string(is_cursor ? "cursor-" : "bitmap-") + std::to_string(e.id) + ".bin";
    write(dir + "/" + name, is_cursor ? cursor(e, p) : dib(e, p, e.kind == Kind::mask));
    rc += std::to_string(e.id) + (is_cursor ? " CURSOR \"" : " BITMAP \"") + name + "\"\n";
    if (e.glyph >= 0) glyphs[e.glyph] = static_cast<uint16_t>(e.hot->first | (e.hot->second << 5));
  }
  check_variants(entries);
  std::string table;
  if (!glyphs.empty())
    for (int g = 0; g <= glyphs.rbegin()->first; ++g) put16(table, glyphs.count(g) ? glyphs[g] : 0);
  write(dir + "/glyphs.bin", table);
  rc += std::to_string(kGlyphTableId) + " RCDATA \"glyphs.bin\"\n";
  write(dir + "/art.rc", rc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pgn_art MANIFEST DIR\n");
    return 2;
  }
  try {
    make(argv[1], argv[2]);
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s\n", f.message.c_str());
    std::remove((std::string(argv[2]) + "/art.rc").c_str());
    return 1;
  }
  return 0;
}
