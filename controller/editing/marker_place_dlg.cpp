/*
 * This code shows the marker placement dialog and turns the user's choice into a start, an
 * interval and a count. The inputs pass through Prepare, which words the choices around the
 * editor's position and ends in ApplyEnablingRule, so that spans of no length cannot be picked. OK
 * runs OnOk, which gathers the controls into a PlacementRequest and hands it to
 * PlanMarkerPlacement. The results are stored only when that plan is accepted, so they mean
 * nothing after a cancel.
 */
#include "marker_place_dlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "display_format.h"
#include "message_box.h"

namespace {

QString Utf8(const char* text) {
  return QString::fromUtf8(text);
}

const char* const kIntervals[] = {"1", "2", "5", "10", "15", "30", "60", "300"};

}  // namespace

// Builds the controls once; the three labels and the main choice that name the position stay blank
// until Prepare fills them, because the position is not known yet.
CMarkerPlaceDlg::CMarkerPlaceDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CMarkerPlaceDlg"));
  setWindowTitle(Utf8("ﾏｰｶｰ位置設定"));
  const auto radio = [this](const char* name, QButtonGroup* group, int id) {
    auto* button = new QRadioButton(this);
    button->setObjectName(QString::fromLatin1(name));
    group->addButton(button, id);
    return button;
  };
  // Each set of radio buttons needs its own group. All five have the same parent, so without
  // groups Qt would let only one of the five be checked, and the sub-choice could not stand beside
  // the main choice.
  auto* main_choice = new QButtonGroup(this);
  m_whole = radio("whole", main_choice, 0);
  m_whole->setText(Utf8("ファイル全体にマーカー設定"));
  m_fromPosition = radio("fromPosition", main_choice, 1);
  auto* sub_choice = new QButtonGroup(this);
  m_toPosition = radio("toPosition", sub_choice, 0);
  m_toEnd = radio("toEnd", sub_choice, 1);
  m_secondsFrom = radio("secondsFrom", sub_choice, 2);
  m_seconds = new QSpinBox(this);
  m_seconds->setObjectName(QStringLiteral("seconds"));
  m_secondsLabel = new QLabel(Utf8("秒間"), this);

  m_intervalBox = new QComboBox(this);
  m_intervalBox->setObjectName(QStringLiteral("interval"));
  // The list only offers common values. Free text can be typed as well, so the text is not checked
  // until OK, when ParseIntervalText reads it.
  m_intervalBox->setEditable(true);
  for (const char* interval : kIntervals) m_intervalBox->addItem(QString::fromLatin1(interval));
  m_intervalBox->setEditText(QStringLiteral("1"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_whole);
  layout->addWidget(m_fromPosition);
  auto* subs = new QGridLayout;
  subs->setContentsMargins(24, 0, 0, 0);
  subs->addWidget(m_toPosition, 0, 0, 1, 3);
  subs->addWidget(m_toEnd, 1, 0, 1, 3);
  subs->addWidget(m_secondsFrom, 2, 0);
  subs->addWidget(m_seconds, 2, 1);
  subs->addWidget(m_secondsLabel, 2, 2);
  layout->addLayout(subs);
  auto* interval_row = new QHBoxLayout;
  interval_row->addWidget(m_intervalBox);
  interval_row->addWidget(new QLabel(Utf8("秒 間隔で設定"), this));
  interval_row->addStretch();
  layout->addLayout(interval_row);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  buttons->addButton(Utf8("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  // OK goes to OnOk and not straight to accept, so that a bad entry leaves the dialog open for
  // correction.
  connect(buttons, &QDialogButtonBox::accepted, this, &CMarkerPlaceDlg::OnOk);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The clicked signal comes from the user and not from setChecked, so the rule can check buttons
  // itself without being called again. Prepare has to call it by hand for the same reason.
  connect(m_whole, &QRadioButton::clicked, this, &CMarkerPlaceDlg::ApplyEnablingRule);
  connect(m_fromPosition, &QRadioButton::clicked, this, &CMarkerPlaceDlg::ApplyEnablingRule);
}

// May be called before or after SetPresetSeconds: both run Prepare, which builds the state afresh
// from all stored values.
void CMarkerPlaceDlg::SetInputs(int position, int length, int markers) {
  m_position = position;
  m_length = length;
  m_markers = markers;
  Prepare();
}

void CMarkerPlaceDlg::SetPresetSeconds(int seconds) {
  m_presetSeconds = seconds;
  Prepare();
}

// Does nothing until position, length and marker count are all set. Each run puts the choices and
// the seconds back to their opening state, so a call after the user has changed them would lose
// those changes.
void CMarkerPlaceDlg::Prepare() {
  if (m_position < 0 || m_length < 0 || m_markers < 0) return;
  const QString p = QString::fromStdString(FormatMarkerTime(m_position));
  m_fromPosition->setText(p + Utf8(" を基準にマーカーを設定"));
  m_toPosition->setText(Utf8("映像の先頭から ") + p + Utf8(" まで"));
  m_toEnd->setText(p + Utf8(" から映像の最後まで"));
  m_secondsFrom->setText(p + Utf8(" から"));
  // The seconds can reach at most the end of the recording: with length 600 and position 540 the
  // box takes 0 to 60, and a preset of 90 becomes 60. A position past the end gives the range 0 to
  // 0.
  const int most = std::max(0, m_length - m_position);
  m_seconds->setRange(0, most);
  m_seconds->setValue(std::clamp(m_presetSeconds >= 0 ? m_presetSeconds : 1, 0, most));
  // A preset of 0 seconds still counts as a preset, since only a negative value means unset.
  const bool preset = m_presetSeconds >= 0;
  (preset ? m_fromPosition : m_whole)->setChecked(true);
  (preset ? m_secondsFrom : m_toPosition)->setChecked(true);
  ApplyEnablingRule();
}

// Incomplete inputs end the dialog without showing it; setResult keeps result() in step with the
// returned value.
int CMarkerPlaceDlg::exec() {
  if (m_position < 0 || m_length < 0 || m_markers < 0) {
    setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  return QDialog::exec();
}

// At position 0 nothing lies before it, and at position = length nothing lies after it, so those
// choices are switched off.
void CMarkerPlaceDlg::ApplyEnablingRule() {
  const bool whole = m_whole->isChecked();
  // A choice about to be disabled must not stay checked, or Request would still report it. If the
  // recording has length 0, both lines act and "to position" remains; its empty span is then
  // refused as a bad interval.
  if (m_position == 0 && m_toPosition->isChecked()) m_toEnd->setChecked(true);
  if (m_position == m_length && !m_toPosition->isChecked()) m_toPosition->setChecked(true);
  const bool before = !whole && m_position != 0;
  const bool after = !whole && m_position != m_length;
  m_toPosition->setEnabled(before);
  m_toEnd->setEnabled(after);
  m_secondsFrom->setEnabled(after);
  m_seconds->setEnabled(after);
  m_secondsLabel->setEnabled(after);
}

// The whole-recording button is asked first, because a sub-choice stays checked even while it is
// disabled.
PlacementRequest CMarkerPlaceDlg::Request() const {
  PlacementRequest r;
  r.m_position = m_position;
  r.m_length = m_length;
  r.m_markers = m_markers;
  if (m_whole->isChecked()) {
    r.m_span = PlacementSpan::kWhole;
  } else if (m_toPosition->isChecked()) {
    r.m_span = PlacementSpan::kToPosition;
  } else if (m_toEnd->isChecked()) {
    r.m_span = PlacementSpan::kFromPosition;
  } else {
    r.m_span = PlacementSpan::kSecondsFrom;
  }
  r.m_seconds = m_seconds->value();
  // value() gives a number whatever the box holds, so whether the typed text was acceptable has to
  // travel separately.
  r.m_secondsValid = m_seconds->hasAcceptableInput();
  r.m_interval = m_intervalBox->currentText().toStdString();
  return r;
}

void CMarkerPlaceDlg::OnOk() {
  const PlacementPlan plan = PlanMarkerPlacement(Request());
  switch (plan.m_outcome) {
    case PlacementOutcome::kBadSeconds:
      ShowMessageBox(this, Utf8("「設定方法」で入力された数値がおかしいです。"), Utf8("入力ｴﾗｰ"),
                     MessageIcon::kStop);
      return;
    case PlacementOutcome::kBadInterval:
      ShowMessageBox(this, Utf8("「設定間隔」で入力された値がおかしいです。"), Utf8("入力ｴﾗｰ"),
                     MessageIcon::kStop);
      return;
    // The plan already holds the shortened start and count, so a yes takes the same way out as
    // kPlace. A no returns to the open dialog, where the span or interval can be changed.
    case PlacementOutcome::kAskToShorten:
      if (ShowMessageBox(this, QString::fromStdString(ShortenQuestion(plan)),
                         Utf8("マーカー設定範囲 確認"), MessageIcon::kQuestion,
                         MessageButtons::kYesNo) != MessageResult::kYes) {
        return;
      }
      break;
    case PlacementOutcome::kPlace:
      break;
  }
  m_start = plan.m_start;
  m_interval = plan.m_interval;
  m_count = plan.m_count;
  accept();
}
