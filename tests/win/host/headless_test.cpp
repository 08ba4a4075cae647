#include <gtest/gtest.h>

#include "win/host/backend.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"

namespace {

using win::host::Event;

TEST(HeadlessBackend, ScriptWaitsOnVirtualTimeThenCloses) {
  win::host_config().virtual_clock = true;
  win::host::ScriptError err;
  auto backend = win::host::make_headless_backend("# a comment\nwait 250\n  wait 50  \nclose\n", &err);
  ASSERT_TRUE(backend);
  win::host::Screen screen;
  ASSERT_TRUE(backend->open(screen, "t"));
  EXPECT_EQ(screen.pixels.size(), 640u * 480u);
  win::DWORD before = win::GetTickCount();
  Event ev;
  ASSERT_TRUE(backend->next_event(ev, 0));
  EXPECT_EQ(ev.kind, Event::Kind::quit_request);
  EXPECT_EQ(win::GetTickCount() - before, 300u);
  // The end of the script closes once more, then there is nothing left.
  EXPECT_TRUE(backend->next_event(ev, 0));
  EXPECT_FALSE(backend->next_event(ev, 0));
  win::host_config().virtual_clock = false;
}

TEST(HeadlessBackend, BadScriptLinesAreReportedWithTheirNumber) {
  for (const char* script : {"wait\n", "wait 12x\n", "wait -1\n", "click 3 4\n"}) {
    win::host::ScriptError err;
    auto backend = win::host::make_headless_backend(std::string("close\n") + script, &err);
    EXPECT_FALSE(backend) << script;
    EXPECT_EQ(err.line, 2) << script;
  }
}

}  // namespace
