/*
 * Counts identifier bytes with plain ASCII range tests, so neither locale nor the signedness of
 * char matters.
 */
#include "expr/ident.h"

namespace {

bool is_ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

int ev_scan_ident_length(const char* text) {
  if (!text || !is_ident_start(text[0])) return 0;
  int n = 1;
  while (is_ident_start(text[n]) || (text[n] >= '0' && text[n] <= '9')) ++n;
  return n;
}
