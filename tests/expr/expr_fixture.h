// The expression language's modules on a temporary Windows folder: the
// player's string table, a WIN.INI written by the test, the symbol table,
// the locale and the list reference table, all stopped again afterwards.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "core/text/strl.h"
#include "engine/services_thin.h"
#include "expr/eval.h"
#include "expr/intl.h"
#include "expr/listref.h"
#include "expr/sfunc.h"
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
    listref_reset();
    ASSERT_EQ(listref_init(), 1);
    ev_reset();
  }
  void TearDown() override {
    win::global_fail_nth(0);
    win::global_fail_above(0);
    ex_thin_reset();
    ev_reset();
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
  // A new linear list of copies of the values (which are freed).
  static Value list(std::initializer_list<Value> values) {
    Value l;
    EXPECT_NE(listref_create(&l, VT_LIST, 0, nullptr), nullptr);
    for (Value v : values) {
      EXPECT_EQ(listref_append(&l, &v), 0);
      ev_free_value(&v);
    }
    return l;
  }
  // A new property list (or event) of the pairs, by symbol (values freed).
  static Value props(std::initializer_list<std::pair<const char*, Value>> pairs,
                     uint8_t type = VT_PROPLIST) {
    Value l;
    EXPECT_NE(listref_create(&l, type, 0, nullptr), nullptr);
    for (auto [name, v] : pairs) {
      Value p = symbol(name);
      EXPECT_EQ(listref_add_property(&l, &p, &v), 0);
      ev_free_value(&v);
    }
    return l;
  }
  // A new rect or point of the coordinates.
  static Value coords(uint8_t type, std::initializer_list<int32_t> values) {
    Value l;
    EXPECT_NE(listref_create(&l, type, 0, nullptr), nullptr);
    int32_t i = 1;
    for (int32_t n : values) {
      Value v = integer(n);
      EXPECT_EQ(listref_set_at(&l, i++, &v), 0);
    }
    return l;
  }
  static Value copy_of(const Value& v) {
    Value c;
    EXPECT_EQ(ev_copy_value(&c, &v), 0);
    return c;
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

// The same with the system-function table made.
class FunctionTableTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    ASSERT_EQ(ev_sfunc_init(), 1);
  }
  void TearDown() override {
    ev_sfunc_term();
    ExprTest::TearDown();
  }
};

}  // namespace pgn_test
