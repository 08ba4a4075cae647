#include "display/bmcache.h"

#include "core/mem/stub.h"

// Waits for the bitmap cache.
int16_t bmcache_init(int16_t) {
  stub_note("bmcache_init");
  return 1;
}

// Waits for the bitmap cache.
void bmcache_term() { stub_note("bmcache_term"); }

// Waits for the bitmap cache.
void bmcache_flush() { stub_note("bmcache_flush"); }
