// pgn_art, which makes the player's bitmaps and cursors from their pictures:
// the bytes it writes, and a manifest or picture at fault failing with its
// file and line and leaving no art.rc behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ArtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pgn-art-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void picture(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name + ".txt", std::ios::binary) << text;
  }
  // Runs the tool on the manifest; answers the exit code and the messages.
  int run(const std::string& manifest, std::string& messages) {
    std::ofstream(dir_ + "/manifest.txt", std::ios::binary) << manifest;
    const std::string cmd =
        std::string(PGN_ART_PATH) + " " + dir_ + "/manifest.txt " + dir_ + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) messages.append(buf, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<uint8_t> bytes(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string dir_;
};

constexpr const char* kMono =
    "// two by two\n"
    "colour # 0 0 0\ncolour . 255 255 255\ncolour - transparent\n"
    "rows 2x2\n#.\n-#\n";

TEST_F(ArtTest, BitmapsMasksCursorsAndTheGlyphTable) {
  picture("g", kMono);
  picture("c",
          "colour # 0 0 0\ncolour o 255 255 255\ncolour - transparent\ncolour ~ invert\n"
          "rows 8x1\n#o-~#o-~\n");
  std::string messages;
  ASSERT_EQ(run("bitmap 502 g size 2x2 bits 1 glyph 2 hot 1 1\n"
                "mask 3502 g size 2x2\n"
                "bitmap 1502 g size 2x2 bits 4\n"
                "cursor 7 c size 8x1 hot 3 0\n",
                messages),
            0)
      << messages;
  std::ifstream rc(dir_ + "/art.rc");
  const std::string text{std::istreambuf_iterator<char>(rc), {}};
  EXPECT_EQ(text,
            "// Made by pgn_art from the art manifest; do not edit.\n"
            "502 BITMAP \"bitmap-502.bin\"\n3502 BITMAP \"bitmap-3502.bin\"\n"
            "1502 BITMAP \"bitmap-1502.bin\"\n7 CURSOR \"cursor-7.bin\"\n"
            "500 RCDATA \"glyphs.bin\"\n");
  // The header, black and white, then the rows bottom up: "-#" (white where
  // transparent) then "#.", each padded to 32 bits.
  std::vector<uint8_t> dib = {40, 0, 0, 0, 2, 0, 0,   0,   2,   0, 0,    0, 1, 0, 1,    0, 0, 0, 0,
                              0,  8, 0, 0, 0, 0, 0,   0,   0,   0, 0,    0, 0, 0, 0,    0, 0, 0, 0,
                              0,  0, 0, 0, 0, 0, 255, 255, 255, 0, 0x80, 0, 0, 0, 0x40, 0, 0, 0};
  EXPECT_EQ(bytes("bitmap-502.bin"), dib);
  // The mask: black where opaque.
  std::vector<uint8_t> mask = bytes("bitmap-3502.bin");
  ASSERT_EQ(mask.size(), dib.size());
  EXPECT_EQ(std::vector<uint8_t>(mask.end() - 8, mask.end()),
            (std::vector<uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0}));
  // 4 bits: a table of 16 in the order the colours come, then 4-bit indices.
  std::vector<uint8_t> four = bytes("bitmap-1502.bin");
  ASSERT_EQ(four.size(), 40u + 64 + 8);
  EXPECT_EQ(four[14], 4);
  EXPECT_EQ(std::vector<uint8_t>(four.begin() + 40, four.begin() + 48),
            (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
  EXPECT_EQ(std::vector<uint8_t>(four.end() - 8, four.end()),
            (std::vector<uint8_t>{0x10, 0, 0, 0, 0x01, 0, 0, 0}));
  // Hot spot, size, AND plane (transparent and inverted set), XOR plane
  // (white and inverted set).
  EXPECT_EQ(bytes("cursor-7.bin"), (std::vector<uint8_t>{3, 0, 0, 0, 8, 0, 1, 0, 0x33, 0x55}));
  // Glyphs 0 and 1 have no hot spot; glyph 2's is (1, 1).
  EXPECT_EQ(bytes("glyphs.bin"), (std::vector<uint8_t>{0, 0, 0, 0, 0x21, 0}));
}

TEST_F(ArtTest, AFaultNamesItsFileAndLine) {
  picture("g", kMono);
  picture("wide", "colour # 0 0 0\nrows 2x1\n###\n");
  picture("unknown", "colour # 0 0 0\nrows 2x1\n#x\n");
  picture("short", "colour # 0 0 0\nrows 2x2\n##\n");
  picture("red", "colour # 255 0 0\nrows 2x1\n##\n");
  picture("opaque", "colour # 0 0 0\nrows 2x1\n##\n");
  picture("c", "colour # 0 0 0\nrows 12x1\n############\n");
  picture("g3", "colour # 0 0 0\ncolour - transparent\nrows 2x3\n#-\n##\n##\n");
  struct Case {
    const char* manifest;
    std::string message;  // after "<dir>/"
  } const cases[] = {
      {"bitmap 1 g size 2x2 bits 1\n  strip thumb 0 1 2 2\n",
       "manifest.txt:1: error: strip thumb (rows 1..2, columns 0..1) lies outside the 2x2 picture"},
      {"bitmap 1 g size 2x3 bits 1\n",
       "manifest.txt:1: error: the picture " + dir_ + "/g.txt is 2x2, the manifest says 2x3"},
      {"\n\nicon 1 g size 2x2\n",
       "manifest.txt:3: error: 'icon' is no kind (bitmap, mask or cursor)"},
      {"bitmap 1 g size 2x2 bits 2\n", "manifest.txt:1: error: bits must be 1, 4 or 8"},
      {"bitmap 1 g size 2x2\n", "manifest.txt:1: error: no bits"},
      {"bitmap 1 g size 2x2 bits 1 hot 0 0\n",
       "manifest.txt:1: error: a hot spot belongs to a glyph"},
      {"bitmap 503 g size 2x2 bits 1 glyph 2 hot 1 1\n",
       "manifest.txt:1: error: glyph 2 is bitmap 502, not 503"},
      {"bitmap 502 g size 2x2 bits 1 glyph 2 hot 2 0\n",
       "manifest.txt:1: error: hot spot (2, 0) lies outside the 2x2 picture"},
      {"bitmap 1 g size 2x2 bits 1\nbitmap 1 g size 2x2 bits 4\n",
       "manifest.txt:2: error: bitmap 1 is listed twice"},
      {"mask 1 opaque size 2x1\n",
       "manifest.txt:1: error: the mask's picture has no transparent pixel"},
      {"bitmap 1 red size 2x1 bits 1\n",
       "manifest.txt:1: error: a 1-bit picture is black and white"},
      {"cursor 1 c size 12x1 hot 0 0\n",
       "manifest.txt:1: error: a cursor is up to 32x32, its width a multiple of 8"},
      {"cursor 1 g size 2x2\n", "manifest.txt:1: error: a cursor needs its hot spot"},
      {"bitmap 1 wide size 2x1 bits 1\n", "wide.txt:3: error: row of 3 pixels in a picture 2 wide"},
      {"bitmap 1 unknown size 2x1 bits 1\n", "unknown.txt:3: error: pixel 'x' has no colour"},
      {"bitmap 1 short size 2x2 bits 1\n", "short.txt: error: 1 rows in a picture 2 high"},
      {"bitmap 1 missing size 2x2 bits 1\n", "missing.txt: error: cannot read"},
      {"  bitmap 1 g size 2x2 bits 1\n", "manifest.txt:1: error: continuation without an entry"},
      {"bitmap 1 g size 2x2 bits 1\nmask 3002 g size 2x2\n",
       "manifest.txt:2: error: mask 3002 belongs to bitmap 2, which is not listed"},
      {"bitmap 1 g size 2x2 bits 1\nmask 3001 g3 size 2x3\n",
       "manifest.txt:2: error: the mask 3001 is 2x3, its picture 1 2x2"},
      {"bitmap 1 g size 2x2 bits 1\nbitmap 1001 g3 size 2x3 bits 4\n",
       "manifest.txt:2: error: the 16-colour variant 1001 is 2x3, its picture 1 2x2"},
      {"bitmap 2001 g3 size 2x3 bits 8\nbitmap 1 g size 2x2 bits 1\n",
       "manifest.txt:1: error: the 256-colour variant 2001 is 2x3, its picture 1 2x2"},
  };
  for (const Case& c : cases) {
    std::string messages;
    EXPECT_EQ(run(c.manifest, messages), 1) << c.manifest;
    EXPECT_EQ(messages, dir_ + "/" + c.message + "\n") << c.manifest;
    EXPECT_FALSE(fs::exists(dir_ + "/art.rc")) << c.manifest;
  }
}

TEST_F(ArtTest, AFileThatCannotBeWrittenIsNamed) {
  picture("g", kMono);
  fs::create_directory(dir_ + "/bitmap-1.bin");
  std::string messages;
  EXPECT_EQ(run("bitmap 1 g size 2x2 bits 1\n", messages), 1);
  EXPECT_EQ(messages, dir_ + "/bitmap-1.bin: error: cannot write\n");
  EXPECT_FALSE(fs::exists(dir_ + "/art.rc"));
}

}  // namespace
