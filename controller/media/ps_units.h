#pragma once
// The read loop of the program-stream tools: the input is read in large blocks and handed on in
// 2,048-byte units; a trailing partial unit at the end of the input is dropped.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "convert_file.h"

inline constexpr std::size_t kPsUnitSize = 2048;

// Calls unit_fn(std::uint8_t* unit) for every complete unit until it returns false or the input
// ends; before_wait() runs whenever the input has to wait for more data. Returns 0 at the end of
// the input or when unit_fn stopped, -1 on a read error.
template <class UnitFn, class WaitFn>
int ForEachPsUnit(ConvertInput& input, std::uint8_t* buffer, std::size_t capacity, UnitFn&& unit_fn,
                  WaitFn&& before_wait) {
  using Wait = std::remove_reference_t<WaitFn>;
  input.SetWaitHook([](void* context) { (*static_cast<Wait*>(context))(); },
                    const_cast<void*>(static_cast<const void*>(&before_wait)));
  int result = 0;
  std::size_t carried = 0;
  for (;;) {
    const std::int64_t got = input.Read(buffer + carried, capacity - carried);
    if (got < 0) {
      result = -1;
      break;
    }
    if (got == 0) break;
    const std::size_t available = carried + static_cast<std::size_t>(got);
    std::size_t pos = 0;
    bool stop = false;
    while (pos + kPsUnitSize <= available) {
      if (!unit_fn(buffer + pos)) {
        stop = true;
        break;
      }
      pos += kPsUnitSize;
    }
    if (stop) break;
    carried = available - pos;
    if (carried > 0) std::memmove(buffer, buffer + pos, carried);
  }
  input.SetWaitHook(nullptr, nullptr);
  return result;
}
