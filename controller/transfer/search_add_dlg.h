#pragma once
// The search-and-add dialog (resource 220, "検索して追加"): recordings picked by conditions
// instead of one by one: the recording date within a range of days, a channel or input, a piece
// of the title, all of them or any of them. The multi-file windows run it modally, then run
// RunSearch on its values against the document's catalogue and add what it found in their own
// way; SearchTitlesToAdd does the part both windows share.

#include <QDate>
#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CTaviCtrlDoc;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

// The kinds of list 1224, in its order; each names the prefix the recorder gives the names of
// its own recordings (terrestrial channel, cable channel, S-video input, composite video input).
enum class ChannelKind : int { kTv = 0, kCatv = 1, kSVideo = 2, kVideo = 3 };

// What the dialog's controls hold.
struct SearchValues {
  bool m_byDate = false;
  QDate m_startDate;
  bool m_startUnset = false;
  QDate m_endDate;
  bool m_endUnset = false;
  bool m_byChannel = false;
  int m_channelKind = 0;    // a ChannelKind
  QString m_channelNumber;  // as typed or chosen
  bool m_byName = false;
  QString m_nameText;        // as typed
  bool m_matchAny = false;   // false: every condition must hold (AND), true: any one (OR)
  bool m_showFirst = false;  // the found titles are shown for confirmation before they are added
};

// (from, to) in recorder time: 00:00:00 of `first` and 00:00:00 of the day after `last`.
std::pair<std::uint32_t, std::uint32_t> DayRangeToRecorderTimes(const QDate& first,
                                                                const QDate& last);

// The channel number's text read as a decimal number, as atoi reads it; unreadable text is 0.
int ChannelNumberOf(const QString& text);

// The lowest and highest number of a kind; false for the inputs, which have no number.
bool ChannelNumberRange(int kind, int& low, int& high);

// The names of the conditions that are wrong, in order ("「録画日時による検索」",
// "「チャンネル番号」", "「検索文字列」"), one after the other; empty when the search may run.
QString SearchInputErrors(const SearchValues& values);

// The titles (CP932) the conditions find in the document's catalogue: date, channel, then name,
// each later condition combined with what the earlier ones found (all of them: the new list's
// titles that are also in the earlier result, in the new list's order; any of them: the new list
// followed by the earlier titles it lacks). A lookup that fails contributes an empty list.
std::vector<std::string> RunSearch(const SearchValues& values, const CTaviCtrlDoc& doc);

class CSearchAddDlg final : public QDialog {
  Q_OBJECT

 public:
  // Both dates are today until the caller sets the range.
  explicit CSearchAddDlg(QWidget* parent = nullptr);

  // The start and end dates; the date pickers are held within them when the dialog opens.
  void SetDateRange(const QDate& start, const QDate& end);
  // Opens: the number list filled for the kind, the enabling rules, the pickers limited.
  int exec() override;

  SearchValues Values() const;

  // Empties list 1225 and, for a kind with numbers, fills it with them ("%2d", ascending) and
  // selects the first; for the inputs it stays empty and is disabled.
  void FillChannelNumbers(int kind);
  // The enabling rules of every condition, from the controls' present state.
  void ApplyRules();

  QCheckBox* ByDate() const { return m_byDate; }
  QDateEdit* StartDate() const { return m_startDate; }
  QCheckBox* StartUnset() const { return m_startUnset; }
  QDateEdit* EndDate() const { return m_endDate; }
  QCheckBox* EndUnset() const { return m_endUnset; }
  QLabel* StartLabel() const { return m_startLabel; }
  QLabel* EndLabel() const { return m_endLabel; }
  QCheckBox* ByChannel() const { return m_byChannel; }
  QComboBox* ChannelKindList() const { return m_kind; }
  QComboBox* ChannelNumberList() const { return m_number; }
  QLabel* ChannelLabel() const { return m_chLabel; }
  QCheckBox* ByName() const { return m_byName; }
  QLineEdit* NameEdit() const { return m_name; }
  QLabel* NameLabel() const { return m_containsLabel; }
  QRadioButton* MatchAll() const { return m_matchAll; }
  QRadioButton* MatchAny() const { return m_matchAny; }
  QCheckBox* ShowFirst() const { return m_showFirst; }

  // At most 31 characters may be typed as the title's piece.
  static constexpr int kMaxNameCharacters = 31;

 public slots:
  // Refuses wrong conditions with one message naming all of them and stays open.
  void accept() override;

 private:
  void OnKindChanged(int kind);

  QDate m_startValue;
  QDate m_endValue;
  QCheckBox* m_byDate = nullptr;         // 1207
  QLabel* m_startLabel = nullptr;        // "検索開始日付"
  QDateEdit* m_startDate = nullptr;      // 1226
  QCheckBox* m_startUnset = nullptr;     // 1217
  QLabel* m_endLabel = nullptr;          // "検索終了日付"
  QDateEdit* m_endDate = nullptr;        // 1227
  QCheckBox* m_endUnset = nullptr;       // 1222
  QCheckBox* m_byChannel = nullptr;      // 1208
  QComboBox* m_kind = nullptr;           // 1224
  QComboBox* m_number = nullptr;         // 1225
  QLabel* m_chLabel = nullptr;           // "Ch"
  QCheckBox* m_byName = nullptr;         // 1209
  QLineEdit* m_name = nullptr;           // 1212
  QLabel* m_containsLabel = nullptr;     // "を含む"
  QRadioButton* m_matchAll = nullptr;    // 1210
  QRadioButton* m_matchAny = nullptr;    // 1211
  QButtonGroup* m_matchGroup = nullptr;  // "検索方法"
  QCheckBox* m_showFirst = nullptr;      // 1228
};

// What both multi-file windows do on their "検索して追加": the dialog with the dates `start` to
// `end`, the search, "追加するファイルはありません" for an empty result and, when the dialog asked
// for it, the found titles shown for confirmation. The titles (CP932) to add, in the search's
// order; empty when the dialog was cancelled, nothing was found or the user declined.
std::vector<std::string> SearchTitlesToAdd(QWidget* parent, const CTaviCtrlDoc& doc,
                                           const QDate& start, const QDate& end);
