#pragma once
// Titles travel and compare as CP932 bytes exactly as the recorder sends them. These functions
// convert at the edges only: for showing a title, for local file names and for text typed by the
// user. Byte limits are counted in CP932 bytes and never cut a double-byte character in half.

#include <cstddef>
#include <string>
#include <string_view>

// True for a CP932 lead byte (the first byte of a double-byte character).
bool IsCp932LeadByte(unsigned char byte);

// Decodes CP932 to UTF-8. Bytes that do not decode become U+FFFD, so every title still shows.
std::string Cp932ToUtf8(std::string_view cp932);

// Encodes UTF-8 as CP932. False, with `out` cleared, when the input is not valid UTF-8 or holds a
// character that CP932 cannot represent.
bool Utf8ToCp932(std::string_view utf8, std::string& out);

// True when the bytes decode as CP932 without a single replacement.
bool IsValidCp932(std::string_view cp932);

// Length of the longest prefix of `cp932` of at most `max_bytes` bytes that does not end inside
// a double-byte character.
std::size_t Cp932PrefixLength(std::string_view cp932, std::size_t max_bytes);

// Position of the first occurrence of `needle` in `haystack` that begins on a character boundary
// of `haystack`, or std::string_view::npos. Byte matches inside a double-byte character do not
// count: "A" (0x41) is not found in "ア" (0x83 0x41). An empty needle is found at 0.
std::size_t Cp932Find(std::string_view haystack, std::string_view needle);
