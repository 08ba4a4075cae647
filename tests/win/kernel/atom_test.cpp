/*
 * Checks global atoms by adding names, finding them, reading them back and deleting them. The
 * tests use one table through the global calls, so each deletes the string atoms it added. String
 * atoms start at 0xC000, while "#" and digits stand for the number itself.
 */
#include "win/kernel/atom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string name_of(win::ATOM atom, int size = 200) {
  // The '@' filler keeps unwritten bytes from passing for a terminator.
  std::vector<char> buf(static_cast<size_t>(size) + 1, '@');
  win::UINT n = win::GlobalGetAtomName(atom, buf.data(), size);
  EXPECT_EQ(n, std::string(buf.data()).size());
  return buf.data();
}

TEST(AtomTest, NamesAreCaseBlindAndCounted) {
  win::ATOM a = win::GlobalAddAtom("C:\\Course\\Intro.q4r");
  ASSERT_GE(a, 0xC000);
  EXPECT_EQ(win::GlobalAddAtom("c:\\COURSE\\INTRO.Q4R"), a);
  EXPECT_EQ(win::GlobalFindAtom("C:\\COURSE\\intro.q4r"), a);
  EXPECT_EQ(name_of(a), "C:\\Course\\Intro.q4r");  // the first spelling stays
  // The size counts the NUL, so 4 leaves room for three characters.
  EXPECT_EQ(name_of(a, 4), "C:\\");

  // Two adds made the count 2 and finding adds nothing, so the name survives this delete and goes
  // with the second.
  EXPECT_EQ(win::GlobalDeleteAtom(a), 0);
  EXPECT_EQ(win::GlobalFindAtom("c:\\course\\intro.q4r"), a);
  EXPECT_EQ(win::GlobalDeleteAtom(a), 0);
  EXPECT_EQ(win::GlobalFindAtom("c:\\course\\intro.q4r"), 0);
  EXPECT_EQ(name_of(a), "");
  EXPECT_EQ(win::GlobalDeleteAtom(a), a);

  // A freed number is given out again.
  win::ATOM b = win::GlobalAddAtom("OTHER");
  EXPECT_EQ(b, a);
  EXPECT_EQ(win::GlobalDeleteAtom(b), 0);
}

TEST(AtomTest, IntegerAtomsAndRefusedNames) {
  struct Row {
    const char* name;
    win::ATOM atom;
  };
  // 49151 is 0xBFFF, the last integer atom; 49152 would be 0xC000, where string atoms begin.
  for (const Row& row : {Row{"#123", 123}, Row{"#00012", 12}, Row{"#49151", 0xBFFF}, Row{"#0", 0},
                         Row{"#49152", 0}, Row{"#99999999999999999999", 0}, Row{"", 0}}) {
    EXPECT_EQ(win::GlobalAddAtom(row.name), row.atom) << row.name;
    EXPECT_EQ(win::GlobalFindAtom(row.name), row.atom) << row.name;
  }
  EXPECT_EQ(name_of(123), "#123");
  EXPECT_EQ(win::GlobalDeleteAtom(123), 0);
  EXPECT_EQ(win::GlobalAddAtom(nullptr), 0);

  // "#" followed by more than digits is an ordinary name.
  win::ATOM s = win::GlobalAddAtom("#1a");
  EXPECT_GE(s, 0xC000);
  EXPECT_EQ(name_of(s), "#1a");
  EXPECT_EQ(win::GlobalDeleteAtom(s), 0);

  std::string longest(win::kAtomNameMax, 'x');
  win::ATOM l = win::GlobalAddAtom(longest.c_str());
  EXPECT_GE(l, 0xC000);
  EXPECT_EQ(name_of(l), longest);
  EXPECT_EQ(win::GlobalDeleteAtom(l), 0);
  EXPECT_EQ(win::GlobalAddAtom((longest + "x").c_str()), 0);
}

TEST(AtomTest, AFullTableRefusesTheNextName) {
  std::vector<win::ATOM> added;
  for (int i = 0; i < 0x4000; ++i) {
    added.push_back(win::GlobalAddAtom(("N" + std::to_string(i)).c_str()));
    // Exact numbers need an empty table at the start: 0x4000 names fill 0xC000 to 0xFFFF.
    ASSERT_EQ(added.back(), 0xC000 + i);
  }
  EXPECT_EQ(win::GlobalAddAtom("ONE MORE"), 0);
  EXPECT_EQ(win::GlobalAddAtom("n77"), 0xC000 + 77);  // an existing name is still counted
  // Undoes the extra count from "n77", so one delete per name in the loop empties the table.
  EXPECT_EQ(win::GlobalDeleteAtom(0xC000 + 77), 0);
  for (win::ATOM a : added) ASSERT_EQ(win::GlobalDeleteAtom(a), 0);
  EXPECT_EQ(win::GlobalFindAtom("N5"), 0);
}

}  // namespace
