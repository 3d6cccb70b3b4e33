#pragma once
// A reservation as a JSON object, the form `tavictl reservations export` writes and `import`
// reads:
//   {"start": "2025-03-01 21:00", "end": "2025-03-01 22:00", "weekly": ["mon", "thu"],
//    "channel": "tv:4", "quality": 1, "peak_rate": 9, "rate_code": 5, "audio_kbps": 192,
//    "resolution": 0}
// "weekly" is empty for a one-time reservation; a weekly one may give its times alone
// ("21:00"), since its dates follow from the days. The rates, audio and resolution belong to
// recorders of generations 3 and 11 and may be left out for the quality presets (10..15) of
// generations 1 and 2. Exported objects add "quality_name" and "line" (the list's text form);
// import ignores them.

#include <nlohmann/json.hpp>
#include <string>

#include "reserve_types.h"

nlohmann::ordered_json ReservationToJson(const ReserveEntry& entry, int generation, int line);

// False with `error` set (naming the field) when the object is not a reservation.
bool ReservationFromJson(const nlohmann::ordered_json& json, ReserveEntry& entry,
                         std::string& error);
