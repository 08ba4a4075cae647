// pgn_palettes: writes the player's two default palettes as RIFF palette
// files, made from their description rather than copied from anywhere.
//
//   pgn_palettes DIR        writes DIR/palette16.pal and DIR/palette256.pal
//
// A file is "RIFF", its 32-bit length, "PAL ", a "data" chunk (32-bit
// length) holding a logical palette: the 16-bit version 0x300, the 16-bit
// entry count, then red, green, blue and flags (0) of each entry; all
// little-endian, the palette 20 bytes into the file.
//
// palette16.pal: white, cyan, magenta, blue, yellow, green, red, light grey,
// grey, teal, purple, navy, olive, dark green, maroon, black.
// palette256.pal: the 6x6x6 cube over the levels 255, 204, 153, 102, 51, 0
// (red outermost, then green, then blue, each from 255 down) without its last
// entry (black); ramps of red, green, blue and grey over the levels 238, 221,
// 187, 170, 136, 119, 85, 68, 34, 17; then black.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
  uint8_t r, g, b;
};

std::vector<Rgb> palette16() {
  return {{255, 255, 255}, {0, 255, 255}, {255, 0, 255}, {0, 0, 255},
          {255, 255, 0},   {0, 255, 0},   {255, 0, 0},   {192, 192, 192},
          {128, 128, 128}, {0, 128, 128}, {128, 0, 128}, {0, 0, 128},
          {128, 128, 0},   {0, 128, 0},   {128, 0, 0},   {0, 0, 0}};
}

std::vector<Rgb> palette256() {
  constexpr std::array<uint8_t, 6> kCube = {255, 204, 153, 102, 51, 0};
  constexpr std::array<uint8_t, 10> kRamp = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};
  std::vector<Rgb> out;
  for (uint8_t r : kCube)
    for (uint8_t g : kCube)
      for (uint8_t b : kCube) out.push_back({r, g, b});
  out.pop_back();  // black comes last, after the ramps
  for (uint8_t v : kRamp) out.push_back({v, 0, 0});
  for (uint8_t v : kRamp) out.push_back({0, v, 0});
  for (uint8_t v : kRamp) out.push_back({0, 0, v});
  for (uint8_t v : kRamp) out.push_back({v, v, v});
  out.push_back({0, 0, 0});
  return out;
}

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}
void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v);
  s += static_cast<char>(v >> 8);
}

std::string riff(const std::vector<Rgb>& colours) {
  const auto data = static_cast<uint32_t>(4 + 4 * colours.size());
  std::string s = "RIFF";
  put32(s, 4 + 8 + data);  // "PAL " and the data chunk
  s += "PAL data";
  put32(s, data);
  put16(s, 0x300);
  put16(s, static_cast<uint16_t>(colours.size()));
  for (const Rgb& c : colours) {
    s += static_cast<char>(c.r);
    s += static_cast<char>(c.g);
    s += static_cast<char>(c.b);
    s += '\0';
  }
  return s;
}

bool write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (out.flush()) return true;
  std::fprintf(stderr, "pgn_palettes: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pgn_palettes DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = write(dir + "/palette16.pal", riff(palette16())) &&
                  write(dir + "/palette256.pal", riff(palette256()));
  return ok ? 0 : 1;
}
