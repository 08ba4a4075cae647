/*
 * Ties a screen and backend to the window layer for a test's lifetime: both constructors end in
 * attach, and the destructor undoes it.
 */
#include "win/user/testhost.h"

#include "win/kernel/config.h"
#include "win/user/user.h"

namespace win {

UserTestHost::UserTestHost(std::string_view script, int width, int height, int bits_per_pixel) {
  host::Screen size;
  size.width = width;
  size.height = height;
  size.bits_per_pixel = bits_per_pixel;
  backend = host::make_headless_backend(script, size, &error);
  attach(width, height, bits_per_pixel);
}

UserTestHost::UserTestHost(std::unique_ptr<host::Backend> b, int width, int height,
                           int bits_per_pixel)
    : backend(std::move(b)) {
  attach(width, height, bits_per_pixel);
}

void UserTestHost::attach(int width, int height, int bits_per_pixel) {
  // Saved before the override, since the setting is shared and the destructor must put it back.
  saved_virtual_clock_ = host_config().virtual_clock;
  host_config().virtual_clock = true;
  screen.width = width;
  screen.height = height;
  screen.bits_per_pixel = bits_per_pixel;
  // A null backend is not opened, yet the screen is still attached.
  if (backend) backend->open(screen, "test");
  user_attach(backend.get(), &screen);
}

UserTestHost::~UserTestHost() {
  user_detach();
  host_config().virtual_clock = saved_virtual_clock_;
}

}  // namespace win
