#include "title_file_name.h"

#include <cstdint>

#include "cp932.h"

namespace {

// One code point of valid UTF-8 (Cp932ToUtf8 writes nothing else) and its length in bytes.
char32_t DecodeAt(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80 || at + 1 >= text.size()) {
    length = 1;
    return lead;
  }
  if (lead < 0xE0) {
    length = 2;
    return static_cast<char32_t>((lead & 0x1F) << 6 | (byte(1) & 0x3F));
  }
  if (lead < 0xF0 && at + 2 < text.size()) {
    length = 3;
    return static_cast<char32_t>((lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F));
  }
  length = at + 3 < text.size() ? 4 : 1;
  if (length == 1) return lead;
  return static_cast<char32_t>((lead & 0x07) << 18 | (byte(1) & 0x3F) << 12 |
                               (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F));
}

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Blanks of the Unicode space separators and the line and paragraph separators (the control
// characters among the white space have been replaced before the ends are trimmed).
bool IsBlank(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string TitleToFileName(std::string_view title_cp932) {
  const std::string utf8 = Cp932ToUtf8(title_cp932);
  std::string name;
  name.reserve(utf8.size());
  // Byte ranges of the name that are not blanks, to trim both ends afterwards.
  std::size_t first_kept = std::string::npos;
  std::size_t end_kept = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 1;
    const char32_t c = DecodeAt(utf8, at, length);
    const bool replace = c == U'/' || c == U'\\' || IsControl(c);
    if (!IsBlank(c)) {
      if (first_kept == std::string::npos) first_kept = name.size();
      end_kept = name.size() + (replace ? 1 : length);
    }
    if (replace) {
      name += '_';
    } else {
      name.append(utf8, at, length);
    }
    at += length;
  }
  name = first_kept == std::string::npos ? std::string()
                                         : name.substr(first_kept, end_kept - first_kept);
  if (name.empty() || name == "." || name == "..") return "recording";
  return name;
}
