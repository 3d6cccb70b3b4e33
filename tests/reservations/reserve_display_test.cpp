// The list line of an entry and the fixed texts of the reservation records.

#include "reserve_display.h"

#include <gtest/gtest.h>

#include "cp932.h"
#include "reserve_conflict.h"
#include "reserve_tables.h"
#include "reserve_test_support.h"
#include "reserve_validation.h"

namespace {

// Digits are converted one by one without padding, and a minus sign becomes its full-width form.
TEST(ReserveDisplay, FullWidthDigits) {
  const struct {
    long long m_number;
    const char* m_text;
  } cases[] = {
      {0, "０"},    {7, "７"},    {12, "１２"},
      {63, "６３"}, {-5, "－５"}, {1234567890, "１２３４５６７８９０"},
  };
  for (const auto& c : cases) EXPECT_EQ(FullWidthDigits(c.m_number), c.m_text) << c.m_number;
}

// Each column keeps a fixed width so that list lines align. Channels take three full-width cells
// and qualities four, and a value without a text, such as channel type 7 or quality 12, gives
// blanks instead of an empty string.
TEST(ReserveDisplay, ColumnTexts) {
  const struct {
    std::int32_t m_type, m_number;
    const char* m_text;
  } channels[] = {
      {kChannelTv, 1, "　　１"},     {kChannelTv, 9, "　　９"},        {kChannelTv, 10, "　１０"},
      {kChannelTv, 62, "　６２"},    {kChannelCatv, 13, "Ｃ１３"},     {kChannelCatv, 63, "Ｃ６３"},
      {kChannelSVideo, 0, "Ｓ端子"}, {kChannelComposite, 0, "ビデオ"}, {7, 3, "　　　"},
  };
  for (const auto& c : channels) {
    ReserveEntry e;
    e.m_channelType = c.m_type;
    e.m_channelNumber = c.m_number;
    EXPECT_EQ(ChannelText(e), c.m_text) << c.m_type << "/" << c.m_number;
  }
  const struct {
    std::int32_t m_quality;
    const char* m_text;
  } qualities[] = {
      {0, "長時間　"},  {1, "標　準　"},  {2, "高画質　"},  {3, "カスタム"},
      {10, "　　　　"}, {12, "　　　　"}, {-1, "　　　　"},
  };
  for (const auto& q : qualities) EXPECT_EQ(QualityText(q.m_quality), q.m_text) << q.m_quality;
  // The days run from Sunday to Saturday, and a day that is not set keeps its place as a dash.
  const struct {
    std::uint8_t m_weekly;
    const char* m_text;
  } weeks[] = {
      {0, "－－－－－－－"},
      {0x7F, "日月火水木金土"},
      {kWeeklyMonday | kWeeklyWednesday, "－月－水－－－"},
      {kWeeklySunday | kWeeklySaturday, "日－－－－－土"},
  };
  for (const auto& w : weeks) EXPECT_EQ(WeeklyText(w.m_weekly), w.m_text) << int(w.m_weekly);
}

TEST(ReserveDisplay, FormatsOneLine) {
  // The end falls on the next day, but the line shows only its time, 00:30.
  ReserveEntry e = OneTime(At(2026, 12, 20, 23, 30), At(2026, 12, 21, 0, 30));
  e.m_channelNumber = 4;
  e.m_quality = 2;
  EXPECT_EQ(FormatReserveLine(1, e),
            "  1   26/12/20   23:30    00:30   　　４   高画質　   －－－－－－－");
  e = WithChannel(e, kChannelCatv, 40);
  e.m_weekly = kWeeklyFriday;
  e.m_quality = 12;
  // Only the start moves, so the end now lies before it. The line is formatted all the same, since
  // checking times is not its job.
  e.m_start = At(2027, 1, 8, 7, 5);
  EXPECT_EQ(FormatReserveLine(12, e),
            " 12   27/01/08   07:05    00:30   Ｃ４０   　　　　   －－－－－金－");
}

// Every fixed text must be representable in the recorder's code page.
TEST(ReserveDisplay, FixedTextsAreCp932) {
  std::vector<std::string> texts;
  for (const QualityPreset& p : kQualityPresets) texts.emplace_back(p.m_name);
  for (const auto& n : kAudioRateNames) texts.emplace_back(n);
  for (const auto& n : kResolutionNames) texts.emplace_back(n);
  for (const int g : {1, 3, 11}) {
    for (const auto& n : QualityChoices(g)) texts.emplace_back(n);
  }
  for (const int q : {0, 1, 2, 3, 10}) texts.push_back(QualityText(q));
  // Type 9 is no known channel type and adds the blank text to the check.
  for (const int t : {0, 1, 2, 3, 9}) {
    ReserveEntry e;
    e.m_channelType = t;
    e.m_channelNumber = 42;
    texts.push_back(ChannelText(e));
  }
  texts.push_back(WeeklyText(0x7F));
  texts.push_back(WeeklyText(0));
  texts.push_back(FullWidthDigits(-1234567890));
  // All flag bits set and no flag bit set are the two extremes of the mask.
  texts.push_back(ValidationMessage(0xFFFFFFFF));
  texts.push_back(ValidationMessage(0));
  texts.emplace_back(kValidationTitle);
  for (const int code : {-1, -2, -3, -4}) {
    texts.emplace_back(ResponseToConflict(code).m_text);
    texts.emplace_back(ResponseToConflict(code).m_title);
  }
  for (const std::string& t : texts) {
    std::string cp932;
    EXPECT_TRUE(Utf8ToCp932(t, cp932)) << t;
    // Converting back catches a character that was replaced by a similar one although the
    // conversion reported success.
    EXPECT_EQ(Cp932ToUtf8(cp932), t);
  }
  // The number of choices depends on the generation, and an unknown generation such as 5 offers
  // none.
  EXPECT_EQ(QualityChoices(3).size(), 3u);
  EXPECT_EQ(QualityChoices(11).size(), 4u);
  EXPECT_EQ(QualityChoices(2).size(), 6u);
  EXPECT_TRUE(QualityChoices(5).empty());
}

}  // namespace
