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
  size_t at = text.find(key);
  if (at == std::string_view::npos) return -1;
  std::string rest(text.substr(at + key.size(), 24));
  char* end = nullptr;
  long v = std::strtol(rest.c_str(), &end, 10);
  return end == rest.c_str() ? -1 : v;
}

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
  if (xref < 0 || static_cast<size_t>(xref) >= pdf.size() ||
      pdf.substr(static_cast<size_t>(xref), 7) != "xref\n0 ")
    return fail(error, "startxref does not point at the table");
  long count = number_after(pdf.substr(static_cast<size_t>(xref)), "xref\n0 ");
  size_t entries = pdf.find('\n', static_cast<size_t>(xref) + 7) + 1;
  if (count < 2 || pdf.substr(entries, 20) != "0000000000 65535 f \n")
    return fail(error, "bad first cross-reference entry");
  std::map<long, std::string_view> objects;
  for (long i = 1; i < count; ++i) {
    std::string_view e = pdf.substr(entries + static_cast<size_t>(i) * 20, 20);
    if (e.size() != 20 || e.substr(10) != " 00000 n \n") return fail(error, "bad entry");
    size_t off = std::strtoul(std::string(e.substr(0, 10)).c_str(), nullptr, 10);
    std::string head = std::to_string(i) + " 0 obj\n";
    if (pdf.substr(off, head.size()) != head)
      return fail(error, "entry " + std::to_string(i) + " misses its object");
    size_t end = pdf.find("\nendobj\n", off);
    if (end == std::string_view::npos) return fail(error, "object without endobj");
    objects[i] = pdf.substr(off + head.size(), end - off - head.size());
  }
  std::string_view trailer = pdf.substr(entries + static_cast<size_t>(count) * 20);
  if (trailer.substr(0, 8) != "trailer\n" || number_after(trailer, "/Size ") != count ||
      trailer.find("/Root 1 0 R") == std::string_view::npos)
    return fail(error, "bad trailer");
  if (objects[1] != "<< /Type /Catalog /Pages 2 0 R >>") return fail(error, "bad catalogue");
  std::string_view tree = objects[2];
  size_t kids = tree.find("/Kids [");
  if (tree.substr(0, 16) != "<< /Type /Pages " || kids == std::string_view::npos)
    return fail(error, "bad page tree");
  std::string_view list = tree.substr(kids + 7, tree.find(']') - kids - 7);
  long n = number_after(tree, "/Count ");
  for (size_t at = 0; at < list.size();) {
    long obj = std::strtol(std::string(list.substr(at)).c_str(), nullptr, 10);
    std::string_view page = objects[obj];
    if (page.substr(0, 34) != "<< /Type /Page /Parent 2 0 R /Medi")
      return fail(error, "bad page object");
    PdfPage p;
    size_t mb = page.find("/MediaBox [");
    p.media_box = std::string(page.substr(mb + 11, page.find(']', mb) - mb - 11));
    std::string_view content = objects[number_after(page, "/Contents ")];
    if (content.find("/Im1 Do") == std::string_view::npos) return fail(error, "no image drawn");
    std::string_view image = objects[number_after(page, "/Im1 ")];
    if (image.find("/Subtype /Image") == std::string_view::npos ||
        image.find("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode") ==
            std::string_view::npos)
      return fail(error, "bad image");
    p.width = static_cast<int>(number_after(image, "/Width "));
    p.height = static_cast<int>(number_after(image, "/Height "));
    long length = number_after(image, "/Length ");
    size_t data = image.find(">>\nstream\n") + 10;
    if (length < 0 || image.substr(data + static_cast<size_t>(length)) != "\nendstream")
      return fail(error, "the image's length is wrong");
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    uLongf size = p.rgb.size();
    if (uncompress(p.rgb.data(), &size, reinterpret_cast<const Bytef*>(image.data() + data),
                   static_cast<uLong>(length)) != Z_OK ||
        size != p.rgb.size())
      return fail(error, "the image does not inflate to its size");
    pages->push_back(std::move(p));
    at = list.find(" 0 R", at);
    at = at == std::string_view::npos ? list.size() : at + 5;
  }
  if (n != static_cast<long>(pages->size())) return fail(error, "/Count differs from the pages");
  return true;
}

bool pdf_file_pages(const std::string& path, std::vector<PdfPage>* pages, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error, "cannot read " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  return pdf_pages(bytes, pages, error);
}

}  // namespace pgn_test
