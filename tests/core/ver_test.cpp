/*
 * Tests the 16-byte header in front of stored files: how its level is judged, how a callback reads
 * and writes it, and how a piece appended to a program is found. Most reading tests build header
 * bytes by hand, put them in a file and pass that file to the callback, where operation 0 reads
 * and operation 2 writes. The last tests go further out, to a store opened with the wildcard tag
 * and to the rule that changes the extension of a file name.
 */
#include "core/store/ver.h"

#include <cstring>

#include "core/files/fs.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "tests/core/piece_fixture.h"

namespace {

using pgn_test::PieceTest;
using pk::Bytes;

// Lays out tag, check, writer and level, the three numbers low byte first. A matching check is the
// tag's complement, so the cases meant to pass it hand in ~tag_of of the same tag.
Bytes header(const char* tag, uint32_t check, uint32_t writer, uint32_t level) {
  Bytes h(16);
  std::memcpy(h.data(), tag, 4);
  for (int i = 0; i < 4; ++i) {
    h[4 + i] = static_cast<uint8_t>(check >> (8 * i));
    h[8 + i] = static_cast<uint8_t>(writer >> (8 * i));
    h[12 + i] = static_cast<uint8_t>(level >> (8 * i));
  }
  return h;
}

// Puts the first character in the low byte, the order in which header() stores the tag. Casting to
// uint8_t first keeps a character above 127 from spreading its sign into the higher bytes.
uint32_t tag_of(const char* t) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

class HeaderTest : public PieceTest {
 protected:
  // The header callback's answer for a file holding these bytes.
  int16_t read(const Bytes& bytes, const char* expected, uint32_t* level = nullptr) {
    put("h.bin", bytes);
    FileHandle h = fs_open(spec("C:\\H.BIN"), FS_OPEN_READ);
    int32_t data_offset = 0;
    uint32_t stored = 0;
    int16_t rc = ver_header_callback(0, h, &data_offset, tag_of(expected), &stored);
    fs_close(h);
    if (level) *level = stored;
    return rc;
  }
};

TEST(VerCompare, FollowsTheLevelRules) {
  // Negative levels count downwards: with -7 wanted, -8 is newer and -6 older. The last value is
  // 0xF9FFFFFF, which is -7 with its bytes reversed; ver_compare does not turn it round and finds
  // it too new.
  struct Case {
    int32_t stored;
    int16_t want;
  } cases[] = {{-7, 0},
               {-6, ERR_FORMAT_TOO_OLD},
               {-1, ERR_FORMAT_TOO_OLD},
               {0, ERR_FORMAT_TOO_OLD},
               {22, ERR_FORMAT_TOO_OLD},
               {-8, ERR_FORMAT_TOO_NEW},
               {-100663297, ERR_FORMAT_TOO_NEW}};
  for (const Case& c : cases) EXPECT_EQ(ver_compare(c.stored, -7, -7), c.want) << c.stored;
  EXPECT_EQ(ver_compare(5, 5, 5), 0);
  EXPECT_EQ(ver_compare(6, 5, 5), ERR_FILE_DAMAGED);
}

TEST_F(HeaderTest, TheEdgeCasesOfReading) {
  const uint32_t pcrs = tag_of("PCRS"), wcrs = tag_of("WCRS");
  // The wildcard of four spaces lets other tags and levels pass, but still wants a matching check.
  // Reversed numbers are turned round before the level is judged, so 0xF9FFFFFF passes here as -7.
  // WCRS read as ACRS is too old at level -6 but the wrong type at -7.
  struct Case {
    const char* name;
    Bytes bytes;
    const char* expected;
    int16_t want;
  } cases[] = {
      {"plain -7", header("PCRS", ~pcrs, 22, 0xFFFFFFF9), "PCRS", 0},
      {"big-endian -7", header("PCRS", ~pcrs, 0x16000000, 0xF9FFFFFF), "PCRS", 0},
      {"big-endian -8", header("PCRS", ~pcrs, 0x16000000, 0xF8FFFFFF), "PCRS", ERR_FORMAT_TOO_NEW},
      {"-8", header("PCRS", ~pcrs, 22, 0xFFFFFFF8), "PCRS", ERR_FORMAT_TOO_NEW},
      {"-6", header("PCRS", ~pcrs, 22, 0xFFFFFFFA), "PCRS", ERR_FORMAT_TOO_OLD},
      {"a library read as a piece", header("PLIB", ~tag_of("PLIB"), 22, 0xFFFFFFF9), "PCRS",
       ERR_WRONG_FILE_TYPE},
      {"WCRS -6 as ACRS", header("WCRS", ~wcrs, 22, 0xFFFFFFFA), "ACRS", ERR_FORMAT_TOO_OLD},
      {"WCRS -7 as ACRS", header("WCRS", ~wcrs, 22, 0xFFFFFFF9), "ACRS", ERR_WRONG_FILE_TYPE},
      {"Copyrigh",
       Bytes{'C', 'o', 'p', 'y', 'r', 'i', 'g', 'h', 't', ' ', '1', '9', '9', '5', 0, 0}, "PCRS",
       ERR_PGM_NOT_CONVERTED},
      {"bad check", header("PCRS", pcrs, 22, 0xFFFFFFF9), "PCRS", ERR_FILE_DAMAGED},
      {"short", Bytes{'P', 'C', 'R', 'S'}, "PCRS", ERR_FILE_DAMAGED},
      {"wildcard, any tag", header("ZZZZ", ~tag_of("ZZZZ"), 22, 0xFFFFFFF9), "    ", 0},
      {"wildcard, any level", header("PCRS", ~pcrs, 22, 0x12345678), "    ", 0},
      {"wildcard, bad check", header("PCRS", 0, 22, 0xFFFFFFF9), "    ", ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.bytes, c.expected), c.want) << c.name;
}

TEST_F(HeaderTest, ReadingHandsBackTheLevelAndTheDataOffset) {
  uint32_t level = 0;
  EXPECT_EQ(read(header("PCRS", ~tag_of("PCRS"), 0x16000000, 0xF9FFFFFF), "PCRS", &level), 0);
  EXPECT_EQ(static_cast<int32_t>(level), -7);
  int32_t data_offset = 0;
  // Even with file handle 0 and no place for the level, the callback succeeds and gives the data
  // offset.
  EXPECT_EQ(ver_header_callback(0, 0, &data_offset, VER_TAG_PIECE, nullptr), 0);
  EXPECT_EQ(data_offset, 32);
}

TEST_F(HeaderTest, AnAppendedPieceIsFoundThroughTheMzHeader) {
  pk::Piece piece = pk::sample_piece(pk::Order::little);
  piece.program = pk::mz_program(Bytes(100, 0x90));
  put("prog.exe", pk::write_piece(piece));
  // The 100 program bytes and the 64 that mz_program adds end at 164, where the piece starts. The
  // answer 0 means that none was found, also for a file too short to hold a full MZ header.
  EXPECT_EQ(ver_find_appended(spec("C:\\PROG.EXE"), 0), 164);
  put("plain.exe", pk::mz_program(Bytes(100, 0)));
  EXPECT_EQ(ver_find_appended(spec("C:\\PLAIN.EXE"), 0), 0);
  put("short.exe", Bytes{'M', 'Z', 1, 2});
  EXPECT_EQ(ver_find_appended(spec("C:\\SHORT.EXE"), 0), 0);
  EXPECT_EQ(open_world("PROG.EXE"), 0);
  EXPECT_EQ(nd_type(nd_make_id(1, 7)), ND_DISPLAY);
}

TEST_F(HeaderTest, WritingPutsTheHeaderAtTheEndAndNothingForTheWildcard) {
  FileSpecRoot* s = spec("C:\\NEW.BIN");
  ASSERT_EQ(fs_create(s), 0);
  FileHandle h = fs_open(s, FS_OPEN_READWRITE);
  int32_t data_offset = 0;
  uint32_t level = 0;
  EXPECT_EQ(ver_header_callback(2, h, &data_offset, VER_TAG_PIECE, &level), 0);
  EXPECT_EQ(data_offset, 32);
  EXPECT_EQ(fs_get_length(h), 16);
  uint32_t tag = VER_TAG_PIECE;
  int32_t read_level = 0, writer = 0;
  EXPECT_EQ(ver_header_io(0, h, 0, &tag, -7, &read_level, &writer), 0);
  EXPECT_EQ(read_level, -7);
  EXPECT_EQ(writer, 22);
  // The wildcard writes no header, yet the offset is still counted from the end of the file: the
  // 16 bytes already there plus 32.
  EXPECT_EQ(ver_header_callback(2, h, &data_offset, VER_TAG_ANY, &level), 0);
  EXPECT_EQ(data_offset, 16 + 32);
  EXPECT_EQ(fs_get_length(h), 16);
  fs_close(h);
}

TEST_F(HeaderTest, AStoreWithoutHeaderIsCommitted) {
  FileSpecRoot* s = spec("C:\\BARE.DAT");
  ASSERT_EQ(rm_open({0, VER_TAG_ANY, ver_header_callback, RM_MODE_WRITABLE | RM_MODE_NEW, 3, s}),
            0);
  MemBlockRef block = mem_alloc(40, MEM_MOVABLE);
  std::memset(block, 0x5A, 40);
  ASSERT_EQ(rm_write(rm_make_id(3, 2), 0, block, 40), 0);
  rm_release(rm_make_id(3, 2), 0);
  EXPECT_EQ(rm_commit(3, 0), 0);
  // The file must be longer than the 32 bytes up to the data offset plus the 40 bytes written.
  EXPECT_GT(rm_get_file_length(3), 32 + 40);
  rm_close(3);
}

TEST_F(PieceTest, TheCommandLineExtensionRule) {
  put("lesson.q4r", {});
  put("notes", {});
  struct Case {
    const char* given;
    const char* want;
  } cases[] = {
      {"C:\\LESSON.Q4P", "C:\\LESSON.q4r"},  // missing: takes the packaged extension
      {"C:\\LESSON.Q4R", "C:\\LESSON.Q4R"},  // present: unchanged
      {"C:\\NOTES", "C:\\NOTES"},            // no extension: unchanged
      {"C:\\MISSING", "C:\\MISSING"},        // no extension, missing: unchanged
  };
  for (const Case& c : cases) {
    FileSpecRoot* s = spec(c.given);
    // Changes the spec in place, and does so just when the file is not there and its name has an
    // extension. The comparison below ignores case, so it checks the choice of extension and not
    // its spelling.
    open_apply_extension_rule(s);
    char path[FSP_PATH_MAX];
    fsp_get_path(s, path, sizeof path);
    EXPECT_STRCASEEQ(path, c.want) << c.given;
  }
}

}  // namespace
