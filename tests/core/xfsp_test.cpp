// Cross-platform file references: the path conversions, the reference
// kinds, both stored forms of a list (and the damaged ones), resolving a
// list to a file spec, and the file named by an icon property.
#include "core/files/xfsp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/frame/open.h"
#include "core/mem/err.h"
#include "core/world/nd.h"
#include "engine/services_thin.h"
#include "expr/eval.h"
#include "expr/evblock.h"
#include "expr/intl.h"
#include "expr/listref.h"
#include "expr/services.h"
#include "expr/sfunc.h"
#include "expr/symdict.h"
#include "expr/value.h"
#include "expr/var.h"
#include "expr/var_world.h"
#include "piece_fixture.h"
#include "tools/piecekit/filerefs.h"
#include "tools/piecekit/piecekit_expr.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/kernel/dos.h"

namespace {

// The buffer holds exactly size bytes and is filled with 'x', with no NUL of its own, so the
// string returned is right just when the conversion writes the closing NUL within size. The cut
// tests depend on that exact size.
std::string mac_to_dos(const char* path, int32_t size = 300) {
  std::vector<char> buffer(static_cast<size_t>(size), 'x');
  xfsp_mac_to_dos(path, buffer.data(), size);
  return buffer.data();
}

// The "x" at the start keeps a call that writes nothing from passing as one that wrote an empty
// text.
std::string mac_to_windows(const char* path) {
  char buffer[300] = "x";
  xfsp_mac_to_windows(path, buffer, sizeof buffer);
  return buffer;
}

// Some references must show an empty text. Starting from "x" proves that display_text wrote that
// empty text and did not just leave the buffer alone.
std::string display(const FileRef* ref) {
  char buffer[300] = "x";
  ref->display_text(buffer, sizeof buffer);
  return buffer;
}

// The buffer starts as "none", and the resolve cases that find no file expect that text back. A
// real path replaces it.
std::string path_of(const FileSpecRoot* spec) {
  char buffer[FSP_PATH_MAX] = "none";
  fsp_get_path_text(spec, buffer, sizeof buffer);
  return buffer;
}

using ListOwner = std::unique_ptr<FileRefList>;

// A new list read from the bytes; the reader's answer in *rc.
ListOwner read_list(const pk::Bytes& bytes, int16_t* rc) {
  // The list is made first and handed back whatever the read answers, so the tests of damaged data
  // can look at what a refused read left in it.
  ListOwner list{xfsp_list_new()};
  *rc = xfsp_list_read(bytes.data(), static_cast<int32_t>(bytes.size()), list.get());
  return list;
}

// The buffer is as long as the stored size the list answers, and its 0xEE fill makes a byte the
// writer skipped differ from the expected bytes. Comparing the result therefore checks the size
// and the writer together.
pk::Bytes written(const FileRefList* list) {
  pk::Bytes out(static_cast<size_t>(xfsp_list_stored_size(list)), 0xEE);
  EXPECT_EQ(xfsp_list_write(out.data(), list), 0);
  return out;
}

// --- Path conversions ------------------------------------------------------------------

TEST(XfspPathTest, MacintoshPathsBecomeDosPaths) {
  // The first leading ':' means the folder itself and each further one a step up, so "::" gives
  // "..\" and ":::" gives "..\..\". A later ':' has both ':' and '/' turned into '\'. The ':' of a
  // drive does not count as one: "C:/x/y" stays, while "C:\x:y/z" becomes "C:\x\y\z". A URL is
  // left alone although it has a ':' in its path.
  const struct {
    const char* mac;
    const char* dos;
  } cases[] = {
      {"::Media:clip.mov", "..\\Media\\clip.mov"},
      {":a:b", ".\\a\\b"},
      {":::x", "..\\..\\x"},
      {":clip.mov", ".\\clip.mov"},
      {"::a/b", "..\\a/b"},  // no ':' after the colons: the rest is kept
      {"::a:b/c", "..\\a\\b\\c"},
      {"C:\\x\\y", "C:\\x\\y"},
      {"C:\\x:y/z", "C:\\x\\y\\z"},
      {"C:/x/y", "C:/x/y"},
      {"Disk:Media:clip.mov", "Disk\\Media\\clip.mov"},
      {"clip.mov", "clip.mov"},
      {"http://server/a:b/c", "http://server/a:b/c"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mac_to_dos(c.mac), c.dos) << c.mac;
  // Cut to the buffer.
  EXPECT_EQ(mac_to_dos("::Media:clip.mov", 6), "..\\Me");
  // A null path must still write the empty text, as the helper reads its buffer up to a NUL.
  EXPECT_EQ(mac_to_dos(nullptr), "");
}

TEST(XfspPathTest, WindowsPathsBecomeMacintoshReferences) {
  // A drive and leading backslashes are dropped, then '\' and '/' both become ':'. The drive test
  // goes by the second character: in "a\b" that is a separator, so "a" is lost, while in "ab\c" it
  // is a letter and the folder stays.
  const struct {
    const char* windows;
    const char* mac;
  } cases[] = {
      {"C:\\Work\\Notes", "Work:Notes"},
      {"\\\\server\\share\\a.txt", "server:share:a.txt"},
      {"\\x/y", "x:y"},
      {"ab\\c", "ab:c"},
      {"a\\b", "b"},  // a one-letter folder reads as a drive
      {"C:", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    FileRefOwner ref{xfsp_ref_mac_from_path(c.windows)};
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->kind(), XREF_MACINTOSH);
    EXPECT_STREQ(pt_text(&ref->path), c.mac) << c.windows;
  }
  // At most 143 characters are taken.
  const std::string longer = "C:\\" + std::string(200, 'a');
  FileRefOwner ref{xfsp_ref_mac_from_path(longer.c_str())};
  // The limit counts the characters taken from the input, before the drive is dropped. Of the 203
  // given here 143 are taken, and without "C:\" 140 are left.
  EXPECT_EQ(pt_length(&ref->path), XREF_MAC_PATH_MAX - 3);
}

TEST(XfspPathTest, MacintoshReferencesBecomeWindowsPaths) {
  // A ':' in the text makes it a full path: the volume becomes the first folder on drive C.
  // Without one, as in "Notes", the text stays relative and gets no drive.
  EXPECT_EQ(mac_to_windows("Work:Notes"), "C:\\Work\\Notes");
  EXPECT_EQ(mac_to_windows("My Disk:A File"), "C:\\My_Disk\\A_File");
  // Here the space is the third character and becomes '_'. In "A B" below it is the second and
  // stays.
  EXPECT_EQ(mac_to_windows("AB CD"), "AB_CD");
  EXPECT_EQ(mac_to_windows("A B"), "A B");  // from the third character on
  EXPECT_EQ(mac_to_windows("Notes"), "Notes");
}

// With a double-byte system a trail byte 0x5C or 0x2F is part of its character.
class XfspDoubleByteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pgn_player_resources_register();
    // The character set has to be in the configuration before strl_init runs. The assertion then
    // makes sure the double-byte system was taken up, since without it the tests would run on
    // single-byte rules.
    win::host_config().charset = win::SHIFTJIS_CHARSET;
    strl_init(0, 7);
    ASSERT_EQ(strl_is_dbcs_system(), 1);
  }
  // The configuration goes back first and strl_init runs again after it, or the string code would
  // stay double-byte for the tests that follow.
  void TearDown() override {
    win::host_config() = saved_;
    strl_init(0, 7);
  }
  // The copy is taken when the fixture is built, before SetUp changes the character set.
  win::HostConfig saved_ = win::host_config();
};

TEST_F(XfspDoubleByteTest, TrailBytesAreNeverTurnedIntoSeparators) {
  // The byte 0x95 leads a character and 0x2F, a '/' when alone, trails it. The ':' after the pair
  // would turn a real '/' into '\', but the pair comes through whole.
  EXPECT_EQ(mac_to_dos(":\x95\x2F:a"), ".\\\x95\x2F\\a");
  EXPECT_EQ(mac_to_dos("Disk:\x95\x2F"), "Disk\\\x95\x2F");
  // The first 0x20 is the trail byte and stays. The space after it is a character of its own and
  // becomes '_'.
  EXPECT_EQ(mac_to_windows("A:\x95\x20 B"), "C:\\A\\\x95\x20_B");
  FileRefOwner ref{xfsp_ref_mac_from_path("C:\\\x95\x5C\\b")};
  EXPECT_STREQ(pt_text(&ref->path), "\x95\x5C:b");
  // A double-byte first character is no drive letter, whatever its trail.
  for (const char* path : {"\x95\x5C\\b", "\x95\x2F/b"}) {
    // Seen byte by byte, the second byte is '\' or '/', which would make the first a drive, as in
    // "a\b". Read as one character, the pair stays as the folder name.
    FileRefOwner first{xfsp_ref_mac_from_path(path)};
    EXPECT_STREQ(pt_text(&first->path), (std::string(path, 2) + ":b").c_str());
  }
  // A cut never splits a character.
  EXPECT_EQ(mac_to_dos("ab\x95\x5C", 4), "ab");
}

// --- Reference kinds -------------------------------------------------------------------

class XfspTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fsp_init(), 1); }
  // The tests keep their specs in owners local to the test body, so these are released before
  // fsp_term runs.
  void TearDown() override { fsp_term(); }
};

TEST_F(XfspTest, ThePathPairShowsBothAndConvertsToItsSecondPath) {
  FileRefOwner pair{xfsp_ref_new(XREF_PATH_PAIR)};
  ASSERT_EQ(pt_set("A", &pair->path), 0);
  // The second path belongs to the pair's own type. The cast holds because xfsp_ref_new was asked
  // for that kind.
  ASSERT_EQ(pt_set("B", &static_cast<PathPairFileRef*>(pair.get())->second), 0);
  EXPECT_EQ(display(pair.get()), "A (B)");
  FileRefOwner windows{pair->to_kind(XREF_WINDOWS)};
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->kind(), XREF_WINDOWS);
  EXPECT_STREQ(pt_text(&windows->path), "B");
  // The Macintosh form is made from the first path, "A", whereas the Windows form above took the
  // second, "B".
  FileRefOwner mac{pair->to_kind(XREF_MACINTOSH)};
  EXPECT_STREQ(pt_text(&mac->path), "A");
  // Asking a reference for its own kind gives null, not a copy, so a caller that wants the same
  // kind has to use the reference it already has.
  EXPECT_EQ(pair->to_kind(XREF_PATH_PAIR), nullptr);
  FileSpecOwner spec{pair->new_spec()};
  EXPECT_EQ(path_of(spec.get()), "A");  // the first path names the file
  // Without a first path it shows nothing, converts to its second path and
  // makes a spec of it.
  pt_clear(&pair->path);
  // The second path is still "B" here, but what the pair shows hangs on the first one alone.
  EXPECT_EQ(display(pair.get()), "");
  FileSpecOwner second{pair->new_spec()};
  // The second path is what a spec falls back to. While the first is set, the first names the
  // file.
  EXPECT_EQ(path_of(second.get()), "B");
}

TEST_F(XfspTest, EachKindShowsItselfAndMakesTheSpecsItCan) {
  PathText text;
  ASSERT_EQ(pt_set("C:\\A\\B.TXT", &text), 0);
  FileRefOwner windows{xfsp_ref_path_new(&text)};
  EXPECT_EQ(display(windows.get()), "C:\\A\\B.TXT");
  FileSpecOwner disk{windows->new_spec()};
  EXPECT_EQ(fsp_kind(disk.get()), FSP_KIND_DISK);
  EXPECT_EQ(path_of(disk.get()), "C:\\A\\B.TXT");
  FileRefOwner to_pair{xfsp_ref_to_kind(XREF_PATH_PAIR, windows.get())};
  // A Windows path becomes the first path of the pair and leaves the second empty. The brackets
  // are shown even so.
  EXPECT_EQ(display(to_pair.get()), "C:\\A\\B.TXT ()");
  FileRefOwner to_mac{xfsp_ref_to_kind(XREF_MACINTOSH, windows.get())};
  EXPECT_STREQ(pt_text(&to_mac->path), "A:B.TXT");
  EXPECT_EQ(xfsp_ref_to_kind(XREF_WINDOWS, windows.get()), nullptr);
  EXPECT_EQ(xfsp_ref_to_kind(XREF_PATH_PAIR, to_mac.get()), nullptr);  // only kind 0's

  ASSERT_EQ(pt_set("http://server/a.htm", &text), 0);
  FileRefOwner url{xfsp_ref_url_new(&text)};
  EXPECT_EQ(display(url.get()), "http://server/a.htm");
  EXPECT_EQ(url->clear(), 0);  // the URL stays
  FileSpecOwner inet{url->new_spec()};
  EXPECT_EQ(fsp_kind(inet.get()), FSP_KIND_INTERNET);
  EXPECT_EQ(path_of(inet.get()), "http://server/a.htm");
  // Kinds 0 to 2 are the Windows path, the pair and the Macintosh reference. A URL has no form in
  // any of them.
  for (int16_t k = 0; k < 3; ++k) EXPECT_EQ(url->to_kind(k), nullptr);

  // Kinds above 3 make the foreign kind, which names no file.
  FileRefOwner foreign{xfsp_ref_new(9)};
  EXPECT_EQ(foreign->kind(), XREF_FOREIGN);
  EXPECT_EQ(display(foreign.get()), "Unknown");
  EXPECT_EQ(foreign->new_spec(), nullptr);
  for (int16_t k = 0; k < 3; ++k) EXPECT_EQ(foreign->to_kind(k), nullptr);

  // A Macintosh reference without a path shows its name, converts by it and
  // makes no spec.
  auto* mac = static_cast<MacFileRef*>(xfsp_ref_new(XREF_MACINTOSH));
  // The owner deletes the reference, while the plain pointer beside it stays in use for the fields
  // that are found just in the Macintosh type.
  FileRefOwner owner{mac};
  std::strcpy(mac->name, "Old Notes");
  EXPECT_EQ(display(mac), "Old Notes");
  FileRefOwner by_name{mac->to_kind(XREF_WINDOWS)};
  // The name is taken as it stands. As a path it would have gone through the conversion above and
  // come out as "Old_Notes".
  EXPECT_STREQ(pt_text(&by_name->path), "Old Notes");
  EXPECT_EQ(mac->new_spec(), nullptr);
  EXPECT_EQ(mac->to_kind(XREF_MACINTOSH), nullptr);
  // Once a path is set it takes over from the name, which is still "Old Notes", both for showing
  // and for converting.
  ASSERT_EQ(pt_set("Disk:A B", &mac->path), 0);
  EXPECT_EQ(display(mac), "Disk:A B");
  FileRefOwner pair{mac->to_kind(XREF_PATH_PAIR)};
  EXPECT_EQ(pair->kind(), XREF_PATH_PAIR);
  // The converted path goes into the first path of the pair, with the volume as a folder on drive
  // C and the space as '_'.
  EXPECT_STREQ(pt_text(&pair->path), "C:\\Disk\\A_B");
  FileRefOwner none{xfsp_ref_mac_from_path(nullptr)};
  // A null path gives a reference with an empty path, not a null reference.
  EXPECT_STREQ(pt_text(&none->path), "");
}

// The older form's text becomes the (first) path of every kind; clearing
// empties what each kind's clear names and keeps the rest.
TEST_F(XfspTest, EachKindReadsTheOlderFormAndClears) {
  const char text[] = "C:\\OLD.TXT";
  for (int16_t kind = 0; kind < XREF_KINDS; ++kind) {
    FileRefOwner ref{xfsp_ref_new(kind)};
    // The second path of the pair is filled beforehand, so that finding it empty after the read
    // proves that read_older cleared it.
    auto* pair = kind == XREF_PATH_PAIR ? static_cast<PathPairFileRef*>(ref.get()) : nullptr;
    if (pair) {
      ASSERT_EQ(pt_set("B", &pair->second), 0);
    }
    EXPECT_EQ(ref->read_older(text, sizeof text), 0) << kind;
    EXPECT_STREQ(pt_text(&ref->path), text) << kind;
    // For the pair, second_path answers its own second path, now empty. For the other kinds it
    // answers their one path, so the text just read is expected there.
    EXPECT_STREQ(pt_text(ref->second_path()), pair ? "" : text) << kind;
  }

  FileRefOwner windows{xfsp_ref_new(XREF_WINDOWS)};
  ASSERT_EQ(pt_set("C:\\A", &windows->path), 0);
  // Clearing succeeds but does nothing to a Windows path. A caller that wants the reference gone
  // must take it out of its list.
  EXPECT_EQ(windows->clear(), 0);
  EXPECT_STREQ(pt_text(&windows->path), "C:\\A");

  PathPairFileRef pair;
  ASSERT_EQ(pt_set("A", &pair.path), 0);
  ASSERT_EQ(pt_set("B", &pair.second), 0);
  EXPECT_EQ(pair.clear(), 0);
  EXPECT_EQ(pt_has_text(&pair.path), 0);
  EXPECT_EQ(pt_has_text(&pair.second), 0);

  MacFileRef mac;
  ASSERT_EQ(pt_set("Disk:A", &mac.path), 0);
  mac.volume = 3;
  mac.parent = 4;
  std::strcpy(mac.name, "N");
  mac.value = 5;
  EXPECT_EQ(mac.clear(), 0);
  EXPECT_STREQ(pt_text(&mac.path), "Disk:A");  // the path stays
  EXPECT_EQ(mac.volume, 0);
  EXPECT_EQ(mac.parent, 0);
  EXPECT_STREQ(mac.name, "");
  EXPECT_EQ(mac.value, 0);

  ForeignFileRef foreign;
  const uint8_t data[] = {9, 8, 7};
  ASSERT_EQ(foreign.read(data, sizeof data), 0);
  // The path is set as well, to show that clearing a foreign reference empties it along with the
  // raw bytes, which read took without looking into them.
  ASSERT_EQ(pt_set("P", &foreign.path), 0);
  EXPECT_EQ(foreign.stored_size(0), 3);
  EXPECT_EQ(foreign.clear(), 0);
  EXPECT_EQ(pt_has_text(&foreign.path), 0);
  EXPECT_EQ(foreign.data, nullptr);
  EXPECT_EQ(foreign.size, 0);
  EXPECT_EQ(foreign.stored_size(0), 0);
}

// --- Lists: both stored forms ----------------------------------------------------------

TEST_F(XfspTest, EveryKindRoundTripsThroughTheCurrentForm) {
  // The full list further down picks entries 0, 1, 3 and 5 by position, so a new case belongs at
  // the end.
  const pk::FileRef refs[] = {
      pk::windows_ref("C:\\LIBS\\ART.Q4L"),
      pk::path_pair_ref("C:\\A.TXT", "D:\\B.TXT"),
      pk::path_pair_ref("C:\\A.TXT", ""),
      pk::mac_path_ref("Disk:Libs:Art", 0x01020304),
      pk::mac_name_ref(0xFFFE, 0x12345678, "Art Library", 0x0A0B0C0D),
      pk::internet_ref("http://server/libs/art.q4l"),
      pk::foreign_ref({9, 8, 7, 0, 6}),
  };
  for (const pk::FileRef& r : refs) {
    // The expected bytes come from the piece kit and not from xfsp_list_write, so the reader and
    // the writer are each held to the same outside form. A mistake made alike in both would still
    // show.
    const pk::Bytes stored = pk::stored_list(pk::list_of({r}));
    int16_t rc = -1;
    ListOwner list = read_list(stored, &rc);
    ASSERT_EQ(rc, 0) << r.kind;
    EXPECT_EQ(list->converted, 0);
    // The kind of a reference is also its index in the list.
    ASSERT_TRUE(xfsp_list_get(list.get(), static_cast<int16_t>(r.kind))) << r.kind;
    EXPECT_EQ(xfsp_list_stored_size(list.get()), static_cast<int32_t>(stored.size()));
    EXPECT_EQ(written(list.get()), stored) << r.kind;
    // The copy writes the same bytes.
    ListOwner copy{static_cast<FileRefList*>(list->clone())};
    // The copy is compared through its stored bytes, which show just the fields the kind writes.
    // The Macintosh fields that are not written are checked one by one below.
    EXPECT_EQ(written(copy.get()), stored) << r.kind;
  }
  // A Macintosh reference with a path stores only the path; its copy keeps
  // the other fields too.
  MacFileRef both;
  ASSERT_EQ(pt_set("Disk:A", &both.path), 0);
  both.volume = -3;
  both.parent = 0x01020304;
  std::strcpy(both.name, "Art");
  both.value = 7;
  FileRefOwner copied{static_cast<FileRef*>(both.clone())};
  const auto* copy_of = static_cast<const MacFileRef*>(copied.get());
  ASSERT_TRUE(copy_of);
  EXPECT_STREQ(pt_text(&copy_of->path), "Disk:A");
  EXPECT_EQ(copy_of->volume, -3);
  EXPECT_EQ(copy_of->parent, 0x01020304);
  EXPECT_STREQ(copy_of->name, "Art");
  EXPECT_EQ(copy_of->value, 7);
  // No list writes as the empty one, in the size it answers.
  EXPECT_EQ(xfsp_list_stored_size(nullptr), 8);
  pk::Bytes none(8, 0xEE);
  EXPECT_EQ(xfsp_list_write(none.data(), nullptr), 0);
  EXPECT_EQ(none, (pk::Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  // Without a place to write to, the writer refuses, even though a null list is itself accepted.
  EXPECT_EQ(xfsp_list_write(nullptr, nullptr), ERR_BAD_INDEX);

  // The Macintosh fields are big-endian whatever the platform.
  const pk::Bytes mac = pk::stored_ref(pk::mac_name_ref(0xFFFE, 0x12345678, "N", 0x0A0B0C0D));
  // The value comes first, then two zero bytes, the volume and the parent. The volume is signed,
  // so the bytes FF FE are -2, as the read below expects.
  EXPECT_EQ(pk::Bytes(mac.begin(), mac.begin() + 12),
            (pk::Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78}));
  int16_t rc = -1;
  ListOwner list =
      read_list(pk::stored_list(
                    pk::list_of({pk::mac_name_ref(0xFFFE, 0x12345678, "Art Library", 0x0A0B0C0D)})),
                &rc);
  const auto* ref = static_cast<const MacFileRef*>(xfsp_list_get(list.get(), XREF_MACINTOSH));
  EXPECT_EQ(ref->volume, -2);
  EXPECT_EQ(ref->parent, 0x12345678);
  EXPECT_EQ(ref->value, 0x0A0B0C0D);
  EXPECT_STREQ(ref->name, "Art Library");

  // A full list: every kind at its own index, written back as it came.
  const pk::Bytes all = pk::stored_list(
      pk::list_of({refs[0], refs[1], refs[3], refs[5], pk::foreign_ref({1, 2, 3})}));
  ListOwner full = read_list(all, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(written(full.get()), all);
  char text[64] = "x";
  // With every kind present, the list shows the Windows path.
  xfsp_list_display(full.get(), text, sizeof text);
  EXPECT_STREQ(text, "C:\\LIBS\\ART.Q4L");
  // Reading again replaces every reference (the old ones are deleted) and
  // the converted flag.
  const pk::Bytes old = pk::stored_list_old("", "C:\\P.TXT", "");
  EXPECT_EQ(xfsp_list_read(old.data(), static_cast<int32_t>(old.size()), full.get()), 0);
  EXPECT_EQ(full->converted, 1);
  // The older list holds just the pair's text. The Windows reference read before must be gone, as
  // a read does not merge into what the list had.
  EXPECT_EQ(xfsp_list_get(full.get(), XREF_WINDOWS), nullptr);
  EXPECT_STREQ(pt_text(&xfsp_list_get(full.get(), XREF_PATH_PAIR)->path), "C:\\P.TXT");
  EXPECT_EQ(xfsp_list_read(all.data(), static_cast<int32_t>(all.size()), full.get()), 0);
  // The flag is set anew by each read, so going back to the current form turns it off again.
  EXPECT_EQ(full->converted, 0);
  EXPECT_EQ(written(full.get()), all);
}

TEST_F(XfspTest, TheOlderFormIsRecognisedAndReadAsConverted) {
  const pk::Bytes old = pk::stored_list_old("C:\\A.TXT", "C:\\B.TXT", "Disk:C");
  // The check answers 0 for the older form and 1 for the current one. It just looks at the bytes
  // and builds no list.
  EXPECT_EQ(xfsp_list_check(old.data(), static_cast<int32_t>(old.size())), 0);
  const pk::Bytes current = pk::stored_list(pk::list_of({pk::windows_ref("C:\\A.TXT")}));
  EXPECT_EQ(xfsp_list_check(current.data(), static_cast<int32_t>(current.size())), 1);
  // A first word other than 1 is the older form too.
  const pk::Bytes other =
      pk::list_bytes({{pk::stored_ref(pk::windows_ref("X")), std::nullopt}}, std::nullopt, 2);
  EXPECT_EQ(xfsp_list_check(other.data(), static_cast<int32_t>(other.size())), 0);

  int16_t rc = -1;
  ListOwner list = read_list(old, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(list->converted, 1);
  EXPECT_STREQ(pt_text(&xfsp_list_get(list.get(), XREF_WINDOWS)->path), "C:\\A.TXT");
  const auto* pair = static_cast<PathPairFileRef*>(xfsp_list_get(list.get(), XREF_PATH_PAIR));
  EXPECT_STREQ(pt_text(&pair->path), "C:\\B.TXT");  // the text is the first path
  EXPECT_EQ(pt_has_text(&pair->second), 0);
  EXPECT_STREQ(pt_text(&xfsp_list_get(list.get(), XREF_MACINTOSH)->path), "Disk:C");
  EXPECT_EQ(xfsp_list_get(list.get(), XREF_INTERNET), nullptr);

  // Written back, the list takes the current form and reads as it was.
  const pk::Bytes again = written(list.get());
  // The older text of the pair was its first path, so the current form stores it with an empty
  // second one.
  EXPECT_EQ(again, pk::stored_list(pk::list_of({pk::windows_ref("C:\\A.TXT"),
                                                pk::path_pair_ref("C:\\B.TXT", ""),
                                                pk::mac_path_ref("Disk:C")})));
  ListOwner back = read_list(again, &rc);
  ASSERT_EQ(rc, 0);
  // The flag tells which form was read, not what the references hold. Once written and read back,
  // the same list no longer counts as converted.
  EXPECT_EQ(back->converted, 0);
  EXPECT_EQ(written(back.get()), again);

  // The sum alone marks the older form when the first word is 1: a kind-0
  // text "" (length 1) and two empty entries, 13 bytes, which the current
  // form would read as an empty list of version 1.
  const pk::Bytes one = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Read the older way, the length 1 takes four bytes, its NUL one, and the two zero lengths
  // eight. That adds up to the 13 bytes given.
  EXPECT_EQ(xfsp_list_check(one.data(), static_cast<int32_t>(one.size())), 0);
  ListOwner from_one = read_list(one, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(from_one->converted, 1);
  // A length of 1 is a text made of its NUL alone, and it makes a reference with an empty path. A
  // length of 0, as in the zeros below, makes no reference.
  ASSERT_TRUE(xfsp_list_get(from_one.get(), XREF_WINDOWS));
  EXPECT_STREQ(pt_text(&xfsp_list_get(from_one.get(), XREF_WINDOWS)->path), "");
  // Three zero lengths: converted and empty.
  const pk::Bytes zeros(12, 0);
  EXPECT_EQ(xfsp_list_check(zeros.data(), 12), 0);
  ListOwner from_zeros = read_list(zeros, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(from_zeros->converted, 1);
  for (int16_t k = 0; k < XREF_KINDS; ++k) EXPECT_EQ(xfsp_list_get(from_zeros.get(), k), nullptr);

  // The older reader alone; empty texts leave their kinds out.
  const pk::Bytes only_mac = pk::stored_list_old("", "", "Disk:C");
  ListOwner mac{xfsp_list_new()};
  EXPECT_EQ(xfsp_list_read_old(only_mac.data(), static_cast<int32_t>(only_mac.size()), mac.get()),
            0);
  EXPECT_EQ(xfsp_list_get(mac.get(), XREF_WINDOWS), nullptr);
  EXPECT_EQ(xfsp_list_get(mac.get(), XREF_PATH_PAIR), nullptr);
  // The older reader sets the flag itself, without xfsp_list_read around it.
  EXPECT_EQ(mac->converted, 1);
}

TEST_F(XfspTest, AListOfOnlyAMacintoshReferenceResolvesAndHandsOutItsFlagOnce) {
  int16_t rc = -1;
  ListOwner list = read_list(pk::stored_list_old("", "", "Work:My Notes"), &rc);
  ASSERT_EQ(rc, 0);
  int16_t converted = -1;
  // A Macintosh reference makes no spec by itself, as its new_spec answers null, so the list has
  // to resolve it by way of the Windows path it converts to. "Work:My Notes" gives
  // "C:\Work\My_Notes".
  FileSpecOwner spec{xfsp_list_resolve(&converted, list.get())};
  EXPECT_EQ(converted, 1);
  EXPECT_EQ(fsp_kind(spec.get()), FSP_KIND_DISK);
  EXPECT_EQ(path_of(spec.get()), "C:\\Work\\My_Notes");
  // The first call took the flag off the list but left the reference, so this one finds the same
  // file and answers 0. A caller has to act on the flag the first time it sees it.
  FileSpecOwner again{xfsp_list_resolve(&converted, list.get())};
  EXPECT_EQ(converted, 0);
  EXPECT_EQ(path_of(again.get()), "C:\\Work\\My_Notes");
  // The current form sets no flag.
  ListOwner current = read_list(pk::stored_list(pk::list_of({pk::mac_path_ref("X:Y")})), &rc);
  FileSpecOwner other{xfsp_list_resolve(&converted, current.get())};
  EXPECT_EQ(converted, 0);
  EXPECT_EQ(path_of(other.get()), "C:\\X\\Y");
}

TEST_F(XfspTest, ResolvingPrefersTheUrlThenTheWindowsPathThenThePair) {
  // A pair gives its second path here, though its own new_spec prefers the first. The rows with
  // "none" and kind 0 are those where no spec comes back.
  const struct {
    std::vector<pk::FileRef> refs;
    const char* path;
    int16_t kind;
  } cases[] = {
      {{pk::windows_ref("C:\\W.TXT"), pk::internet_ref("http://s/u.htm"), pk::mac_path_ref("M:N")},
       "http://s/u.htm",
       FSP_KIND_INTERNET},
      {{pk::windows_ref("C:\\W.TXT"), pk::path_pair_ref("C:\\P1", "C:\\P2"),
        pk::mac_path_ref("M:N")},
       "C:\\W.TXT",
       FSP_KIND_DISK},
      {{pk::path_pair_ref("C:\\P1", "C:\\P2"), pk::mac_path_ref("M:N")}, "C:\\P2", FSP_KIND_DISK},
      {{pk::mac_name_ref(1, 2, "NAME.TXT")}, "NAME.TXT", FSP_KIND_DISK},
      // An empty Windows path names nothing: the pair or the Macintosh
      // reference beside it is taken.
      {{pk::windows_ref(""), pk::path_pair_ref("C:\\P1", "C:\\P2")}, "C:\\P2", FSP_KIND_DISK},
      {{pk::windows_ref(""), pk::mac_name_ref(1, 2, "NAME.TXT")}, "NAME.TXT", FSP_KIND_DISK},
      {{pk::windows_ref("")}, "none", 0},
      {{pk::foreign_ref({1, 2})}, "none", 0},
      {{}, "none", 0},
  };
  for (const auto& c : cases) {
    pk::FileRefList source;
    // Each reference goes to the index of its kind, so a row can hold one of each kind at most; a
    // second would replace the first.
    for (const pk::FileRef& r : c.refs) source.refs[static_cast<size_t>(r.kind)] = r;
    int16_t rc = -1;
    ListOwner list = read_list(pk::stored_list(source), &rc);
    ASSERT_EQ(rc, 0);
    int16_t converted = -1;
    FileSpecOwner spec{xfsp_list_resolve(&converted, list.get())};
    EXPECT_EQ(fsp_kind(spec.get()), c.kind) << c.path;
    EXPECT_EQ(path_of(spec.get()), c.path);
    EXPECT_EQ(written(list.get()), pk::stored_list(source)) << c.path;  // kept as stored
  }
  // Starting from 5 shows that the flag is written even when there is no list to resolve.
  int16_t converted = 5;
  EXPECT_EQ(xfsp_list_resolve(&converted, nullptr), nullptr);
  EXPECT_EQ(converted, 0);
}

TEST_F(XfspTest, FileSpecsAreStoredAtTheirKindsIndex) {
  ListOwner list{xfsp_list_new()};
  FileSpecRoot* disk = nullptr;
  ASSERT_EQ(fsp_new_from_path("C:\\LIBS\\ART.Q4L", &disk), 0);
  FileSpecOwner disk_owner{disk};
  FileSpecOwner url{fsp_inet_new("http://server/art.q4l")};
  // The list keeps a reference made from the spec, not the spec itself. The spec stays with its
  // owner and is added again further down.
  EXPECT_EQ(xfsp_list_add_spec(disk, list.get()), 0);
  EXPECT_EQ(xfsp_list_add_spec(url.get(), list.get()), 0);
  EXPECT_EQ(xfsp_list_get(list.get(), XREF_WINDOWS)->kind(), XREF_WINDOWS);
  EXPECT_STREQ(pt_text(&xfsp_list_get(list.get(), XREF_WINDOWS)->path), "C:\\LIBS\\ART.Q4L");
  EXPECT_STREQ(pt_text(&xfsp_list_get(list.get(), XREF_INTERNET)->path), "http://server/art.q4l");
  // A memory spec names no file to store.
  FileSpecOwner memory{fsp_memory_new(nullptr, 0, 0)};
  EXPECT_EQ(xfsp_list_add_spec(memory.get(), list.get()), ERR_BAD_INDEX);
  // Putting replaces; a kind outside the list deletes the reference.
  PathText other;
  ASSERT_EQ(pt_set("C:\\OTHER.Q4L", &other), 0);
  // The list takes over the new reference, so no owner is kept for it here.
  EXPECT_EQ(xfsp_list_set_native(xfsp_ref_path_new(&other), list.get()), 0);
  EXPECT_STREQ(pt_text(&xfsp_list_get(list.get(), XREF_WINDOWS)->path), "C:\\OTHER.Q4L");
  EXPECT_EQ(xfsp_list_put(xfsp_ref_path_new(&other), 5, list.get()), ERR_BAD_INDEX);
  EXPECT_EQ(xfsp_list_put(xfsp_ref_path_new(&other), -1, list.get()), ERR_BAD_INDEX);
  // The flat spec calls go through the list.
  FileSpecRoot* made = nullptr;
  int16_t converted = -1;
  // The URL added above is still in the list and would win over the disk path. Clearing leaves the
  // disk spec as the one thing to resolve.
  xfsp_list_clear(list.get());
  EXPECT_EQ(xfsp_list_add_spec(disk, list.get()), 0);
  EXPECT_EQ(fsp_new_from_refs(list.get(), &made, &converted), 0);
  FileSpecOwner made_owner{made};
  EXPECT_EQ(path_of(made), "C:\\LIBS\\ART.Q4L");
  FileRefOwner ref{fsp_to_file_ref(disk)};
  EXPECT_EQ(ref->kind(), XREF_WINDOWS);
}

// --- Lists: damaged data ---------------------------------------------------------------

TEST_F(XfspTest, DamagedListsAreRefusedOrCut) {
  // A bad length inside the pair answers ERR_FILE_DAMAGED. The other rows, like the bad lists
  // built by hand further down, answer ERR_BAD_INDEX.
  const struct {
    pk::ListDamage damage;
    int16_t rc;
  } refused[] = {
      {pk::ListDamage::length_past_rest, ERR_BAD_INDEX},
      {pk::ListDamage::huge_count, ERR_BAD_INDEX},
      {pk::ListDamage::pair_inner_length, ERR_FILE_DAMAGED},
      {pk::ListDamage::short_old_form, ERR_BAD_INDEX},
  };
  for (const auto& c : refused) {
    int16_t rc = -1;
    ListOwner list = read_list(pk::damaged_list(c.damage), &rc);
    EXPECT_EQ(rc, c.rc) << static_cast<int>(c.damage);
    // Nothing half read is kept.
    for (int16_t k = 0; k < XREF_KINDS; ++k) EXPECT_EQ(xfsp_list_get(list.get(), k), nullptr);
  }
  // A count larger than the entries there: the missing ones are refused.
  int16_t rc = -1;
  ListOwner short_count =
      read_list(pk::list_bytes({{pk::stored_ref(pk::windows_ref("A.TXT")), std::nullopt}}, 3), &rc);
  EXPECT_EQ(rc, ERR_BAD_INDEX);
  // The one entry that was there is good, yet it is dropped too: a refused read leaves nothing
  // behind.
  EXPECT_EQ(xfsp_list_get(short_count.get(), XREF_WINDOWS), nullptr);
  // Entries past the kinds are skipped.
  ListOwner skipped = read_list(pk::damaged_list(pk::ListDamage::index_beyond_kinds), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(pt_text(&xfsp_list_get(skipped.get(), XREF_WINDOWS)->path), "A.TXT");
  for (int16_t k = 1; k < XREF_KINDS; ++k) EXPECT_EQ(xfsp_list_get(skipped.get(), k), nullptr);
  // The skipped entries are not kept aside. Written back, the list holds its one known reference
  // and is shorter than what was read.
  EXPECT_EQ(written(skipped.get()), pk::stored_list(pk::list_of({pk::windows_ref("A.TXT")})));
  // A name without its NUL is cut at the field's end.
  ListOwner cut = read_list(pk::damaged_list(pk::ListDamage::mac_name_without_nul), &rc);
  EXPECT_EQ(rc, 0);
  const auto* mac = static_cast<const MacFileRef*>(xfsp_list_get(cut.get(), XREF_MACINTOSH));
  // The last byte of the field is given up for the closing NUL, so one character fewer than the
  // field's size is left.
  EXPECT_EQ(std::string(mac->name), std::string(XREF_MAC_NAME_SIZE - 1, 'N'));
  // Texts without a NUL, short Macintosh fields, no data.
  const pk::Bytes no_nul = pk::list_bytes({{pk::Bytes{'A', 'B'}, std::nullopt}});
  read_list(no_nul, &rc);
  EXPECT_EQ(rc, ERR_BAD_INDEX);
  // Two absent entries come first so that the short data lands at index 2, the Macintosh kind. Its
  // five bytes cannot hold the fixed fields, which take twelve bytes before the name.
  const pk::Bytes short_mac = pk::list_bytes(
      {{std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, {pk::Bytes{0, 0, 0, 1, 0}, {}}});
  read_list(short_mac, &rc);
  EXPECT_EQ(rc, ERR_BAD_INDEX);
  ListOwner empty{xfsp_list_new()};
  // Null data reads as an empty list whatever size is passed with it.
  EXPECT_EQ(xfsp_list_read(nullptr, 40, empty.get()), 0);
  EXPECT_EQ(xfsp_list_check(nullptr, 0), 0);
  // The first word is 1, as in the current form, but two bytes are too few for either form. Where
  // xfsp_list_read answers an error for them, xfsp_list_from_data answers null.
  const uint8_t two[2] = {1, 0};
  EXPECT_EQ(xfsp_list_read(two, 2, empty.get()), ERR_BAD_INDEX);
  EXPECT_EQ(xfsp_list_from_data(two, 2), nullptr);
}

// --- The file of an icon property ----------------------------------------------------------

constexpr int16_t kMacPath = 1500, kDosPath = 1501, kUrl = 1502, kEmpty = 1503, kNumber = 1504,
                  kStored = 1505, kUpwards = 1506;

// Writes a small piece to C:\WORK, opens it as world 1 and starts the expression code, so that the
// properties of icon 7 can be evaluated as file names. The started parts are ended in the opposite
// order. The base fixture has to be set up first and torn down last, as the files and the opened
// world rest on it.
class XfspNodeTest : public pgn_test::PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    ex_thin_reset();
    pk::Piece piece;
    piece.node_count = 8;
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::Icon& icon = pk::add_icon(piece, 7, ND_CALC, 1, 0, 0, "Files");
    // The texts are expression source, so each path stands in quotes of its own.
    icon.expressions.push_back({kMacPath, "\"::Media:clip.mov\"", false, 0});
    // The backslash is escaped twice, once for C++ and once for the expression. The value of the
    // property is "Sub\clip.mov".
    icon.expressions.push_back({kDosPath, "\"Sub\\\\clip.mov\"", false, 0});
    icon.expressions.push_back({kUrl, "\"http://server/clip.mov\"", false, 0});
    icon.expressions.push_back({kEmpty, "\"\"", false, 0});
    // The expression gives 5, which read as text is the relative file name "5" in the piece's
    // folder.
    icon.expressions.push_back({kNumber, "2 + 3", false, 0});
    // After the first ':' each further one climbs a folder, far more often than C:\WORK has
    // folders above it.
    icon.expressions.push_back({kUpwards, "\":::::::etc:passwd\"", false, 0});
    // This item sits 2000 above its property's number, and kStored itself has no expression yet.
    // The storing test checks that this item goes away once the property is set.
    icon.props.push_back({kStored + 2000, pk::Bytes{1, 2, 3, 4}});
    pk::DescriptionError error;
    // The expressions are compiled before the piece is written, so the file carries their compiled
    // form.
    ASSERT_TRUE(pk::compile_expressions(piece, &error)) << error.message;
    std::filesystem::create_directories(host("WORK"));
    put("WORK/T.Q4R", pk::write_piece(piece));
    ASSERT_EQ(open_world("WORK\\T.Q4R"), 0);
    // Relative paths are resolved against the folder of this piece. The world number matches the 1
    // in the ids the tests make.
    open_current_piece.piece = specs_.back();
    open_current_piece.world = 1;
    ASSERT_EQ(symdict_init(), 0);
    intl_init();
    ASSERT_EQ(listref_init(), 1);
    ev_reset();
    ASSERT_EQ(ev_sfunc_init(), 1);
    var_set_world_source(var_world_core_source());
    // Set last, because a failed assertion leaves SetUp early while TearDown still runs. TearDown
    // then skips ending parts that may never have started.
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      var_set_world_source(nullptr);
      ev_sfunc_term();
      ev_reset();
      listref_term();
      symdict_term();
    }
    ex_thin_reset();
    // This goes before the base's TearDown, since the piece in it was taken from the base's own
    // specs_.
    open_current_piece = {};
    PieceTest::TearDown();
  }

  // The disk spec of the property's file, "none" without one.
  static std::string spec_of(int16_t property) {
    std::unique_ptr<NodeFileRef> ref{xfsp_noderef_new()};
    // Setting the reference succeeds even for a property the icon does not have. The miss shows in
    // the next step, where no spec is made.
    EXPECT_EQ(xfsp_noderef_set(nd_make_id(1, 7), property, ref.get()), 0);
    FileSpecOwner spec{xfsp_noderef_to_spec(ref.get())};
    return spec ? path_of(spec.get()) : "none";
  }

  bool started_ = false;
};

TEST_F(XfspNodeTest, APropertysPathResolvesAgainstThePiecesFolder) {
  // "..\Media\clip.mov" taken from C:\WORK leads to C:\MEDIA. The resolved path comes out in
  // capitals.
  EXPECT_EQ(spec_of(kMacPath), "C:\\MEDIA\\CLIP.MOV");
  EXPECT_EQ(spec_of(kDosPath), "C:\\WORK\\SUB\\CLIP.MOV");
  EXPECT_EQ(spec_of(kEmpty), "none");
  EXPECT_EQ(spec_of(1599), "none");  // no such property
  // A path that climbs past the drive's root names no file: nothing is
  // reached outside the mapped drive.
  EXPECT_EQ(spec_of(kUpwards), "none");
  NodeFileRef ref;
  xfsp_noderef_set(nd_make_id(1, 7), kUrl, &ref);
  EXPECT_EQ(xfsp_noderef_is_url(&ref), 1);
  xfsp_noderef_set(nd_make_id(1, 7), kMacPath, &ref);
  EXPECT_EQ(xfsp_noderef_is_url(&ref), 0);
  char text[64] = "x";
  ref.display_text(text, sizeof text);
  // The shown text is the converted path before it is joined to the piece's folder, so it is still
  // relative and keeps its case.
  EXPECT_STREQ(text, "..\\Media\\clip.mov");
  xfsp_noderef_set(nd_make_id(1, 7), 1599, &ref);
  EXPECT_EQ(xfsp_noderef_is_url(&ref), 0);
  // The piece's folder, not the current one, takes a relative path, and the
  // current folder is what it was.
  std::filesystem::create_directories(host("ELSE"));
  char before[FSP_PATH_MAX] = {};
  ASSERT_TRUE(win::dos_getcwd(before, sizeof before));
  ASSERT_EQ(win::dos_chdir("C:\\ELSE"), 0);
  EXPECT_EQ(spec_of(kDosPath), "C:\\WORK\\SUB\\CLIP.MOV");
  char after[FSP_PATH_MAX] = {};
  ASSERT_TRUE(win::dos_getcwd(after, sizeof after));
  EXPECT_STREQ(after, "C:\\ELSE");
  ASSERT_EQ(win::dos_chdir(before), 0);
  // The icon's file property, as the worlds read it.
  FileSpecOwner out{fsp_new()};
  // The call fills a spec the caller made beforehand and does not hand out a new one.
  EXPECT_EQ(nd_get_file_prop(1, 7, kDosPath, out.get()), 0);
  EXPECT_EQ(path_of(out.get()), "C:\\WORK\\SUB\\CLIP.MOV");
}

TEST_F(XfspNodeTest, StoringASpecCompilesItsPathAsALiteralAndDropsTheOldItem) {
  FileSpecRoot* spec = nullptr;
  // The quotes in the name would end a string literal early if they were stored unescaped, so this
  // path tests the escaping.
  ASSERT_EQ(fsp_new_from_path("C:\\OUT\\NEW \"1\".TXT", &spec), 0);
  FileSpecOwner owner{spec};
  NodeFileRef ref;
  xfsp_noderef_set(nd_make_id(1, 7), kStored, &ref);
  ASSERT_EQ(nd_group_get_hand(1, 7, kStored + 2000) != nullptr, true);
  // The block got from nd_group_get_hand is the caller's to free. The line above needs a call of
  // its own just to show that the old item is there before the store.
  mem_free(nd_group_get_hand(1, 7, kStored + 2000));
  EXPECT_EQ(xfsp_noderef_set_spec(spec, &ref), 0);
  // The stored block is checked as compiled code first. Its text is then evaluated and compared
  // below, so the path has to come through both compiling and evaluating.
  MemBlockRef block = nd_group_get_hand(1, 7, kStored);
  ASSERT_TRUE(block);
  EXPECT_EQ(ev_block_check(block, mem_size(block)), 0);
  mem_free(block);
  EXPECT_EQ(nd_group_get_hand(1, 7, kStored + 2000), nullptr);
  MemBlockRef text = ev_attr_text(nd_make_id(1, 7), kStored);
  ASSERT_TRUE(text);
  EXPECT_STREQ(reinterpret_cast<const char*>(text), "C:\\OUT\\NEW \"1\".TXT");
  mem_free(text);
  EXPECT_EQ(spec_of(kStored), "C:\\OUT\\NEW \"1\".TXT");
  // No spec stores the empty text.
  EXPECT_EQ(xfsp_noderef_set_spec(nullptr, &ref), 0);
  EXPECT_EQ(spec_of(kStored), "none");
  // A null spec is a valid way to store the empty text, but a null reference leaves nowhere to
  // store and is refused.
  EXPECT_EQ(xfsp_noderef_set_spec(spec, nullptr), ERR_GENERAL);
}

TEST_F(XfspNodeTest, AValueBecomesADosPath) {
  Value value;
  ASSERT_EQ(ev_set_string(&value, "::Media:clip.mov"), 1);
  char buffer[64] = "x";
  // Success is told by the buffer itself coming back, and a missing value by null.
  EXPECT_EQ(xfsp_value_to_dos_path(&value, buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "..\\Media\\clip.mov");
  // The path was written into the test's own buffer, so the value can be freed here.
  ev_free_value(&value);
  EXPECT_EQ(xfsp_value_to_dos_path(nullptr, buffer, sizeof buffer), nullptr);
  // A number property reads as its text.
  EXPECT_EQ(spec_of(kNumber), "C:\\WORK\\5");
}

}  // namespace
