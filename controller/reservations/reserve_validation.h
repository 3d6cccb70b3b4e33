#pragma once
// Field checks of one reservation entry and the text of the error box that reports them.

#include <cstdint>
#include <string>
#include <string_view>

#include "local_clock.h"
#include "reserve_types.h"

// Runs every check and accumulates ReserveFault bits; true when none is set. `faults`, when
// given, receives the set. "Now" comes from the clock, truncated to the minute.
bool ValidateReserve(const ReserveEntry& entry, const LocalClock& clock,
                     std::uint32_t* faults = nullptr);

// The error box for a failed validation: the text assembled from the fault bits (UTF-8), shown
// with the stop icon under kValidationTitle.
std::string ValidationMessage(std::uint32_t faults);
inline constexpr std::string_view kValidationTitle = "入力ｴﾗｰ";
