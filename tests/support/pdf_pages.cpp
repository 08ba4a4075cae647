/*
 * Checks a PDF from its outside inwards and unpacks one RGB image for each page. The
 * cross-reference table leads to the numbered objects, whose dictionaries and streams are kept as
 * views into the input; the page tree then leads to each page, its content and its image.
 * Dictionaries are compared as plain text, so another spelling of the same PDF is refused. The
 * first failed check stops the reading with its reason, and pages found before it stay in the
 * caller's list.
 */
#include "tests/support/pdf_pages.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>

namespace pgn_test {
namespace {

// A whole number after `key` in text, -1 when absent.
long number_after(std::string_view text, std::string_view key) {
  // The first occurrence of the key counts. The short copy gives strtol the terminated string it
  // needs, as a view has no final zero.
  size_t at = text.find(key);
  if (at == std::string_view::npos) return -1;
  std::string rest(text.substr(at + key.size(), 24));
  char* end = nullptr;
  long v = std::strtol(rest.c_str(), &end, 10);
  // When strtol moves past nothing there were no digits, which gives the same -1 as a missing key.
  return end == rest.c_str() ? -1 : v;
}

// Returns false so that a check can store its reason and leave in one statement.
bool fail(std::string* error, std::string why) {
  *error = std::move(why);
  return false;
}

}  // namespace

win::host::Screen PdfPage::screen() const {
  win::host::Screen s;
  s.width = width;
  s.height = height;
  s.bits_per_pixel = 32;
  s.pixels.resize(static_cast<size_t>(width) * height * 4);
  // Turns R, G, B into the B, G, R order of a 32-bit screen and leaves the fourth byte 0. The
  // bounds cover both buffers, so an rgb shorter than the size promises leaves the remaining
  // pixels 0.
  for (size_t i = 0; i * 3 + 2 < rgb.size() && i * 4 + 3 < s.pixels.size(); ++i) {
    s.pixels[i * 4] = rgb[i * 3 + 2];
    s.pixels[i * 4 + 1] = rgb[i * 3 + 1];
    s.pixels[i * 4 + 2] = rgb[i * 3];
  }
  return s;
}

bool pdf_pages(const std::vector<uint8_t>& bytes, std::vector<PdfPage>* pages, std::string* error) {
  pages->clear();
  std::string_view pdf(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (pdf.substr(0, 9) != "%PDF-1.4\n") return fail(error, "no PDF header");
  if (pdf.size() < 6 || pdf.substr(pdf.size() - 6) != "%%EOF\n") return fail(error, "no %%EOF");
  size_t sx = pdf.rfind("startxref\n");
  if (sx == std::string_view::npos) return fail(error, "no startxref");
  long xref = number_after(pdf.substr(sx), "startxref\n");
  // The range is tested before substr, which throws when its start lies past the end.
  if (xref < 0 || static_cast<size_t>(xref) >= pdf.size() ||
      pdf.substr(static_cast<size_t>(xref), 7) != "xref\n0 ")
    return fail(error, "startxref does not point at the table");
  long count = number_after(pdf.substr(static_cast<size_t>(xref)), "xref\n0 ");
  size_t entries = pdf.find('\n', static_cast<size_t>(xref) + 7);
  // The count includes the free entry 0, so a table with any object has at least 2. Entries are 20
  // bytes each, and this check keeps the later steps through the table inside the file.
  if (count < 2 || entries == std::string_view::npos ||
      (pdf.size() - entries - 1) / 20 < static_cast<size_t>(count))
    return fail(error, "the cross-reference table is cut short");
  ++entries;
  if (pdf.substr(entries, 20) != "0000000000 65535 f \n")
    return fail(error, "bad first cross-reference entry");
  // Each object's dictionary, and its stream's bytes as its /Length gives
  // them (the bytes may hold any text, "endobj" too).
  struct Object {
    std::string_view dict, stream;
  };
  std::map<long, Object> objects;
  for (long i = 1; i < count; ++i) {
    std::string_view e = pdf.substr(entries + static_cast<size_t>(i) * 20, 20);
    if (e.substr(10) != " 00000 n \n") return fail(error, "bad entry");
    size_t off = std::strtoul(std::string(e.substr(0, 10)).c_str(), nullptr, 10);
    std::string head = std::to_string(i) + " 0 obj\n";
    // The offset must land exactly on the object's own heading, so an entry that is off by one
    // byte fails.
    if (off >= pdf.size() || pdf.substr(off, head.size()) != head)
      return fail(error, "entry " + std::to_string(i) + " misses its object");
    const size_t body = off + head.size();
    size_t end = pdf.find("\nendobj\n", body), stream = pdf.find(">>\nstream\n", body);
    Object& o = objects[i];
    // A stream marker before the first endobj belongs to this object; a later one belongs to
    // another.
    if (stream != std::string_view::npos && (end == std::string_view::npos || stream < end)) {
      o.dict = pdf.substr(body, stream + 2 - body);
      long length = number_after(o.dict, "/Length ");
      size_t data = stream + 10;
      // The marker is 10 characters long, so data is at most the file's size and the subtraction
      // cannot wrap; adding the length to data instead could.
      if (length < 0 || static_cast<size_t>(length) > pdf.size() - data)
        return fail(error, "object " + std::to_string(i) + "'s stream runs past the end");
      o.stream = pdf.substr(data, static_cast<size_t>(length));
      std::string_view rest = pdf.substr(data + static_cast<size_t>(length));
      // The line break before endstream is optional and not counted in the length.
      if (rest.substr(0, 18) != "\nendstream\nendobj\n" &&
          rest.substr(0, 17) != "endstream\nendobj\n")
        return fail(error, "object " + std::to_string(i) + "'s stream length is wrong");
    } else {
      if (end == std::string_view::npos) return fail(error, "object without endobj");
      o.dict = pdf.substr(body, end - body);
    }
  }
  std::string_view trailer = pdf.substr(entries + static_cast<size_t>(count) * 20);
  if (trailer.substr(0, 8) != "trailer\n" || number_after(trailer, "/Size ") != count ||
      trailer.find("/Root 1 0 R") == std::string_view::npos)
    return fail(error, "bad trailer");
  // The catalogue must be object 1 and the page tree object 2. Looking up a number that is not in
  // the map adds an empty object, whose dictionary then fails the text check.
  if (objects[1].dict != "<< /Type /Catalog /Pages 2 0 R >>") return fail(error, "bad catalogue");
  std::string_view tree = objects[2].dict;
  size_t kids = tree.find("/Kids [");
  if (tree.substr(0, 16) != "<< /Type /Pages " || kids == std::string_view::npos ||
      tree.find(']', kids) == std::string_view::npos)
    return fail(error, "bad page tree");
  std::string_view list = tree.substr(kids + 7, tree.find(']', kids) - kids - 7);
  long n = number_after(tree, "/Count ");
  for (size_t at = 0; at < list.size();) {
    long obj = std::strtol(std::string(list.substr(at)).c_str(), nullptr, 10);
    std::string_view page = objects[obj].dict;
    size_t mb = page.find("/MediaBox [");
    if (page.substr(0, 34) != "<< /Type /Page /Parent 2 0 R /Medi" ||
        mb == std::string_view::npos || page.find(']', mb) == std::string_view::npos)
      return fail(error, "bad page object");
    PdfPage p;
    p.media_box = std::string(page.substr(mb + 11, page.find(']', mb) - mb - 11));
    // A missing key looks up -1 and gets an empty object, which the next check refuses. A std::map
    // keeps its elements in place, so this reference outlives the insertion that the image's
    // lookup may make.
    const Object& content = objects[number_after(page, "/Contents ")];
    if (content.stream.find("/Im1 Do") == std::string_view::npos)
      return fail(error, "no image drawn");
    const Object& image = objects[number_after(page, "/Im1 ")];
    if (image.dict.find("/Subtype /Image") == std::string_view::npos ||
        image.dict.find("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode") ==
            std::string_view::npos)
      return fail(error, "bad image");
    long width = number_after(image.dict, "/Width "), height = number_after(image.dict, "/Height ");
    // The limits make the narrowing to int exact and cap the buffer below at 1.2 billion bytes
    // before anything is allocated.
    if (width < 1 || height < 1 || width > 20000 || height > 20000)
      return fail(error, "the image's size is out of range");
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    // uncompress takes the buffer's capacity in size and returns the bytes written there. Too much
    // data fails the call; too little shows only in the comparison, as a 2x2 image must give
    // exactly 12 bytes.
    uLongf size = p.rgb.size();
    if (uncompress(p.rgb.data(), &size, reinterpret_cast<const Bytef*>(image.stream.data()),
                   static_cast<uLong>(image.stream.size())) != Z_OK ||
        size != p.rgb.size())
      return fail(error, "the image does not inflate to its size");
    pages->push_back(std::move(p));
    // Steps over " 0 R" and one blank: in "3 0 R 6 0 R" the find stops at 1 and the next number
    // starts at 6. After the last reference at passes the end, which ends the loop.
    at = list.find(" 0 R", at);
    at = at == std::string_view::npos ? list.size() : at + 5;
  }
  if (n != static_cast<long>(pages->size())) return fail(error, "/Count differs from the pages");
  return true;
}

// When the file cannot be opened, the caller's list is left as it was; otherwise pdf_pages clears
// it first.
bool pdf_file_pages(const std::string& path, std::vector<PdfPage>* pages, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error, "cannot read " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  return pdf_pages(bytes, pages, error);
}

}  // namespace pgn_test
