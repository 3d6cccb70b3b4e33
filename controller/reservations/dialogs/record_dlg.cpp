/*
 * Asks for the settings of a recording, or in pass-through mode just for the rate, the resolution
 * and the input port. The constructor builds the full layout, narrows it for pass-through,
 * replaces values that are out of range and loads the controls. accept() goes the other way: it
 * reads the controls, answers bad input with a message while the dialog stays open, and stores the
 * results once the checks have passed. The results are the chosen values, a RecordStart derived
 * from them and, in recording mode, the name in CP932.
 */
#include "record_dlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "cp932.h"
#include "message_box.h"
#include "resource_ids.h"

namespace {

// The dialog's size in recording mode; pass-through mode keeps half the width plus 10.
constexpr int kWidth = 400;
constexpr int kHeight = 200;
constexpr int kPassThroughExtra = 10;
// The largest time the settings keep.
constexpr std::uint32_t kMostSeconds = 2147483647u;

// Peak rates of the variable rates 512 kbps .. 9 Mbps: twice the rate, from 1 up to 12 Mbps.
constexpr std::uint8_t kVariablePeaks[10] = {1, 2, 4, 6, 8, 10, 12, 12, 12, 12};
// Indices below this are constant rates and equal the rate code. From here on the code is the
// index minus 13: index 19 is the variable rate with code 6 and the peak kVariablePeaks[6] = 12.
// More than 13 + 10 rates would need a longer peak table.
constexpr int kConstantRates = 13;

// Code 0 is the one rate below 1 Mbps; the other codes are the rate in Mbps.
QString RateName(int code) {
  return code == 0 ? QStringLiteral("512K") : QStringLiteral("%1M").arg(code);
}

}  // namespace

// An index outside the list gives an empty text; 12 gives "CBR 12M" and 13 "VBR 512K".
QString RecordRateText(int index) {
  if (index < 0 || index >= kRecordRateCount) return {};
  if (index < kConstantRates) return QStringLiteral("CBR ") + RateName(index);
  return QStringLiteral("VBR ") + RateName(index - kConstantRates);
}

// An index outside the list, such as the -1 of a combo box without a selection, leaves the
// RecordStart as constructed. Only the two rate fields are set here.
RecordStart RecordRateValues(int index) {
  RecordStart start;  // no selection: 6 Mbps at a constant rate
  if (index >= 0 && index < kConstantRates) {
    start.m_rateCode = static_cast<std::uint16_t>(index);
    start.m_peakRate = 0;
  } else if (index >= kConstantRates && index < kRecordRateCount) {
    start.m_rateCode = static_cast<std::uint16_t>(index - kConstantRates);
    start.m_peakRate = kVariablePeaks[index - kConstantRates];
  }
  return start;
}

// Seconds are not part of the name, so two proposals within one minute are equal. With a
// four-digit year it has 24 ASCII characters, which leaves 8 of the 32 bytes for text typed after
// the last hyphen.
QString ProposedRecordName(const SystemTime& now) {
  return QString::asprintf("%s-%4d%02d%02d-%02d%02d-", "NewRecord", now.m_year, now.m_month,
                           now.m_day, now.m_hour, now.m_minute);
}

CRecordDlg::CRecordDlg(RecordMode mode, const RecordDlgValues& values, QWidget* parent,
                       const LocalClock& clock)
    : QDialog(parent), m_mode(mode), m_values(values) {
  setObjectName(QStringLiteral("CRecordDlg"));
  CreateControls();
  // Opening: caption, pass-through arrangement, defaults, values into the controls.
  setWindowTitle(mode == RecordMode::kRecord ? QStringLiteral("File Record")
                                             : QStringLiteral("Path Through"));
  if (mode == RecordMode::kPassThrough) {
    ArrangeForPassThrough();
  }
  // Pass-through leaves the name empty, which works because accept() checks it in recording mode
  // only.
  if (m_values.m_fileName.isEmpty() && mode == RecordMode::kRecord) {
    m_values.m_fileName = ProposedRecordName(clock.Now());
  }
  // The three range checks must come before the controls are filled: setCurrentIndex(-1), for one,
  // would leave a combo box with nothing selected.
  if (m_values.m_rateIndex < 0 || m_values.m_rateIndex >= kRecordRateCount) {
    m_values.m_rateIndex = 6;  // "CBR 6M"
  }
  if (m_values.m_resolutionIndex < 0 || m_values.m_resolutionIndex > 2) {
    m_values.m_resolutionIndex = 0;  // "標準"
  }
  if (m_values.m_portIndex < 0 || m_values.m_portIndex > 1) {
    m_values.m_portIndex = 1;  // "S端子(&S)"
  }
  m_name->setText(m_values.m_fileName);
  m_seconds->setText(QString::number(m_values.m_recordSeconds));
  m_rate->setCurrentIndex(m_values.m_rateIndex);
  m_resolution->setCurrentIndex(m_values.m_resolutionIndex);
  (m_values.m_portIndex == 0 ? m_video : m_sVideo)->setChecked(true);
}

void CRecordDlg::CreateControls() {
  resize(kWidth, kHeight);
  const auto place = [](QWidget* w, int x, int y, int width, int height) {
    w->setGeometry(x, y, width, height);
  };
  m_nameLabel = new QLabel(QString::fromUtf8("録画ファイル名"), this);
  place(m_nameLabel, 10, 8, 200, 16);
  m_name = new QLineEdit(this);
  m_name->setObjectName(QStringLiteral("1016"));
  place(m_name, 10, 25, 380, 22);
  m_secondsLabel = new QLabel(QString::fromUtf8("録画時間"), this);
  place(m_secondsLabel, 10, 55, 100, 16);
  m_seconds = new QLineEdit(this);
  m_seconds->setObjectName(QStringLiteral("1017"));
  m_seconds->setAlignment(Qt::AlignRight);
  // The pattern also lets through an empty field and any number of digits, so accept() still has
  // to check that there is a number and that it fits.
  m_seconds->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_seconds));
  place(m_seconds, 10, 72, 80, 22);
  m_secondsUnit = new QLabel(QString::fromUtf8("秒"), this);
  place(m_secondsUnit, 95, 75, 20, 16);
  m_secondsNote = new QLabel(QString::fromUtf8("0秒：[停止]を押すまで録画する"), this);
  place(m_secondsNote, 120, 75, 270, 16);

  m_rateLabel = new QLabel(QString::fromUtf8("ビットレート"), this);
  place(m_rateLabel, 10, 105, 110, 16);
  m_rate = new QComboBox(this);
  m_rate->setObjectName(QStringLiteral("1021"));
  // The items are added in index order, so currentIndex() can go straight to RecordRateValues.
  for (int i = 0; i < kRecordRateCount; ++i) {
    m_rate->addItem(RecordRateText(i));
  }
  place(m_rate, 10, 122, 110, 24);
  m_resolutionLabel = new QLabel(QString::fromUtf8("録画解像度"), this);
  place(m_resolutionLabel, 130, 105, 80, 16);
  m_resolution = new QComboBox(this);
  m_resolution->setObjectName(QStringLiteral("1022"));
  m_resolution->addItems(
      {QString::fromUtf8("標準"), QString::fromUtf8("１／２"), QString::fromUtf8("１／４")});
  place(m_resolution, 130, 122, 70, 24);

  // The group is a frame; its two buttons belong to the dialog, as in a dialog resource, and
  // are one exclusive group because they share their parent.
  m_portGroup = new QGroupBox(QString::fromUtf8("入力ポート"), this);
  m_portGroup->setObjectName(QStringLiteral("1029"));
  place(m_portGroup, 215, 100, 95, 85);
  m_video = new QRadioButton(QString::fromUtf8("ビデオ(&V)"), this);
  m_video->setObjectName(QStringLiteral("1018"));
  place(m_video, 225, 120, 80, 22);
  m_sVideo = new QRadioButton(QString::fromUtf8("S端子(&S)"), this);
  m_sVideo->setObjectName(QStringLiteral("1019"));
  place(m_sVideo, 225, 145, 80, 22);

  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_ok->setDefault(true);
  place(m_ok, 315, 110, 75, 25);
  m_cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
  place(m_cancel, 315, 145, 75, 25);
  connect(m_ok, &QPushButton::clicked, this, &CRecordDlg::accept);
  connect(m_cancel, &QPushButton::clicked, this, &CRecordDlg::reject);
}

// Call it once, after CreateControls, because each call halves the current width. 400 / 2 + 10 =
// 210 still holds the OK and cancel buttons, which end at 130 + 75 = 205. The radio buttons are
// moved one by one, since they are children of the dialog and do not follow the group.
void CRecordDlg::ArrangeForPassThrough() {
  for (QWidget* w : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_seconds),
                     static_cast<QWidget*>(m_nameLabel), static_cast<QWidget*>(m_secondsLabel),
                     static_cast<QWidget*>(m_secondsUnit), static_cast<QWidget*>(m_secondsNote)}) {
    w->hide();
  }
  m_rateLabel->move(10, 5);
  m_rate->move(10, 20);
  m_resolutionLabel->move(130, 5);
  m_resolution->move(130, 20);
  m_portGroup->move(10, 55);
  m_video->move(25, 75);
  m_sVideo->move(25, 100);
  m_ok->move(130, 65);
  m_cancel->move(130, 100);
  resize(width() / 2 + kPassThroughExtra, height());
}

// The length is measured after conversion because the limit counts CP932 bytes: 16 full-width
// characters make 32 and pass, one more half-width letter makes 33 and is refused. m_titleCp932 is
// written only on success, so a refused name leaves the former title in place.
bool CRecordDlg::CheckName(const QString& name) {
  if (name.isEmpty()) {
    ShowMessageBoxId(this, res::kStrNameMissing, res::kStrInputError, MessageIcon::kStop);
    return false;
  }
  std::string cp932;
  if (!Utf8ToCp932(name.toStdString(), cp932)) {
    ShowMessageBox(this,
                   QString::fromUtf8("ファイル名にタビボで使えない文字が含まれています。\n"
                                     "別のファイル名を入力してください。"),
                   LoadUiString(res::kStrInputError), MessageIcon::kStop);
    return false;
  }
  // The recorder's name field holds 32 bytes; a longer name would be cut into another one.
  if (cp932.size() > kRecordTitleBytes) {
    ShowMessageBox(this,
                   QString::fromUtf8("ファイル名が長すぎます。\n"
                                     "半角32文字（全角16文字）以内で入力してください。"),
                   LoadUiString(res::kStrInputError), MessageIcon::kStop);
    return false;
  }
  m_titleCp932 = cp932;
  return true;
}

void CRecordDlg::accept() {
  // Read the controls.
  RecordDlgValues values;
  values.m_fileName = m_name->text();
  bool number = false;
  const qulonglong seconds = m_seconds->text().toULongLong(&number);
  // An empty field and a number too large for 64 bits both fail the conversion, while 2147483648
  // converts but is one above the limit. 0 passes and means recording until stop is pressed.
  if (!number || seconds > kMostSeconds) {
    ShowMessageBox(this, QString::fromUtf8("録画時間には 0 以上の整数（秒）を入力してください。"),
                   LoadUiString(res::kStrInputError), MessageIcon::kExclamation);
    m_seconds->setFocus();
    return;
  }
  values.m_recordSeconds = static_cast<std::uint32_t>(seconds);
  values.m_rateIndex = m_rate->currentIndex();
  values.m_resolutionIndex = m_resolution->currentIndex();
  values.m_portIndex = m_video->isChecked() ? 0 : m_sVideo->isChecked() ? 1 : -1;
  if (m_mode == RecordMode::kRecord && !CheckName(values.m_fileName)) {
    m_name->setFocus();
    return;
  }
  // Reached only with accepted input, so cancelling after a refused OK leaves the earlier m_values
  // and m_start.
  m_values = values;
  // Replaces the whole of m_start, so the resolution and the port have to be set after it.
  m_start = RecordRateValues(values.m_rateIndex);
  m_start.m_resolution = values.m_resolutionIndex;
  // The port numbers differ from the port index: video is index 0 but port 2, S-video is 1 in
  // both. With neither button checked the port is 2, as for video.
  m_start.m_inputPort = m_video->isChecked() ? 2 : m_sVideo->isChecked() ? 1 : 2;
  QDialog::accept();
}
