// Profile files are outside input: any bytes may sit in Q4W.INI or WIN.INI.
// Each input is written as an INI file and read every way the program reads
// one; then one key is written and deleted, and every other value must read
// as before. The input, and each value read, is also taken as WIN.INI's
// "device" entry (the default printer) and split into its parts.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/gdi/gdi.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/kernel/profile.h"

namespace {

constexpr char kFile[] = "FUZZ.INI";
constexpr size_t kMaxNames = 24;

std::vector<std::string> split_list(const std::vector<char>& buf, int len) {
  std::vector<std::string> names;
  for (int i = 0; i < len && names.size() < kMaxNames;) {
    std::string name(&buf[static_cast<size_t>(i)]);
    i += static_cast<int>(name.size()) + 1;
    names.push_back(std::move(name));
  }
  return names;
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;

std::string upper(std::string s) {
  win::AnsiUpper(s.data());
  return s;
}

Values read_all(size_t size) {
  std::vector<char> buf(size + 2);
  int n = static_cast<int>(buf.size());
  Values values;
  int len = win::GetPrivateProfileString(nullptr, nullptr, "", buf.data(), n, kFile);
  for (const std::string& section : split_list(buf, len)) {
    len = win::GetPrivateProfileString(section.c_str(), nullptr, "", buf.data(), n, kFile);
    for (const std::string& key : split_list(buf, len)) {
      win::GetPrivateProfileString(section.c_str(), key.c_str(), "\x01", buf.data(), n, kFile);
      values[{section, key}] = buf.data();
      win::GetPrivateProfileInt(section.c_str(), key.c_str(), -1, kFile);
    }
  }
  // Short buffers take the truncating paths.
  char small[3];
  win::GetPrivateProfileString(nullptr, nullptr, "", small, sizeof small, kFile);
  return values;
}

// The device and driver at most 80 characters, the port at most 259 (a
// longer one dropped whole), none with a comma, the driver and port without
// leading blanks; the device name is where the line starts; without a comma
// there is no driver and no port. The port then goes to the printer, whose
// path handling is the consumer of this outside text.
void check_device_line(std::string_view line) {
  win::PrinterDeviceLine d = win::print_parse_device_line(line);
  if (d.device.size() > 80 || d.driver.size() > 80 || d.port.size() > 259) abort();
  for (const std::string* part : {&d.device, &d.driver, &d.port})
    if (part->find(',') != std::string::npos) abort();
  for (const std::string* part : {&d.driver, &d.port})
    if (!part->empty() && (part->front() == ' ' || part->front() == '\t')) abort();
  if (line.substr(0, d.device.size()) != d.device) abort();
  if (line.find(',') == std::string_view::npos && (!d.driver.empty() || !d.port.empty())) abort();
  if (win::HDC ic = win::CreateIC("PGNPRINT", d.device.c_str(), d.port.c_str(), nullptr)) {
    if (win::GetDeviceCaps(ic, win::LOGPIXELSX) != 300) abort();
    win::DeleteDC(ic);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/pgn-ini-fuzz-XXXXXX";
    std::string d = ::mkdtemp(tmpl);
    win::host_config().windows_dir = d;
    // One folder per run, removed when the fuzzer exits.
    std::atexit([] { std::filesystem::remove_all(win::host_config().windows_dir); });
    return d;
  }();
  {
    std::ofstream out(dir + "/" + kFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Values before = read_all(size);
  check_device_line(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& entry : before) check_device_line(entry.second);

  // A lone CR inside a line is junk that the reader keeps in the name; the
  // writer refuses such names, as it refuses every line break.
  std::string section = "Fuzz";
  for (const auto& [where, value] : before) {
    if (where.first.find('\r') == std::string::npos) {
      section = where.first;
      break;
    }
  }
  std::string key = "PgnFuzzKey";
  if (!win::WritePrivateProfileString(section.c_str(), key.c_str(), "written", kFile)) abort();
  char value[16];
  win::GetPrivateProfileString(section.c_str(), key.c_str(), "", value, sizeof value, kFile);
  if (std::string(value) != "written") abort();
  // The written key may have gone into a section the file names in another
  // case ("[FUZZ" for "Fuzz"): names match without regard to case.
  const auto drop_written = [&](Values& values) {
    for (auto it = values.begin(); it != values.end();) {
      const bool written =
          upper(it->first.first) == upper(section) && upper(it->first.second) == upper(key);
      it = written ? values.erase(it) : std::next(it);
    }
  };
  Values after = read_all(size + 64);
  drop_written(after);
  drop_written(before);
  if (after != before) abort();

  if (!win::WritePrivateProfileString(section.c_str(), key.c_str(), nullptr, kFile)) abort();
  if (read_all(size + 64) != before) abort();
  return 0;
}
