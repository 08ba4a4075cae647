// Calculations and expressions of kit-made pieces: the source through the
// player's compiler, the block into the piece's byte order by the kit.
#include "tools/piecekit/piecekit_expr.h"

#include <algorithm>
#include <set>

#include "core/mem/mem.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "expr/evblock.h"
#include "expr/evparse.h"
#include "expr/evscan.h"
#include "expr/symdict.h"
#include "expr/var.h"
#include "resources/player_resources.h"

namespace pk {

namespace {

// The world header word naming the variables' names (a field group, one
// item a variable, its tag the id).
constexpr int kNamesWord = 20;
// The compiled block's header words, and the token codes whose data is a
// text (up to the repeated code byte) or of a fixed size.
constexpr size_t kBlockHeader = 6;
constexpr uint8_t kTokenEnd = 0, kTokenName = 24, kTokenCall = 33, kTokenFourBytes = 22;
constexpr uint8_t kTextTokens[] = {17, 18, 19, 25, 28, 29, 30, 31, 34};

uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// The widths of the fields of the constant an opcode names (none: no
// constant, or a text, which stays as it is).
std::vector<size_t> constant_fields(uint16_t opcode) {
  switch (opcode) {
    case 1:  // a real
      return {8};
    case 7:  // an integer
      return {4};
    case 14:  // a call: argument count, function id
      return {2, 2};
    case 8:
    case 9:
    case 10:
    case 21:
    case 31:  // a variable reference: id, dynamic flag, icon
      return {2, 2, 2};
    default:
      return {};
  }
}

// The piece's names record in this platform's order, as the record store
// hands records to the variables' code.
Bytes names_record(const Piece& piece) {
  int16_t number = 0;
  for (const auto& [offset, value] : piece.header_words)
    if (offset == kNamesWord) number = static_cast<int16_t>(value);
  const Record* names = nullptr;
  for (const Record& r : piece.extra)
    if (number && r.number == number) names = &r;
  if (!names) return {};
  const Bytes& in = names->data;
  auto word = [&](size_t at) {
    return piece.order == Order::little ? le16(in, at)
                                        : static_cast<uint16_t>(in[at] << 8 | in[at + 1]);
  };
  Fields out(Order::little);
  for (size_t at = 0; at + 4 <= in.size();) {
    uint16_t tag = word(at), length = word(at + 2);
    if (!tag || at + 4 + length > in.size()) break;
    out.item(tag, Bytes(in.begin() + static_cast<long>(at) + 4,
                        in.begin() + static_cast<long>(at + 4 + length)));
    at += 4 + length + (length & 1);
  }
  return out.end_items().bytes();
}

// The names the compiler resolves while it runs.
Bytes compiling_names;

const VarWorldSource kKitSource = {
    [](int16_t world, int16_t offset, int32_t* size) -> const uint8_t* {
      if (world != 1 || offset != VAR_REC_NAMES || compiling_names.empty()) return nullptr;
      *size = static_cast<int32_t>(compiling_names.size());
      return compiling_names.data();
    },
    [] { return int16_t{1}; },
    [](int16_t, uint16_t, char*, int32_t) -> int16_t { return 0; },
    [](int16_t, char*) -> int16_t { return 0; },
};

// The compiler's message for an error, with its number.
std::string compile_message(int16_t error, const std::string& source, int32_t offset,
                            int32_t length) {
  std::string message = "compile error " + std::to_string(error);
  MemBlockRef text = ev_error_text(error, source.c_str(), offset, length);
  if (text && *reinterpret_cast<const char*>(text))
    message += ": " + std::string(reinterpret_cast<const char*>(text));
  mem_free(text);
  return message;
}

}  // namespace

Bytes block_to_big_endian(const Bytes& block) {
  if (block.size() < kBlockHeader) return {};
  const size_t size = le16(block, 0), code = 4u * le16(block, 2), tokens = le16(block, 4);
  const size_t code_end = tokens ? tokens : size;
  if (size != block.size() || code < kBlockHeader || code > code_end || code_end > size ||
      (code_end - code) % 4)
    return {};
  Bytes out = block;
  auto reverse = [&](size_t at, size_t n) {
    if (at + n > size) return false;
    std::reverse(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
    return true;
  };
  // Each constant once, however many instructions name it.
  std::set<size_t> converted;
  for (size_t at = code; at < code_end; at += 4) {
    const std::vector<size_t> fields = constant_fields(le16(block, at));
    size_t constant = le16(block, at + 2);
    if (!fields.empty() && converted.insert(constant).second) {
      if (constant < kBlockHeader || constant >= code) return {};
      for (size_t width : fields) {
        if (!reverse(constant, width)) return {};
        constant += width;
      }
    }
    reverse(at, 2);
    reverse(at + 2, 2);
  }
  for (size_t at = tokens; tokens && at < size;) {
    const uint8_t token = block[at++];
    if (token == kTokenEnd) break;
    size_t data = 0;
    if (std::find(std::begin(kTextTokens), std::end(kTextTokens), token) != std::end(kTextTokens)) {
      auto end = std::find(block.begin() + static_cast<long>(at), block.end(), token);
      if (end == block.end()) return {};
      data = static_cast<size_t>(end - block.begin()) - at;
    } else if (token == kTokenName) {
      data = 6;
      for (size_t k = 0; k < 3; ++k) reverse(at + 2 * k, 2);
    } else if (token == kTokenCall) {
      data = 2;
      reverse(at, 2);
    } else if (token == kTokenFourBytes) {
      data = 4;
    } else {
      continue;
    }
    at += data;
    if (at >= size || block[at] != token) return {};
    ++at;
  }
  for (size_t at = 0; at < kBlockHeader; at += 2) reverse(at, 2);
  return out;
}

bool compile_expressions(Piece& piece, DescriptionError* error) {
  pgn_player_resources_register();
  strl_init(0, 7);
  symdict_init();
  compiling_names = names_record(piece);
  var_set_world_source(&kKitSource);
  bool ok = true;
  for (Icon& icon : piece.icons) {
    const NodeId context = nd_make_id(1, icon.number);
    for (const Expression& e : icon.expressions) {
      CompiledBlock* block = nullptr;
      int32_t token = 0, offset = 0, length = 0;
      const uint8_t was = evparse_set_calc_mode(e.statements ? 1 : 0);
      const int16_t rc = ev_compile(context, e.source.c_str(), &block, &token, e.statements ? 1 : 0,
                                    '.', ',', 0, &offset, &length);
      evparse_set_calc_mode(was);
      if (rc || !block) {
        if (error)
          *error = {e.line, "node " + std::to_string(icon.number) + ", item " +
                                std::to_string(e.tag) + ": " +
                                compile_message(rc, e.source, offset, length)};
        ok = false;
        break;
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(block);
      Bytes data(bytes, bytes + block->size);
      mem_free(reinterpret_cast<MemBlockRef>(block));
      if (piece.order == Order::big) data = block_to_big_endian(data);
      if (data.empty()) {
        if (error)
          *error = {e.line, "node " + std::to_string(icon.number) + ", item " +
                                std::to_string(e.tag) + ": the compiled block is not whole"};
        ok = false;
        break;
      }
      icon.props.push_back({e.tag, data});
    }
    if (!ok) break;
    icon.expressions.clear();
  }
  var_set_world_source(nullptr);
  compiling_names.clear();
  return ok;
}

}  // namespace pk
