/*
 * Checks text and memory helpers against fixed answers: the version line, the naming of a Windows
 * version from its packed number, the splicing of bytes inside a block, and a checksum over a run
 * of bytes. The fixture registers the player resources before a test and puts the host
 * configuration back afterwards, because one test changes the character set. Tables of cases drive
 * the version and splice tests. A splice answering -1 has been refused and leaves the block's
 * bytes as they were.
 */
#include "core/text/utl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text/strl.h"
#include "resources/player_resources.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/kernel/global.h"
#include "win/kernel/sysinfo.h"

namespace {

class UtlTest : public ::testing::Test {
 protected:
  void SetUp() override { pgn_player_resources_register(); }
  void TearDown() override {
    // The configuration goes back first, so that strl_init runs with the restored character set
    // and the next test does not inherit the 2-byte one.
    win::host_config() = saved_config_;
    strl_init(0, 7);
  }
  // Copied while the fixture is constructed, before the test body can change the configuration.
  win::HostConfig saved_config_ = win::host_config();
};

TEST_F(UtlTest, TheVersionLine) {
  char out[64];
  utl_version_text(out, sizeof out, 0);
  EXPECT_STREQ(out, "4.0 (16-bit)");
  // Six bytes hold five characters and the terminating zero, so the text is cut after the bracket.
  cfg_version_text(out, 6);
  EXPECT_STREQ(out, "4.0 (");
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  strl_init(0, 7);
  cfg_version_text(out, sizeof out);
  EXPECT_STREQ(out, "4.0 (16-bit) (2-byte)");
}

TEST_F(UtlTest, WindowsVersionsAndTheirNames) {
  struct Case {
    uint8_t major, minor;
    win::DWORD flags;
    int16_t w3, w95, nt;
    int32_t shown_minor;
    const char* text;
  };
  // A minor of 10 is shown as 1, while 11 stays 11. From 3.12 on the answer is Windows 95, unless
  // WF_WINNT is set, which makes both 3.51 and 4.0 Windows NT.
  const Case cases[] = {
      {3, 10, 0, 1, 0, 0, 1, "Windows 3.1"},
      {3, 0, 0, 1, 0, 0, 0, "Windows 3.0"},
      {3, 11, 0, 1, 0, 0, 11, "Windows 3.11"},
      {3, 12, 0, 0, 1, 0, 12, "Windows 95 (3.12)"},
      {3, 95, 0, 0, 1, 0, 95, "Windows 95 (3.95)"},
      {4, 0, 0, 0, 1, 0, 0, "Windows 95 (4.0)"},
      {3, 51, win::WF_WINNT, 0, 0, 1, 51, "Windows NT (3.51)"},
      {4, 0, win::WF_WINNT | win::WF_ENHANCED, 0, 0, 1, 0, "Windows NT (4.0)"},
  };
  for (const Case& c : cases) {
    WindowsVersion v;
    // The low byte carries the major version and the next one the minor: 3.10 goes in as
    // 0x16000A03.
    utl_windows_version_fill(&v, 0x16000000u | c.major | (c.minor << 8), c.flags);
    EXPECT_EQ(v.windows3, c.w3) << c.text;
    EXPECT_EQ(v.windows95, c.w95) << c.text;
    EXPECT_EQ(v.windows_nt, c.nt) << c.text;
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.shown_minor) << c.text;
    EXPECT_STREQ(v.text, c.text);
    EXPECT_EQ(v.text_length, static_cast<int16_t>(std::strlen(c.text)));
  }
  // The system's own record (Windows 3.10 here): the old look.
  EXPECT_STREQ(utl_windows_version()->text, "Windows 3.1");
  EXPECT_EQ(utl_is_nt(), 0);
  EXPECT_EQ(utl_new_look(), 0);
  EXPECT_EQ(utl_new_ui_mode(), 0);
}

std::string bytes(MemBlockRef block, int32_t n) {
  return std::string(reinterpret_cast<const char*>(block), static_cast<size_t>(n));
}

TEST_F(UtlTest, SplicingBytesInsideABlock) {
  struct Case {
    int32_t used, offset, remove;
    const char* source;  // null: zeros
    int32_t insert;
    int32_t answer;
    std::string after;  // the block's bytes afterwards, all of them
  };
  // A used count of -1 stands for the whole block. The answer is the offset just behind the
  // inserted bytes: the first case keeps 2 and inserts 3, giving 5. Offset and removal are cut to
  // the used part: with 5 used, removing 9 at offset 3 takes out 2 bytes, and the unused fgh goes
  // as well.
  const Case cases[] = {
      {-1, 2, 1, "xyz", 3, 5, "abxyzdefgh"},                       // grows
      {-1, 1, 5, nullptr, 0, 1, "agh"},                            // shrinks
      {-1, 3, 2, "Q", 1, 4, "abcQfgh"},                            // shrinks by one
      {-1, 8, 0, "!", 1, 9, "abcdefgh!"},                          // at the end
      {5, 9, 0, "!", 1, 6, std::string("abcde!")},                 // offset beyond used
      {5, 3, 9, "-", 1, 4, "abc-"},                                // removal beyond used
      {-1, 0, 0, nullptr, 2, 2, std::string("\0\0abcdefgh", 10)},  // zeros
      {-1, -1, 0, "x", 1, -1, "abcdefgh"},                         // negative offset
      {-1, 0, -1, "x", 1, -1, "abcdefgh"},
      {-1, 0, 0, "x", -1, -1, "abcdefgh"},
      {9, 0, 0, "x", 1, -1, "abcdefgh"},  // more used than the block holds
  };
  for (const Case& c : cases) {
    MemBlockRef block = mem_dup_bytes("abcdefgh", 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(utl_splice_bytes(block, c.used, c.offset, c.remove, c.source, c.insert), c.answer)
        << c.after;
    EXPECT_EQ(bytes(block, mem_size(block)), c.after);
    mem_free(block);
  }
  EXPECT_EQ(utl_splice_bytes(nullptr, -1, 0, 0, "x", 1), -1);
  MemBlockRef block = mem_dup_bytes("abcdefgh", 8);
  EXPECT_EQ(utl_splice_bytes(mem_handle_ref(win::GlobalHandle(block)), -1, 0, 0, "x", 1), -1);
  // Beyond what a block holds in place: refused before anything moves.
  EXPECT_EQ(utl_splice_bytes(block, -1, 0, 0, nullptr, 0x10000), -1);
  EXPECT_EQ(bytes(block, mem_size(block)), "abcdefgh");
  mem_free(block);
}

TEST_F(UtlTest, ChecksumOfTheUserRecordsHeader) {
  const uint8_t data[] = {1, 0, 0, 0, 2, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0xFF};
  // 8 bytes: only the first word counts: (8 + 1) | 8.
  EXPECT_EQ(utl_checksum(data, 8), 9u);
  // 13 bytes: (13 + 1) | 13 = 15, (15 + 2) | 9 = 25, (25 + 0x40302010) | 5;
  // the last byte never counts.
  EXPECT_EQ(utl_checksum(data, 13), 0x4030202Du);
  // The sum starts as the length, and a word is added while more than 4 bytes remain, so lengths
  // of 4 and 0 come back unchanged.
  EXPECT_EQ(utl_checksum(data, 4), 4u);
  EXPECT_EQ(utl_checksum(data, 0), 0u);
  // The sum wraps at 32 bits: (8 + 0xFFFFFFFF) | 8.
  const uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(utl_checksum(ones, 8), 15u);
}

}  // namespace
