// The expression language's modules on a temporary Windows folder: the
// player's string table, a WIN.INI written by the test, the symbol table,
// the locale and the list reference table, all stopped again afterwards.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/strl.h"
#include "expr/intl.h"
#include "expr/listref.h"
#include "expr/symdict.h"
#include "expr/value.h"
#include "tests/core/windows_folder.h"
#include "win/kernel/global.h"
#include "win/kernel/profile.h"

namespace pgn_test {

class ExprTest : public WindowsFolderTest {
 protected:
  void SetUp() override {
    WindowsFolderTest::SetUp();
    strl_init(0, 7);
    ASSERT_EQ(symdict_init(), 0);
    intl_init();
    ASSERT_EQ(listref_init(), 1);
    ev_error_word = 0;
  }
  void TearDown() override {
    win::global_fail_nth(0);
    win::global_fail_above(0);
    listref_term();
    symdict_term();
    write("WIN.INI", "");
    intl_init();
    WindowsFolderTest::TearDown();
  }
  // Replaces WIN.INI by an [intl] section of the given lines and reads the
  // locale again.
  void use_intl(const std::string& lines) {
    write("WIN.INI", "[intl]\n" + lines);
    intl_init();
  }

  static Value str(const char* text) {
    Value v;
    ev_set_string(&v, text);
    return v;
  }
  static Value integer(int32_t n) {
    Value v;
    ev_set_integer(&v, n);
    return v;
  }
  static Value real(double d) {
    Value v;
    ev_set_real(&v, d);
    return v;
  }
  static Value symbol(const char* name) {
    Value v;
    ev_set_symbol(&v, symdict_intern(name, 1));
    return v;
  }
  // The text of a value converted to a string (the value is freed).
  static std::string text_of(Value v) {
    ev_convert(&v, VT_STRING);
    const char* p = ev_string_address(&v);
    std::string text = p ? p : "<none>";
    ev_free_value(&v);
    return text;
  }
};

}  // namespace pgn_test
