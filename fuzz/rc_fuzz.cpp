// Resource scripts are compiled on the build host by pgn_rc, from texts
// people write. The input is a script, written to a folder that also holds a
// small data file and a script to include; it is compiled and the table
// generated. A script is refused with a message that names its place, or
// gives resources within the table's limits and a source holding the table.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The compiler is one source with its own entry point; this program has
// libFuzzer's.
#define main pgn_rc_main
#include "tools/rc/rc.cpp"
#undef main

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The folder of the script, removed when the fuzzer exits.
struct Folder {
  std::string path;
  Folder() {
    char tmpl[] = "/tmp/pgn-rc-fuzz-XXXXXX";
    path = ::mkdtemp(tmpl);
    std::ofstream(path + "/data.bin", std::ios::binary) << std::string("\x01\x00\xFF", 3);
    std::ofstream(path + "/other.rc") << "STRINGTABLE { 9 \"other\" }\n7 RCDATA { 1 }\n";
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& folder() {
  static const Folder made;
  return made.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string script(reinterpret_cast<const char*>(data), size);
  // Files are named relative to the script's folder: none outside it.
  if (script.find("..") != std::string::npos) return 0;
  const std::string path = folder() + "/in.rc";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << script;
  }
  try {
    Compiler c;
    c.compile_file(path, 0, nullptr);
    for (const Resource& r : c.resources) {
      check(r.data.size() <= 0xFFFFFFFFu);
      check(!r.name || !r.name->empty());
      check(!r.type_name || !r.type_name->empty());
      check(r.type_id != 0 || r.type_name);
    }
    for (const auto& [id, text] : c.strings) {
      check(text.bytes.size() <= 0xFFFF);
      check(text.bytes.find('\0') == std::string::npos);
    }
    const std::string source = generate(c, path, "fuzz_table");
    check(source.find("fuzz_table()") != std::string::npos);
    check(generate(c, path, "").find("pgn_module_resources") != std::string::npos);
  } catch (const Failure& f) {
    check(f.message.compare(0, path.size(), path) == 0 ||
          f.message.compare(0, folder().size(), folder()) == 0 ||
          f.message.compare(0, 7, "pgn_rc:") == 0);
    check(f.message.find(": error: ") != std::string::npos ||
          f.message.compare(0, 7, "pgn_rc:") == 0);
  }
  return 0;
}
