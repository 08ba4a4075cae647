// A loadable module for the module layer's tests: upper-case exports as
// Win16 modules name them, a call counter that shows whether the module was
// really unloaded, an ordinal table and a resource table of its own.
#include "win/kernel/module.h"

namespace {
int g_calls = 0;
}

extern "C" {

int TESTFUNC(int x) {
  ++g_calls;
  return x * 2;
}

int CALLCOUNT() { return g_calls; }

// Two exports that differ only in case: an exact name must pick its own.
int TWIN() { return 1; }
int twin() { return 2; }

__attribute__((visibility("hidden"))) int HIDDENFN() { return 3; }

// Ordinal 9 names an export the module does not have.
extern const win::ModuleOrdinal pgn_module_ordinals[] = {
    {1, "TESTFUNC"}, {7, "CALLCOUNT"}, {9, "MISSING"}, {0, nullptr}};

}  // extern "C"
