#include "display/stdfil.h"

#include "core/mem/stub.h"

int16_t stdfil_open_args(FileDialogRequest* request, PfArgList) {
  stub_note("stdfil_open");
  if (request && request->result) *request->result = nullptr;
  return 0;
}

FileDialogRequest* stdfil_current_request(win::HWND) {
  stub_note("stdfil_current_request");
  return {};
}

win::OPENFILENAME* stdfil_current_params(win::HWND) {
  stub_note("stdfil_current_params");
  return {};
}

void stdfil_read_folder(int16_t, char*, int16_t) { stub_note("stdfil_read_folder"); }

void stdfil_write_folder(int16_t, const char*) { stub_note("stdfil_write_folder"); }

void stdfil_default_ext(char[4], const char*, int16_t) { stub_note("stdfil_default_ext"); }
