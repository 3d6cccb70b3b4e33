// The list line of an entry and the fixed texts of the reservation records.

#include "reserve_display.h"

#include <gtest/gtest.h>

#include "cp932.h"
#include "reserve_conflict.h"
#include "reserve_tables.h"
#include "reserve_test_support.h"
#include "reserve_validation.h"

namespace {

TEST(ReserveDisplay, FullWidthDigits) {
  const struct {
    long long number;
    const char* text;
  } cases[] = {
      {0, "０"},    {7, "７"},    {12, "１２"},
      {63, "６３"}, {-5, "－５"}, {1234567890, "１２３４５６７８９０"},
  };
  for (const auto& c : cases) EXPECT_EQ(FullWidthDigits(c.number), c.text) << c.number;
}

TEST(ReserveDisplay, ColumnTexts) {
  const struct {
    std::int32_t type, number;
    const char* text;
  } channels[] = {
      {kChannelTv, 1, "　　１"},     {kChannelTv, 9, "　　９"},        {kChannelTv, 10, "　１０"},
      {kChannelTv, 62, "　６２"},    {kChannelCatv, 13, "Ｃ１３"},     {kChannelCatv, 63, "Ｃ６３"},
      {kChannelSVideo, 0, "Ｓ端子"}, {kChannelComposite, 0, "ビデオ"}, {7, 3, "　　　"},
  };
  for (const auto& c : channels) {
    ReserveEntry e;
    e.channel_type = c.type;
    e.channel_number = c.number;
    EXPECT_EQ(ChannelText(e), c.text) << c.type << "/" << c.number;
  }
  const struct {
    std::int32_t quality;
    const char* text;
  } qualities[] = {
      {0, "長時間　"},  {1, "標　準　"},  {2, "高画質　"},  {3, "カスタム"},
      {10, "　　　　"}, {12, "　　　　"}, {-1, "　　　　"},
  };
  for (const auto& q : qualities) EXPECT_EQ(QualityText(q.quality), q.text) << q.quality;
  const struct {
    std::uint8_t weekly;
    const char* text;
  } weeks[] = {
      {0, "－－－－－－－"},
      {0x7F, "日月火水木金土"},
      {kWeeklyMonday | kWeeklyWednesday, "－月－水－－－"},
      {kWeeklySunday | kWeeklySaturday, "日－－－－－土"},
  };
  for (const auto& w : weeks) EXPECT_EQ(WeeklyText(w.weekly), w.text) << int(w.weekly);
}

TEST(ReserveDisplay, FormatsOneLine) {
  ReserveEntry e = OneTime(At(2026, 12, 20, 23, 30), At(2026, 12, 21, 0, 30));
  e.channel_number = 4;
  e.quality = 2;
  EXPECT_EQ(FormatReserveLine(1, e),
            "  1   26/12/20   23:30    00:30   　　４   高画質　   －－－－－－－");
  e = WithChannel(e, kChannelCatv, 40);
  e.weekly = kWeeklyFriday;
  e.quality = 12;
  e.start = At(2027, 1, 8, 7, 5);
  EXPECT_EQ(FormatReserveLine(12, e),
            " 12   27/01/08   07:05    00:30   Ｃ４０   　　　　   －－－－－金－");
}

// Every fixed text must be representable in the recorder's code page.
TEST(ReserveDisplay, FixedTextsAreCp932) {
  std::vector<std::string> texts;
  for (const QualityPreset& p : kQualityPresets) texts.emplace_back(p.name);
  for (const auto& n : kAudioRateNames) texts.emplace_back(n);
  for (const auto& n : kResolutionNames) texts.emplace_back(n);
  for (const int g : {1, 3, 11}) {
    for (const auto& n : QualityChoices(g)) texts.emplace_back(n);
  }
  for (const int q : {0, 1, 2, 3, 10}) texts.push_back(QualityText(q));
  for (const int t : {0, 1, 2, 3, 9}) {
    ReserveEntry e;
    e.channel_type = t;
    e.channel_number = 42;
    texts.push_back(ChannelText(e));
  }
  texts.push_back(WeeklyText(0x7F));
  texts.push_back(WeeklyText(0));
  texts.push_back(FullWidthDigits(-1234567890));
  texts.push_back(ValidationMessage(0xFFFFFFFF));
  texts.push_back(ValidationMessage(0));
  texts.emplace_back(kValidationTitle);
  for (const int code : {-1, -2, -3, -4}) {
    texts.emplace_back(ResponseToConflict(code).text);
    texts.emplace_back(ResponseToConflict(code).title);
  }
  for (const std::string& t : texts) {
    std::string cp932;
    EXPECT_TRUE(Utf8ToCp932(t, cp932)) << t;
    EXPECT_EQ(Cp932ToUtf8(cp932), t);
  }
  EXPECT_EQ(QualityChoices(3).size(), 3u);
  EXPECT_EQ(QualityChoices(11).size(), 4u);
  EXPECT_EQ(QualityChoices(2).size(), 6u);
  EXPECT_TRUE(QualityChoices(5).empty());
}

}  // namespace
