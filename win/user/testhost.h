// A headless screen and backend attached to the window layer for as long as
// the object lives, on the virtual clock: the fixture of tests that create
// windows and run messages.
#pragma once
#include <memory>
#include <string_view>

#include "win/host/backend.h"

namespace win {

class UserTestHost {
 public:
  // A headless backend that plays the given input script.
  explicit UserTestHost(std::string_view script = "", int width = 640, int height = 480,
                        int bits_per_pixel = 8);
  // A backend of the test's own making.
  explicit UserTestHost(std::unique_ptr<host::Backend> backend, int width = 640, int height = 480,
                        int bits_per_pixel = 8);
  ~UserTestHost();
  UserTestHost(const UserTestHost&) = delete;
  UserTestHost& operator=(const UserTestHost&) = delete;

  bool ok() const { return backend != nullptr; }  // false when the script did not parse

  host::Screen screen;
  host::ScriptError error;  // before backend, which the script's parse fills it with
  std::unique_ptr<host::Backend> backend;

 private:
  void attach(int width, int height, int bits_per_pixel);
  bool saved_virtual_clock_ = false;
};

}  // namespace win
