// Starting other programs from a piece (core/frame/launch.h).
#include "core/frame/launch.h"

#include <cstring>
#include <string>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/main.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "display/services.h"
#include "engine/services.h"
#include "win/kernel/global.h"
#include "win/shell/shell.h"
#include "win/user/user.h"

namespace {

constexpr int32_t kPathSize = 144;

// A spec of the text: null for an empty text (nothing named), an internet
// spec for a location. 0, or the error of a spec that cannot be made.
int16_t spec_of_text(const char* text, FileSpecRoot** out) {
  *out = nullptr;
  if (!text || !*text) return ERR_NONE;
  // A location of any scheme: the shell decides which it takes.
  if (fsp_is_url(text) || !win::shell_scheme_of(text).empty()) {
    *out = fsp_inet_new(text);
    return *out ? ERR_NONE : ERR_NO_MEMORY;
  }
  FileSpecRoot* made = nullptr;
  const int16_t rc = fsp_new_from_path(text, &made);
  FileSpecOwner owner(made);
  if (rc != ERR_NONE) return rc;
  *out = owner.release();
  return ERR_NONE;
}

void free_request_specs(LaunchRequest* request) {
  fsp_free(request->program);
  fsp_free(request->document);
  request->program = request->document = nullptr;
}

// The file's name, or its full path when its text held a folder; a location
// as it is. Empty without a spec.
std::string file_text(const FileSpecRoot* spec, int16_t has_folder) {
  char buffer[kPathSize] = {};
  if (!spec) return {};
  if (fsp_is_internet(spec)) {
    fsp_get_path(spec, buffer, sizeof buffer);
  } else if (has_folder) {
    // A path from a drive's root stays as spelt: the full path is in upper
    // case, which finds no host name that DOS cannot spell. Otherwise the
    // name keeps its spelling at the end of the full path.
    fsp_get_path_text(spec, buffer, sizeof buffer);
    if (!(buffer[0] && buffer[1] == ':' && (buffer[2] == '\\' || buffer[2] == '/'))) {
      char name[kPathSize] = {};
      fsp_get_name(spec, name, sizeof name);
      if (fsp_get_full_path(spec, buffer, sizeof buffer) != ERR_NONE) return {};
      if (char* start = const_cast<char*>(fsp_name_start(buffer));
          start && name[0] &&
          static_cast<size_t>(start - buffer) + std::strlen(name) < sizeof buffer)
        std::strcpy(start, name);
    }
  } else {
    fsp_get_name(spec, buffer, sizeof buffer);
  }
  return buffer;
}

bool has_extension(const FileSpecRoot* spec) {
  char ext[4] = {};
  return spec && fsp_get_ext(spec, ext) == ERR_NONE && ext[0];
}

std::string program_text(const LaunchRequest* request) {
  std::string text = file_text(request->program, request->program_has_folder);
  if (!text.empty() && !fsp_is_internet(request->program) && !has_extension(request->program))
    text += ".EXE";
  return text;
}

// The folder to run in: the document's when its text held one, else the
// program's; empty for none.
std::string run_folder(const LaunchRequest* request) {
  char buffer[kPathSize] = {};
  const FileSpecRoot* spec = nullptr;
  if (request->document && request->document_has_folder && !fsp_is_internet(request->document))
    spec = request->document;
  else if (request->program && request->program_has_folder && !fsp_is_internet(request->program))
    spec = request->program;
  if (!spec || fsp_get_full_path(spec, buffer, sizeof buffer) != ERR_NONE) return {};
  const char* name = fsp_name_start(buffer);
  return name ? std::string(buffer, static_cast<size_t>(name - buffer)) : std::string();
}

// The file's name for the "Where is" question and the refusal.
std::string name_of(const FileSpecRoot* spec) { return file_text(spec, 0); }

}  // namespace

int16_t jmp_launch_request(int16_t return_flag, int16_t print, const char* document_text,
                           const char* program_text_in) {
  LaunchRequest request = {};
  if (const int16_t rc = spec_of_text(program_text_in, &request.program); rc != ERR_NONE) return rc;
  if (const int16_t rc = spec_of_text(document_text, &request.document); rc != ERR_NONE) {
    free_request_specs(&request);
    return rc;
  }
  request.program_has_folder =
      static_cast<int16_t>(program_text_in && fsp_has_separator(program_text_in) ? 1 : 0);
  request.document_has_folder =
      static_cast<int16_t>(document_text && fsp_has_separator(document_text) ? 1 : 0);
  request.document_given = static_cast<int16_t>(document_text && *document_text ? 1 : 0);
  request.print = print ? 1 : 0;
  request.return_flag = return_flag ? 1 : 0;

  MemBlockRef block = mem_dup_bytes(&request, sizeof request);
  if (!block) {
    free_request_specs(&request);
    return ERR_NO_MEMORY;
  }
  // The command's argument is 32 bits: the block goes as its handle.
  const uint16_t handle = mem_handle_unlock(block);
  EngineCommand command = {};
  command.kind = CMD_CALL;
  command.function = jmp_launch_command;
  command.argument = handle;
  const int16_t kept = exkernel_post_command(&command);
  if (!kept) {
    free_request_specs(&request);
    mem_free(mem_handle_ref(handle));
  }
  return kept;
}

void jmp_launch_command(int32_t request_handle) {
  jmp_launch(static_cast<uint32_t>(request_handle));
}

int16_t jmp_launch(uint32_t request_handle) {
  LaunchRequest request = {};
  const auto handle = static_cast<win::HGLOBAL>(request_handle);
  const void* data = request_handle ? win::GlobalLock(handle) : nullptr;
  if (!data) return 0;
  if (win::GlobalSize(handle) >= sizeof request) std::memcpy(&request, data, sizeof request);
  win::GlobalUnlock(handle);
  mem_free(mem_handle_ref(static_cast<uint16_t>(request_handle)));

  int16_t result = 0;
  for (;;) {
    int16_t r = JMP_LAUNCH_FALLBACK;
    if (jmp_is_program(&request)) {
      r = jmp_shell_execute(&request);
      if (r > 32) {
        if (!request.return_flag) quit_post_close();
        result = r;
        break;
      }
    }
    if (r == static_cast<int16_t>(win::SHELL_REFUSED)) {
      // Neither the shell's error nor a search for another file helps here.
      msg_alert(JMP_ALERT_CANNOT_RUN, win::shell_refused_name().c_str());
      result = r;
      break;
    }
    if (r != JMP_LAUNCH_FALLBACK && r != static_cast<int16_t>(win::SHELL_NOT_FOUND)) {
      msg_alert(JMP_ALERT_SHELL_ERROR, static_cast<int32_t>(r));
      result = r;
      break;
    }
    const std::string program = name_of(request.program);
    // With nothing named there is nothing to ask about.
    if (program.empty() && !request.document) {
      result = r;
      break;
    }
    int16_t chosen = 0;
    if (!program.empty()) {
      if (!fsp_is_internet(request.program)) fs_chdir(request.program);
      chosen = jmp_locate(program.c_str(), &request, JMP_LOCATE_PROGRAM);
    } else {
      if (!fsp_is_internet(request.document)) fs_chdir(request.document);
      chosen = jmp_locate(name_of(request.document).c_str(), &request, JMP_LOCATE_DOCUMENT);
    }
    if (!chosen) {
      result = r;
      break;
    }
  }
  free_request_specs(&request);
  return result;
}

int16_t jmp_is_program(const LaunchRequest* request) {
  // A location goes to the shell as a program does: it opens in the
  // desktop's browser whatever its last part looks like.
  if (!request->program || fsp_is_internet(request->program)) return 1;
  return win::shell_is_program_name(name_of(request->program)) ? 1 : 0;
}

int16_t jmp_shell_execute(LaunchRequest* request) {
  const std::string program = program_text(request);
  const std::string document = file_text(request->document, request->document_has_folder);
  if (program.empty() && document.empty()) return static_cast<int16_t>(win::SHELL_NOT_FOUND);
  const std::string folder = run_folder(request);
  const char* verb = request->print ? "PRINT" : "OPEN";
  const std::string& file = document.empty() ? program : document;
  auto ask = [&] {
    return static_cast<int16_t>(win::ShellExecute(main_window(), verb, file.c_str(), nullptr,
                                                  folder.empty() ? nullptr : folder.c_str(),
                                                  win::SW_SHOWNORMAL));
  };
  int16_t r = ask();
  if (r == static_cast<int16_t>(win::SHELL_NOT_FOUND) && !folder.empty()) {
    const FileSpecRoot* in =
        request->document && request->document_has_folder ? request->document : request->program;
    fs_chdir(in);
    r = ask();
  }
  if (r > 32 || r == static_cast<int16_t>(win::SHELL_REFUSED)) return r;
  switch (jmp_winexec(request)) {
    case 1:
      return JMP_LAUNCH_FALLBACK;
    case JMP_WINEXEC_REFUSED:
      return static_cast<int16_t>(win::SHELL_REFUSED);
    default:
      return r;
  }
}

int16_t jmp_winexec(LaunchRequest* request) {
  if (!request->program || fsp_is_internet(request->program)) return 0;
  const std::string program = file_text(request->program, request->program_has_folder);
  if (program.empty()) return 0;
  // Program and document stay two arguments: no command line is made of
  // them, so a blank or a shell character in either is only a character.
  const std::string document =
      request->document_given && request->document && !fsp_is_internet(request->document)
          ? file_text(request->document, 1)
          : std::string();
  const std::string folder = run_folder(request);
  auto exec = [&](const std::string& name) {
    return win::WinExec(name.c_str(), document.empty() ? nullptr : document.c_str(),
                        folder.empty() ? nullptr : folder.c_str(), win::SW_SHOW);
  };
  // A mapped program counts as there whether or not its DOS file is: the
  // shell answers "not found" only for a program neither mapped nor there.
  win::UINT r = exec(program);
  if (r == win::SHELL_NOT_FOUND && !has_extension(request->program)) r = exec(program + ".EXE");
  if (r == win::SHELL_REFUSED) return JMP_WINEXEC_REFUSED;
  return r > 32 ? 1 : 0;
}

int16_t jmp_locate(const char* name, LaunchRequest* request, int16_t title_index) {
  FileSpecRoot* result = nullptr;
  FileDialogRequest dialog = {
      .title_index = title_index, .filter_index = JMP_LOCATE_FILTER, .result = &result};
  if (!stdfil_open(&dialog, name) || !result) return 0;
  fsp_free(request->program);
  request->program = result;
  request->program_has_folder = 1;
  return 1;
}
