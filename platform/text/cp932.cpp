/*
 * Converts between CP932 and UTF-8 through iconv and walks CP932 bytes one character at a time.
 * The conversions share one loop: iconv advances the input pointer and count, a 256-byte buffer
 * takes the output, and E2BIG means another round. They differ in what another error does: a
 * replacement mark, or failure. The prefix and search functions need only the lead-byte test.
 */
#include "cp932.h"

#include <iconv.h>

#include <cerrno>

namespace {

// iconv descriptors carry shift state and are not thread-safe; each conversion opens its own.
class Iconv final {
 public:
  Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (Ok()) iconv_close(m_cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::string Cp932ToUtf8(std::string_view cp932) {
  std::string out;
  Iconv cv("UTF-8", "CP932");
  if (!cv.Ok()) {
    // Without a converter, ASCII bytes survive and each other byte becomes a mark of its own, so
    // 0x83 0x41 gives a mark followed by "A".
    for (unsigned char c : cp932) out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(kReplacement);
    return out;
  }
  // A double-byte character commonly grows from 2 to 3 bytes, so 20 bytes reserve 34. This is only
  // a hint: half-width katakana grow from 1 to 3.
  out.reserve(cp932.size() * 3 / 2 + 4);
  char* in = const_cast<char*>(cp932.data());
  size_t in_left = cp932.size();
  char buffer[256];
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t r = iconv(cv.Get(), &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // An undecodable or truncated character: one replacement mark for the character's bytes.
    size_t skip = (IsCp932LeadByte(static_cast<unsigned char>(*in)) && in_left >= 2) ? 2 : 1;
    out += kReplacement;
    in += skip;
    in_left -= skip;
    // Resets the conversion state so that the next character starts fresh after the error.
    iconv(cv.Get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

bool Utf8ToCp932(std::string_view utf8, std::string& out) {
  out.clear();
  Iconv cv("CP932", "UTF-8");
  if (!cv.Ok()) return false;
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char buffer[256];
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t r = iconv(cv.Get(), &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // Output of earlier rounds is dropped, so a caller cannot take a partial text for a whole one.
    out.clear();
    return false;
  }
  return true;
}

bool IsValidCp932(std::string_view cp932) {
  Iconv cv("UTF-8", "CP932");
  if (!cv.Ok()) return false;
  char* in = const_cast<char*>(cp932.data());
  size_t in_left = cp932.size();
  char buffer[256];
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    if (iconv(cv.Get(), &in, &in_left, &dst, &dst_left) != static_cast<size_t>(-1)) return true;
    if (errno != E2BIG) return false;
  }
  return true;
}

std::size_t Cp932PrefixLength(std::string_view cp932, std::size_t max_bytes) {
  std::size_t i = 0;
  while (i < cp932.size()) {
    std::size_t width = IsCp932LeadByte(static_cast<unsigned char>(cp932[i])) ? 2 : 1;
    // With 0x41 0x83 0x41 and a limit of 2, i stops at 1 because 1 + 2 exceeds the limit. A lone
    // lead byte at the end is left out too.
    if (i + width > max_bytes || i + width > cp932.size()) break;
    i += width;
  }
  return i;
}

std::size_t Cp932Find(std::string_view haystack, std::string_view needle) {
  std::size_t i = 0;
  while (i + needle.size() <= haystack.size()) {
    if (haystack.compare(i, needle.size(), needle) == 0) return i;
    i += IsCp932LeadByte(static_cast<unsigned char>(haystack[i])) ? 2 : 1;
  }
  return std::string_view::npos;
}
