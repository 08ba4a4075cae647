// piecekit piece OUT [--from DESCRIPTION] [--big] [--title TEXT] [--damaged] [--appended]
//   the sample piece: icons of every type, titles, links, property groups
//   and character maps; or with --from the piece a text file describes
//   (format in piecekit.h; --title belongs to the sample). --big writes the
//   other platform's order, --damaged gives the root icon (the lowest
//   node) no type, --appended writes it appended to a program file
// piecekit records OUT [options] [NUMBER:TYPE:HEX ...]
//   --big          the other platform's byte order (big-endian)
//   --version N    store format 2 to 5 (default 5)
//   --indexed      entry i describes record i + 1
//   --compress     every record as a zlib stream
//   --owner N      N zero bytes of the owner's header before the store
//   --samples      one sample record of every kind, numbered from 2 by kind
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/piecekit/piecekit.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: piecekit piece OUT [--from DESCRIPTION] [--big] [--title TEXT] [--damaged]\n"
               "                [--appended]\n"
               "       piecekit records OUT [--big] [--version N] [--indexed] [--compress]\n"
               "                [--owner N] [--samples] [NUMBER:TYPE:HEX ...]\n");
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

int piece_command(int argc, char** argv) {
  std::string out = argv[2], title = "Sample Piece", from;
  std::optional<pk::Order> order;
  bool damaged = false, appended = false, titled = false;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--big") {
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
  if (damaged && !piece.icons.empty()) piece.icons[0].type = 0;
  if (appended) piece.program = pk::stand_in_program();
  if (!pk::save(out, pk::write_piece(piece))) {
    std::fprintf(stderr, "piecekit: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "piece") == 0) return piece_command(argc, argv);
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
