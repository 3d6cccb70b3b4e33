#pragma once
// The read loop of the program-stream tools: the input is read in large blocks and handed on in
// 2,048-byte units; a trailing partial unit at the end of the input is dropped.
//
// The buffer (an IoBuffer) begins with kPsUnitSize bytes of room for the partial unit that a
// short read of a growing input leaves: it is carried just in front of the next read's place, so
// that every read lands on the buffer's aligned boundary. (The input is read in line, not ahead
// on a thread: the muxer's work per byte is small, and a second thread copying the data in made
// the whole slower, not faster, in the measurements of bench/media/bench-converters.)

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "convert_file.h"

inline constexpr std::size_t kPsUnitSize = 2048;

// Calls unit_fn(std::uint8_t* unit) for every complete unit until it returns false or the input
// ends; before_wait() runs whenever the input has to wait for more data. `capacity` is the whole
// buffer, the room in front included (more than kPsUnitSize). Returns 0 at the end of the input
// or when unit_fn stopped, -1 on a read error.
template <class UnitFn, class WaitFn>
int ForEachPsUnit(ConvertInput& input, std::uint8_t* buffer, std::size_t capacity, UnitFn&& unit_fn,
                  WaitFn&& before_wait) {
  using Wait = std::remove_reference_t<WaitFn>;
  input.SetWaitHook([](void* context) { (*static_cast<Wait*>(context))(); },
                    const_cast<void*>(static_cast<const void*>(&before_wait)));
  std::uint8_t* const read_at = buffer + kPsUnitSize;
  const std::size_t read_size = capacity - kPsUnitSize;
  int result = 0;
  std::size_t carried = 0;
  for (;;) {
    const std::int64_t got = input.Read(read_at, read_size);
    if (got < 0) {
      result = -1;
      break;
    }
    if (got == 0) break;
    std::uint8_t* const start = read_at - carried;
    const std::size_t available = carried + static_cast<std::size_t>(got);
    std::size_t pos = 0;
    bool stop = false;
    while (pos + kPsUnitSize <= available) {
      if (!unit_fn(start + pos)) {
        stop = true;
        break;
      }
      pos += kPsUnitSize;
    }
    if (stop) break;
    carried = available - pos;
    if (carried > 0) std::memmove(read_at - carried, start + pos, carried);
  }
  input.SetWaitHook(nullptr, nullptr);
  return result;
}
