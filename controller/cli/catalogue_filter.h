#pragma once
// Which recordings a batch receive takes: the search conditions of the multi-file receive. A
// date range (recording date from <= date < to), a channel or input (the title's first four
// bytes: "%02dch" for TV, "C%02d-" for CATV, "in-S" for the S-video input, "in-V" for the video
// input), and a piece of the title (matched on CP932 character boundaries). All given
// conditions must hold, or with `any` one of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_entry.h"

struct CatalogueConditions {
  bool m_all = false;                  // every recording; the other conditions are then ignored
  std::optional<RecorderTime> m_from;  // inclusive
  std::optional<RecorderTime> m_to;    // exclusive
  std::optional<std::string> m_channelPrefix;  // four CP932 bytes
  std::optional<std::string> m_titleText;      // CP932
  bool m_any = false;
};

// Channel kinds in the order of the search's kind list and of a reservation's channel type:
// 0 "tv:N" (1..62), 1 "catv:N" (13..63), 2 "s-video", 3 "video" (no number).
// False with `error` set for an unknown kind or a number out of the kind's range.
bool ParseChannelKind(std::string_view text, int& kind, int& number, std::string& error);
// The text ParseChannelKind reads; "kind-N" for a kind out of range.
std::string ChannelKindText(int kind, int number);
// The four bytes that begin the titles of recordings of that channel.
std::string ChannelPrefix(int kind, int number);

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM[:SS]" (also with "T"), local time, years 1970..2099. A date
// alone stands for the start of that day, or with `end_of_day` for the start of the next day,
// so that --until DATE includes the whole day. False with `error` set.
bool ParseRecordingDate(std::string_view text, bool end_of_day, RecorderTime& time,
                        std::string& error);

// Indexes of the catalogue entries that meet the conditions, in catalogue order.
std::vector<std::size_t> SelectRecordings(const std::vector<CatalogueEntry>& catalogue,
                                          const CatalogueConditions& conditions);
