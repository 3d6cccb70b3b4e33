#pragma once
// Big- and little-endian loads and stores of 16-, 32- and 64-bit unsigned words: the one place
// where the tree turns bytes of a cable, a file header or a network message into numbers and
// back. The pointer forms trust the caller to have checked the length (parsers check it once
// per record); the span forms check the bounds themselves and report a read or write outside
// the span as false, leaving the value or the bytes untouched.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

namespace byte_order_detail {

// Each word is written out byte by byte as one expression (no loop), the form compilers turn
// into a single load or store, byte-swapped where the host order differs.
template <typename T, std::size_t... I>
constexpr T LoadBig(const std::uint8_t* p, std::index_sequence<I...>) {
  return static_cast<T>(((static_cast<T>(p[I]) << (8 * (sizeof(T) - 1 - I))) | ...));
}

template <typename T, std::size_t... I>
constexpr T LoadLittle(const std::uint8_t* p, std::index_sequence<I...>) {
  return static_cast<T>(((static_cast<T>(p[I]) << (8 * I)) | ...));
}

template <typename T, std::size_t... I>
constexpr void StoreBig(std::uint8_t* p, T value, std::index_sequence<I...>) {
  ((p[I] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - I)))), ...);
}

template <typename T, std::size_t... I>
constexpr void StoreLittle(std::uint8_t* p, T value, std::index_sequence<I...>) {
  ((p[I] = static_cast<std::uint8_t>(value >> (8 * I))), ...);
}

template <typename T>
constexpr T LoadBig(const std::uint8_t* p) {
  return LoadBig<T>(p, std::make_index_sequence<sizeof(T)>());
}

template <typename T>
constexpr T LoadLittle(const std::uint8_t* p) {
  return LoadLittle<T>(p, std::make_index_sequence<sizeof(T)>());
}

template <typename T>
constexpr void StoreBig(std::uint8_t* p, T value) {
  StoreBig(p, value, std::make_index_sequence<sizeof(T)>());
}

template <typename T>
constexpr void StoreLittle(std::uint8_t* p, T value) {
  StoreLittle(p, value, std::make_index_sequence<sizeof(T)>());
}

constexpr bool Fits(std::size_t size, std::size_t offset, std::size_t width) {
  return offset <= size && width <= size - offset;
}

}  // namespace byte_order_detail

// --- Unchecked: `p` points at enough bytes ---

constexpr std::uint16_t LoadBe16(const std::uint8_t* p) {
  return byte_order_detail::LoadBig<std::uint16_t>(p);
}
constexpr std::uint32_t LoadBe32(const std::uint8_t* p) {
  return byte_order_detail::LoadBig<std::uint32_t>(p);
}
constexpr std::uint64_t LoadBe64(const std::uint8_t* p) {
  return byte_order_detail::LoadBig<std::uint64_t>(p);
}
constexpr std::uint16_t LoadLe16(const std::uint8_t* p) {
  return byte_order_detail::LoadLittle<std::uint16_t>(p);
}
constexpr std::uint32_t LoadLe32(const std::uint8_t* p) {
  return byte_order_detail::LoadLittle<std::uint32_t>(p);
}
constexpr std::uint64_t LoadLe64(const std::uint8_t* p) {
  return byte_order_detail::LoadLittle<std::uint64_t>(p);
}

constexpr void StoreBe16(std::uint8_t* p, std::uint16_t v) {
  byte_order_detail::StoreBig(p, v);
}
constexpr void StoreBe32(std::uint8_t* p, std::uint32_t v) {
  byte_order_detail::StoreBig(p, v);
}
constexpr void StoreBe64(std::uint8_t* p, std::uint64_t v) {
  byte_order_detail::StoreBig(p, v);
}
constexpr void StoreLe16(std::uint8_t* p, std::uint16_t v) {
  byte_order_detail::StoreLittle(p, v);
}
constexpr void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  byte_order_detail::StoreLittle(p, v);
}
constexpr void StoreLe64(std::uint8_t* p, std::uint64_t v) {
  byte_order_detail::StoreLittle(p, v);
}

// --- Checked: false when the word at `offset` does not lie wholly inside `bytes` ---

#define TAVI_BYTE_ORDER_SPAN_FORMS(Name, Type)                                                 \
  constexpr bool Load##Name(std::span<const std::uint8_t> bytes, std::size_t offset,           \
                            Type& value) {                                                     \
    if (!byte_order_detail::Fits(bytes.size(), offset, sizeof(Type))) return false;            \
    value = Load##Name(bytes.data() + offset);                                                 \
    return true;                                                                               \
  }                                                                                            \
  constexpr bool Store##Name(std::span<std::uint8_t> bytes, std::size_t offset, Type value) {  \
    if (!byte_order_detail::Fits(bytes.size(), offset, sizeof(Type))) return false;            \
    Store##Name(bytes.data() + offset, value);                                                 \
    return true;                                                                               \
  }

TAVI_BYTE_ORDER_SPAN_FORMS(Be16, std::uint16_t)
TAVI_BYTE_ORDER_SPAN_FORMS(Be32, std::uint32_t)
TAVI_BYTE_ORDER_SPAN_FORMS(Be64, std::uint64_t)
TAVI_BYTE_ORDER_SPAN_FORMS(Le16, std::uint16_t)
TAVI_BYTE_ORDER_SPAN_FORMS(Le32, std::uint32_t)
TAVI_BYTE_ORDER_SPAN_FORMS(Le64, std::uint64_t)

#undef TAVI_BYTE_ORDER_SPAN_FORMS
