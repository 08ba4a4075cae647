// The clipboard: opening and closing, the formats it holds and frees, its
// trace lines, and the text it shares with a host clipboard.
#include <cstring>

#include "support.h"
#include "win/kernel/global.h"
#include "win/kernel/trace.h"

namespace usertest {
namespace {

using Strings = std::vector<std::string>;

// Makes a block with the text and its NUL. It is unlocked before it is returned because the
// clipboard refuses a locked block. It belongs to the caller until SetClipboardData accepts it.
HGLOBAL text_block(const std::string& text) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(text.size() + 1));
  auto* p = static_cast<char*>(GlobalLock(h));
  std::memcpy(p, text.c_str(), text.size() + 1);
  GlobalUnlock(h);
  return h;
}

// Reads no further than the block's size, so a block without a NUL is not overrun. A handle that
// cannot be locked, such as 0, gives "(none)".
std::string text_of(HANDLE h) {
  auto g = static_cast<HGLOBAL>(h);
  const auto* p = static_cast<const char*>(GlobalLock(g));
  if (!p) return "(none)";
  std::string out(p, strnlen(p, GlobalSize(g)));
  GlobalUnlock(g);
  return out;
}

// The delete hook is a plain function and cannot carry state, so the list of deleted objects is
// kept here for all tests. SetUp empties it.
std::vector<uint32_t>& deleted() {
  static std::vector<uint32_t> list;
  return list;
}
// The object numbers in these tests are made up, so the hook only notes them and reports success.
BOOL record_delete(uint32_t object) {
  deleted().push_back(object);
  return TRUE;
}

class Clipboard : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    deleted().clear();
    user_set_gdi_delete_fn(record_delete);
  }
  // The base goes first, so that the hook is still in place for anything its tear-down may delete.
  void TearDown() override {
    UserTest::TearDown();
    user_set_gdi_delete_fn(nullptr);
  }
};

// Opening again by the same window does not nest: after two opens by A, one close is enough and a
// second one fails. Opening with window 0 holds the clipboard against others just the same.
TEST_F(Clipboard, OneWindowHoldsItOpenAtATime) {
  HWND a = make("A", WS_POPUP, 0, 0, 10, 10);
  HWND b = make("B", WS_POPUP, 0, 0, 10, 10);
  HWND gone = make("G", WS_POPUP, 0, 0, 10, 10);
  DestroyWindow(gone);
  EXPECT_FALSE(CloseClipboard());
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_BITMAP, 0x4001), 0u);
  EXPECT_FALSE(OpenClipboard(gone));
  EXPECT_TRUE(OpenClipboard(a));
  EXPECT_FALSE(OpenClipboard(b));
  EXPECT_FALSE(OpenClipboard(0));
  EXPECT_TRUE(OpenClipboard(a)) << "again by the window that holds it";
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_TRUE(OpenClipboard(0));
  EXPECT_FALSE(OpenClipboard(b));
  EXPECT_TRUE(CloseClipboard());
  // A window destroyed while it holds the clipboard open lets go of it.
  EXPECT_TRUE(OpenClipboard(b));
  DestroyWindow(b);
  EXPECT_TRUE(OpenClipboard(a));
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(Clipboard, HoldsEachFormatAndFreesWhatIsReplacedOrEmptied) {
  HWND a = make("A", WS_POPUP, 0, 0, 10, 10);
  // Blocks are counted against this starting value, as others may already exist.
  const uint32_t blocks = global_block_count();
  HGLOBAL one = text_block("one"), two = text_block("two");
  ASSERT_TRUE(OpenClipboard(a));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_TEXT, one), one);
  // Were the old block freed without comparing the handles, the clipboard would now hold a dead
  // one.
  EXPECT_EQ(SetClipboardData(CF_TEXT, one), one) << "the same block again stays";
  EXPECT_EQ(GlobalSize(one), 4u);
  EXPECT_EQ(SetClipboardData(CF_TEXT, two), two);
  EXPECT_EQ(GlobalSize(one), 0u) << "the replaced block is freed";
  // Two blocks were made and one was freed by the replacement, which leaves one more than at the
  // start.
  EXPECT_EQ(global_block_count(), blocks + 1);
  EXPECT_EQ(SetClipboardData(CF_BITMAP, 0x4001), 0x4001u);
  EXPECT_EQ(SetClipboardData(CF_BITMAP, 0x4002), 0x4002u);
  EXPECT_EQ(SetClipboardData(CF_PALETTE, 0x4003), 0x4003u);
  // Each format has its own place: the second bitmap pushes out 0x4001, while the palette pushes
  // out nothing.
  EXPECT_EQ(deleted(), std::vector<uint32_t>{0x4001});
  // Refused: another format, no handle, a text handle that is no block.
  EXPECT_EQ(SetClipboardData(8, 0x4004), 0u);
  EXPECT_EQ(SetClipboardData(CF_BITMAP, 0), 0u);
  EXPECT_EQ(SetClipboardData(CF_TEXT, one), 0u);
  EXPECT_EQ(SetClipboardData(CF_TEXT, 0x12345), 0u);

  struct Case {
    UINT format;
    HANDLE held;
  };
  // Also shows that the refused calls above changed nothing, since each format still holds its
  // last accepted handle.
  for (const Case& k : {Case{CF_TEXT, two}, Case{CF_BITMAP, 0x4002}, Case{CF_PALETTE, 0x4003},
                        Case{8, 0}, Case{0, 0}}) {
    EXPECT_EQ(GetClipboardData(k.format), k.held) << k.format;
    EXPECT_EQ(IsClipboardFormatAvailable(k.format), k.held ? TRUE : FALSE) << k.format;
  }
  EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "two");
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_TEXT), 0u) << "closed";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_PALETTE)) << "closed or not";

  ASSERT_TRUE(OpenClipboard(a));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(global_block_count(), blocks);
  // Emptying deletes the bitmap and the palette still held. 0x4001 went earlier and must not be
  // deleted twice.
  EXPECT_EQ(deleted(), (std::vector<uint32_t>{0x4001, 0x4002, 0x4003}));
  for (UINT f : {CF_TEXT, CF_BITMAP, CF_PALETTE}) {
    EXPECT_EQ(GetClipboardData(f), 0u) << f;
    EXPECT_FALSE(IsClipboardFormatAvailable(f)) << f;
  }
  EXPECT_TRUE(CloseClipboard());

  // Without a drawing side its objects are forgotten, and the layer's reset
  // frees its text.
  ASSERT_TRUE(OpenClipboard(a));
  SetClipboardData(CF_BITMAP, 0x4005);
  SetClipboardData(CF_TEXT, text_block("three"));
  CloseClipboard();
  // Taking the hook away makes the clipboard forget bitmap 0x4005 without a delete call, which is
  // why the count of deleted objects is still three at the end.
  user_set_gdi_delete_fn(nullptr);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  user_set_gdi_delete_fn(record_delete);
  EXPECT_EQ(global_block_count(), blocks + 1);
  attach(8);
  EXPECT_EQ(global_block_count(), blocks);
  EXPECT_EQ(deleted().size(), 3u);
}

TEST_F(Clipboard, TakesAnUnlockedLiveTextBlockOnly) {
  HWND a = make("A", WS_POPUP, 0, 0, 10, 10);
  const uint32_t blocks = global_block_count();
  HGLOBAL locked = text_block("locked");
  ASSERT_NE(GlobalLock(locked), nullptr);
  HGLOBAL discarded = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 4);
  // Discarding takes the block's memory but leaves its handle, a different case from a freed
  // block.
  ASSERT_TRUE(global_discard(discarded));
  HGLOBAL plain = GlobalAlloc(GMEM_MOVEABLE, 2);  // no GMEM_DDESHARE
  static_cast<char*>(GlobalLock(plain))[0] = 'p';
  GlobalUnlock(plain);
  ASSERT_TRUE(OpenClipboard(a));
  EmptyClipboard();
  EXPECT_EQ(SetClipboardData(CF_TEXT, locked), 0u) << "its holder could still write it";
  EXPECT_EQ(SetClipboardData(CF_TEXT, discarded), 0u);
  EXPECT_EQ(GetClipboardData(CF_TEXT), 0u);
  // Six letters and the NUL: the refused block was neither freed nor changed.
  EXPECT_EQ(GlobalSize(locked), 7u) << "a refused block stays its caller's";
  EXPECT_EQ(SetClipboardData(CF_TEXT, plain), plain);
  EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "p");
  GlobalUnlock(locked);
  EXPECT_EQ(SetClipboardData(CF_TEXT, locked), locked) << "unlocked now";
  EXPECT_EQ(GlobalSize(plain), 0u) << "replaced, so freed";
  CloseClipboard();
  // This block was refused, so freeing it is still up to the test. The clipboard has already freed
  // the plain one, and only the formerly locked block is left in the count.
  GlobalFree(discarded);
  EXPECT_EQ(global_block_count(), blocks + 1);
}

TEST_F(Clipboard, ChangesAreTracedOnTheWindowChannel) {
  HWND a = make("A", WS_POPUP, 0, 0, 10, 10);
  trace_enable("window");
  testing::internal::CaptureStderr();
  OpenClipboard(a);
  EmptyClipboard();
  // Traced as 4: the CR and the LF both count, the NUL does not.
  SetClipboardData(CF_TEXT, text_block("a\r\nb"));
  SetClipboardData(CF_BITMAP, 0x4001);
  SetClipboardData(CF_PALETTE, 0x4002);
  CloseClipboard();
  fake->host_clipboard = "x\ny";
  // Merely asking for the format brings in the host's text, without opening the clipboard. Its
  // three characters are traced as 4 because the LF becomes CR LF.
  IsClipboardFormatAvailable(CF_TEXT);
  std::string out = testing::internal::GetCapturedStderr();
  trace_disable("window");
  EXPECT_EQ(out,
            "window: clipboard empty\n"
            "window: clipboard text 4\n"
            "window: clipboard bitmap\n"
            "window: clipboard palette\n"
            "window: clipboard host text 4\n");
}

TEST_F(Clipboard, TextGoesToAndComesFromAHostClipboard) {
  HWND a = make("A", WS_POPUP, 0, 0, 10, 10);
  // Without one (headless) the clipboard keeps its text to itself.
  ASSERT_TRUE(OpenClipboard(a));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, text_block("local"));
  CloseClipboard();
  // There was no host clipboard, and closing must not make one.
  EXPECT_FALSE(fake->host_clipboard);

  // A text the host held before is what the clipboard holds once it looks.
  fake->host_clipboard = "before";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "before");
  // A copy: CR LF becomes LF, the code page UTF-8 (e acute, the euro sign).
  EmptyClipboard();
  // Holds a CR LF, which becomes LF on the host, and a lone CR at the end, which stays as it is.
  SetClipboardData(CF_TEXT, text_block("caf\xE9\r\n\x80 5\r"));
  SetClipboardData(CF_BITMAP, 0x4001);
  EXPECT_EQ(*fake->host_clipboard, "before") << "put there when it closes";
  CloseClipboard();
  EXPECT_EQ(*fake->host_clipboard, "caf\xC3\xA9\n\xE2\x82\xAC 5\r");
  // Its own text seen again on the host leaves the clipboard as it is.
  ASSERT_TRUE(OpenClipboard(a));
  // The CR LF is still there, so this is the clipboard's own block and not the host's text turned
  // back. Taking the host's text in again would also have dropped the bitmap.
  EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "caf\xE9\r\n\x80 5\r");
  EXPECT_EQ(GetClipboardData(CF_BITMAP), 0x4001u);
  CloseClipboard();
  EXPECT_TRUE(deleted().empty());

  // Another program's text replaces it all: LF becomes CR LF, and what
  // 1252 cannot hold, '?'.
  fake->host_clipboard = "x\ny\r\nz \xE2\x86\x92";
  // Notices the other program's text and takes it in, so the bitmap of the earlier copy is deleted
  // with the rest. The CR LF already in the text is not doubled, and the arrow becomes '?'.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_EQ(deleted(), std::vector<uint32_t>{0x4001});
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "x\r\ny\r\nz ?");
  CloseClipboard();
  // Writing the text back after a mere read would have cost the host its arrow, which is only a
  // '?' on this side.
  EXPECT_EQ(*fake->host_clipboard, "x\ny\r\nz \xE2\x86\x92") << "no change: not put back";

  // A host clipboard emptied by another program empties this one.
  fake->host_clipboard = "";
  // An empty host text counts as a change too, so the text taken from the host before is dropped.
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

TEST_F(Clipboard, ACopyTheHostRefusesStaysOnTheClipboard) {
  HWND a = make("A", WS_POPUP, 0, 0, 10, 10);
  fake->host_clipboard = "before";
  fake->host_write_fails = true;
  ASSERT_TRUE(OpenClipboard(a));
  // Reading first makes "before" the host text the clipboard already knows. After the failed write
  // the host still shows it, and only a different text would count as new.
  EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "before");
  EmptyClipboard();
  SetClipboardData(CF_TEXT, text_block("mine"));
  CloseClipboard();
  // The write on closing failed and left the host's text as it was.
  EXPECT_EQ(*fake->host_clipboard, "before");
  // The host's older text is not news: the fresh copy stays.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "mine");
  CloseClipboard();
  // Once the host takes writes again, the next copy reaches it.
  fake->host_write_fails = false;
  ASSERT_TRUE(OpenClipboard(a));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, text_block("again"));
  CloseClipboard();
  EXPECT_EQ(*fake->host_clipboard, "again");
}

}  // namespace
}  // namespace usertest
