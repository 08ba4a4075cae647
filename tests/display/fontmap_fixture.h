// A piece test on the display whose font map is read from C:\FONTMAP.TXT:
// two faces listed ("Times New Roman" standing on the bundled one), no font
// names yet, and the map made of the lines the test gives.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/files/fs.h"
#include "display/fontmap.h"
#include "display/fontname.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace pgn_test {

class FontMapFileTest : public PieceTest {
 protected:
  explicit FontMapFileTest(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  void SetUp() override {
    PieceTest::SetUp();
    host_ = std::make_unique<win::UserTestHost>();
    win::gdi_attach();
    win::gdi_set_font_catalogue(catalogue_.get());
    fontname_free_all();
    ASSERT_EQ(fontmap_init(), 0);
    const std::string text = pk::font_map_text(lines_, pk::LineEnd::crlf);
    put("fontmap.txt", pk::Bytes(text.begin(), text.end()));
    const FileHandle file = fs_open(spec("C:\\FONTMAP.TXT"), FS_OPEN_READ);
    ASSERT_NE(file, 0u);
    FontTokenizer tokenizer;
    ASSERT_EQ(fonttok_open(&tokenizer, file), 0);
    EXPECT_EQ(fontmap_parse(&tokenizer), 0);
    fonttok_close(&tokenizer);
    fs_close(file);
  }
  void TearDown() override {
    fontname_free_all();
    fontmap_term();
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
    PieceTest::TearDown();
  }

  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"},
       {.family = "Times New Roman", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});

 private:
  std::vector<std::string> lines_;
};

}  // namespace pgn_test
