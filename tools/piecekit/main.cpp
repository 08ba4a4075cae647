// piecekit piece OUT [--from DESCRIPTION] [--big] [--title TEXT] [--damaged] [--appended]
//                [--also DESCRIPTION PATH ...] [--program PATH ...]
//                [--resume DESCRIPTION PATH ...]
//   the sample piece: icons of every type, titles, links, property groups
//   and character maps; or with --from the piece a text file describes
//   (format in piecekit.h, its calculations compiled; --title belongs to
//   the sample). --big writes the
//   other platform's order, --damaged gives the root icon (the lowest
//   node) no type, --appended writes it appended to a program file;
//   --also writes a further file a description gives (an icon library, of
//   its own kind tag) at PATH from OUT's folder ('\' or '/' between
//   folders, made when missing), in the same order; --program writes a
//   program file with no piece appended there; --resume a resume file
//   (resume.h) a description gives
// piecekit folder OUT
//   a folder of pieces for the Open dialog around the sample piece OUT
//   ("Sample Piece"): OTHER.Q4R ("Other Piece"), DAMAGED.Q4R (damaged as
//   --damaged makes it), NOTES.TXT (no piece), and DEEP.Q4R ("Deep Piece")
//   in folders PIECES01\...\PIECES16, whose DOS path from the folder's root
//   is longer than the 143 characters a file spec of the player takes
// piecekit resume OUT --from DESCRIPTION
//   a resume file, the return stack of jumps between pieces (resume.h)
// piecekit records OUT [options] [NUMBER:TYPE:HEX ...]
//   --big          the other platform's byte order (big-endian)
//   --version N    store format 2 to 5 (default 5)
//   --indexed      entry i describes record i + 1
//   --compress     every record as a zlib stream
//   --owner N      N zero bytes of the owner's header before the store
//   --samples      one sample record of every kind, numbered from 2 by kind
// piecekit user-records OUT --piece PIECE [--node N] [--type TYPE] [--state S]
//                       [--sessions N] [--log] [damage...]
//   a learner's records of the piece (its file's length names its build,
//   its node count the size of the icon flags),
//   saved at node N (default 1, the root) of icon type TYPE (a name or a
//   number, default Map) in stepper state S (default 0: entering it) after N
//   sessions (default 1); --log gives it an icon log of that node. Damage:
//   --no-session-record, --no-header-item, --foreign-piece (another build),
//   --header-size N (item 10000's), --wrong-sizes (every module block a byte
//   longer), --short-log (an icon log cut short), --oversized-queue (a step
//   queue beyond its record)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/piecekit_expr.h"
#include "tools/piecekit/resume.h"
#include "tools/piecekit/user_records.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: piecekit piece OUT [--from DESCRIPTION] [--big] [--title TEXT] [--damaged]\n"
               "                [--appended] [--also DESCRIPTION PATH ...] [--program PATH ...]\n"
               "                [--resume DESCRIPTION PATH ...]\n"
               "       piecekit folder OUT\n"
               "       piecekit resume OUT --from DESCRIPTION\n"
               "       piecekit records OUT [--big] [--version N] [--indexed] [--compress]\n"
               "                [--owner N] [--samples] [NUMBER:TYPE:HEX ...]\n"
               "       piecekit user-records OUT --piece PIECE [--node N] [--type TYPE]\n"
               "                [--state S] [--sessions N] [--log] [--no-session-record]\n"
               "                [--no-header-item] [--foreign-piece] [--header-size N]\n"
               "                [--wrong-sizes] [--short-log] [--oversized-queue]\n");
  return 2;
}

bool parse_record(const std::string& text, pk::Record* out) {
  size_t a = text.find(':'), b = text.find(':', a == std::string::npos ? a : a + 1);
  if (a == std::string::npos || b == std::string::npos) return false;
  out->number = static_cast<int16_t>(std::strtol(text.substr(0, a).c_str(), nullptr, 10));
  out->type = static_cast<int16_t>(std::strtol(text.substr(a + 1, b - a - 1).c_str(), nullptr, 10));
  std::string hex = text.substr(b + 1);
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    std::string byte = hex.substr(i, 2);
    long v = std::strtol(byte.c_str(), &end, 16);
    if (*end) return false;
    out->data.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// The piece of a description file; false when it cannot be read or is wrong.
bool described_piece(const std::string& path, std::optional<pk::Order> order, pk::Piece* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "piecekit: cannot read %s\n", path.c_str());
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  pk::DescriptionError error;
  std::optional<pk::Piece> piece = pk::read_description(text.str(), order, &error);
  if (!piece) {
    std::fprintf(stderr, "piecekit: %s:%d: %s\n", path.c_str(), error.line, error.message.c_str());
    return false;
  }
  *out = *piece;
  return true;
}

// The host path of a path from the folder ('\\' or '/' between folders),
// its folders made; none (said) when they cannot be.
std::optional<std::filesystem::path> target_path(const std::filesystem::path& folder,
                                                 const std::string& path) {
  std::string relative = path;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const std::filesystem::path target = folder / relative;
  std::error_code failed;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), failed);
  if (failed) {
    std::fprintf(stderr, "piecekit: cannot make the folder of %s\n", target.string().c_str());
    return std::nullopt;
  }
  return target;
}

// The bytes of a resume file's description; none (said) when it cannot be
// read or is wrong.
std::optional<pk::Bytes> described_resume(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "piecekit: cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  pk::DescriptionError error;
  std::optional<pk::ResumeStack> stack = pk::read_resume_description(text.str(), &error);
  if (!stack) {
    std::fprintf(stderr, "piecekit: %s:%d: %s\n", path.c_str(), error.line, error.message.c_str());
    return std::nullopt;
  }
  return pk::write_resume_file(*stack);
}

// Writes the bytes at the path from the folder; false (said) when it cannot.
bool write_at(const std::filesystem::path& folder, const std::string& path,
              const pk::Bytes& bytes) {
  const std::optional<std::filesystem::path> target = target_path(folder, path);
  if (!target) return false;
  if (!pk::save(target->string(), bytes)) {
    std::fprintf(stderr, "piecekit: cannot write %s\n", target->string().c_str());
    return false;
  }
  return true;
}

// Writes the described file at the path from the folder (its folders made);
// false (said) when it cannot be.
bool write_also(const std::filesystem::path& folder, const std::string& from,
                const std::string& path, std::optional<pk::Order> order) {
  pk::Piece piece;
  pk::DescriptionError error;
  if (!described_piece(from, order, &piece)) return false;
  if (!pk::compile_expressions(piece, &error)) {
    std::fprintf(stderr, "piecekit: %s:%d: %s\n", from.c_str(), error.line, error.message.c_str());
    return false;
  }
  return write_at(folder, path, pk::write_piece(piece));
}

int piece_command(int argc, char** argv) {
  std::string out = argv[2], title = "Sample Piece", from;
  std::optional<pk::Order> order;
  bool damaged = false, appended = false, titled = false;
  std::vector<std::pair<std::string, std::string>> also, resumes;
  std::vector<std::string> programs;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--also" && i + 2 < argc) {
      also.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (a == "--resume" && i + 2 < argc) {
      resumes.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (a == "--program" && i + 1 < argc) {
      programs.emplace_back(argv[++i]);
    } else if (a == "--big") {
      order = pk::Order::big;
    } else if (a == "--from" && i + 1 < argc) {
      from = argv[++i];
    } else if (a == "--title" && i + 1 < argc) {
      title = argv[++i];
      titled = true;
    } else if (a == "--damaged") {
      damaged = true;
    } else if (a == "--appended") {
      appended = true;
    } else {
      return usage();
    }
  }
  if (titled && !from.empty()) return usage();
  pk::Piece piece;
  if (from.empty()) {
    piece = pk::sample_piece(order.value_or(pk::Order::little), title);
  } else if (!described_piece(from, order, &piece)) {
    return 2;
  }
  pk::DescriptionError error;
  if (!pk::compile_expressions(piece, &error)) {
    std::fprintf(stderr, "piecekit: %s:%d: %s\n", from.c_str(), error.line, error.message.c_str());
    return 2;
  }
  if (damaged && !piece.icons.empty()) piece.icons[0].type = 0;
  if (appended) piece.program = pk::stand_in_program();
  if (!pk::save(out, pk::write_piece(piece))) {
    std::fprintf(stderr, "piecekit: cannot write %s\n", out.c_str());
    return 1;
  }
  const std::filesystem::path folder = std::filesystem::path(out).parent_path();
  for (const auto& [description, path] : also)
    if (!write_also(folder, description, path, order)) return 1;
  for (const std::string& path : programs)
    if (!write_at(folder, path, pk::stand_in_program())) return 1;
  for (const auto& [description, path] : resumes) {
    const std::optional<pk::Bytes> bytes = described_resume(description);
    if (!bytes) return 2;
    if (!write_at(folder, path, *bytes)) return 1;
  }
  return 0;
}

int resume_command(int argc, char** argv) {
  if (argc != 5 || std::strcmp(argv[3], "--from") != 0) return usage();
  const std::optional<pk::Bytes> bytes = described_resume(argv[4]);
  if (!bytes) return 2;
  if (!pk::save(argv[2], *bytes)) {
    std::fprintf(stderr, "piecekit: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

// The sample piece under a title, compiled and written; false (said) when
// it cannot be.
bool write_sample(const std::filesystem::path& path, const std::string& title, bool damaged) {
  pk::Piece piece = pk::sample_piece(pk::Order::little, title);
  pk::DescriptionError error;
  if (!pk::compile_expressions(piece, &error)) {
    std::fprintf(stderr, "piecekit: the sample: %d: %s\n", error.line, error.message.c_str());
    return false;
  }
  if (damaged && !piece.icons.empty()) piece.icons[0].type = 0;
  if (!pk::save(path.string(), pk::write_piece(piece))) {
    std::fprintf(stderr, "piecekit: cannot write %s\n", path.string().c_str());
    return false;
  }
  return true;
}

int folder_command(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::filesystem::path first = argv[2], folder = first.parent_path();
  std::filesystem::path deep = folder;
  for (int i = 1; i <= 16; ++i)
    deep /= "PIECES" + std::string(i < 10 ? "0" : "") + std::to_string(i);
  std::error_code failed;
  std::filesystem::create_directories(deep, failed);
  if (failed) {
    std::fprintf(stderr, "piecekit: cannot make %s\n", deep.string().c_str());
    return 1;
  }
  if (!write_sample(first, "Sample Piece", false) ||
      !write_sample(folder / "OTHER.Q4R", "Other Piece", false) ||
      !write_sample(folder / "DAMAGED.Q4R", "Damaged Piece", true) ||
      !write_sample(deep / "DEEP.Q4R", "Deep Piece", false) ||
      !pk::save((folder / "NOTES.TXT").string(), pk::Bytes{'n', 'o', 't', 'e', 's'}))
    return 1;
  return 0;
}

// A whole number of the range from an argument; false when it is none.
bool whole_number(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

// A host file's bytes; none when it cannot be read.
std::optional<pk::Bytes> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  pk::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

int user_records_command(int argc, char** argv) {
  const std::string out = argv[2];
  std::string piece;
  pk::SavedSession session;
  bool log = false;
  pk::UserRecords damage;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    long v = 0;
    if (a == "--piece" && has_value) {
      piece = argv[++i];
    } else if (a == "--node" && has_value && whole_number(argv[++i], 1, 0x7FFF, &v)) {
      session.node = static_cast<int16_t>(v);
    } else if (a == "--type" && has_value) {
      ++i;
      session.type = pk::icon_type_of(argv[i]);
      if (!session.type && whole_number(argv[i], 1, 14, &v)) session.type = static_cast<int16_t>(v);
      if (!session.type) return usage();
    } else if (a == "--state" && has_value && whole_number(argv[++i], 0, 8, &v)) {
      session.state = static_cast<uint16_t>(v);
    } else if (a == "--sessions" && has_value && whole_number(argv[++i], 1, 0xFFFF, &v)) {
      session.sessions.sessions = static_cast<uint16_t>(v);
    } else if (a == "--log") {
      log = true;
    } else if (a == "--no-session-record") {
      damage.session_record = false;
    } else if (a == "--no-header-item") {
      damage.header_item = false;
    } else if (a == "--foreign-piece") {
      damage.foreign_piece = true;
    } else if (a == "--header-size" && has_value && whole_number(argv[++i], 0, 1000, &v)) {
      damage.header_size = static_cast<size_t>(v);
    } else if (a == "--wrong-sizes") {
      damage.wrong_sizes = true;
    } else if (a == "--short-log") {
      damage.short_log_record = log = true;
    } else if (a == "--oversized-queue") {
      damage.oversized_step_queue = true;
    } else {
      return usage();
    }
  }
  // The flag block must fit the piece's node count, or the resume is refused.
  const std::optional<pk::Bytes> bytes = piece.empty() ? std::nullopt : file_bytes(piece);
  if (log) session.icon_log = {session.node};
  std::optional<pk::UserRecords> saved = bytes ? pk::saved_session(*bytes, session) : std::nullopt;
  if (!saved) {
    std::fprintf(stderr, "piecekit: the piece %s cannot be read\n", piece.c_str());
    return 2;
  }
  pk::UserRecords file = std::move(*saved);
  file.session_record = damage.session_record;
  file.header_item = damage.header_item;
  file.foreign_piece = damage.foreign_piece;
  file.header_size = damage.header_size;
  file.wrong_sizes = damage.wrong_sizes;
  file.short_log_record = damage.short_log_record;
  file.oversized_step_queue = damage.oversized_step_queue;
  if (!pk::save(out, pk::write_user_records(file))) {
    std::fprintf(stderr, "piecekit: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "piece") == 0) return piece_command(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "folder") == 0) return folder_command(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "resume") == 0) return resume_command(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "user-records") == 0)
    return user_records_command(argc, argv);
  if (argc < 3 || std::strcmp(argv[1], "records") != 0) return usage();
  std::string out = argv[2];
  pk::FileOptions options;
  std::vector<pk::Record> records;
  bool compress = false, samples = false;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--big") {
      options.order = pk::Order::big;
    } else if (a == "--version" && i + 1 < argc) {
      options.version = std::atoi(argv[++i]);
      if (options.version < 2 || options.version > 5) return usage();
    } else if (a == "--indexed") {
      options.indexed = true;
    } else if (a == "--compress") {
      compress = true;
    } else if (a == "--owner" && i + 1 < argc) {
      options.owner_header.assign(static_cast<size_t>(std::atoi(argv[++i])), 0);
    } else if (a == "--samples") {
      samples = true;
    } else {
      pk::Record r;
      if (!parse_record(a, &r)) return usage();
      records.push_back(r);
    }
  }
  if (samples) {
    int16_t number = 2;
    for (int16_t kind : pk::sample_kinds()) {
      records.push_back({number++, kind, pk::sample_record(kind, options.order), false});
    }
  }
  for (pk::Record& r : records) r.compress = compress;
  if (!pk::save(out, pk::write_record_file(options, records).bytes)) {
    std::fprintf(stderr, "piecekit: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
