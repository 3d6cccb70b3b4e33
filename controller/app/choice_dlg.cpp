/*
 * Asks what to do with a file that already exists and returns the answer as a small integer.
 * AskChoice lets BuildChoiceRequest turn mode and file name into a message and five captions, then
 * hands the request to the installed hook or, without one, to a modal CChoiceDlg. The array index
 * ties everything together: caption, control id, grid cell and button at index i belong to result
 * code i + 1, so the tables must keep the same order. Cancel rejects the dialog, which comes back
 * as -1.
 */
#include "choice_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "string_table.h"

namespace {

// Process-wide hook of the user-interface thread.
std::function<int(const ChoiceRequest&)>& Hook() {
  static std::function<int(const ChoiceRequest&)> hook;
  return hook;
}

// A mode's message string and the caption string of each button; an id 0 hides the button,
// a negative id shows its caption only when several files are handled.
struct ModeStrings {
  int m_message;
  std::array<int, kChoiceButtons> m_captions;
};

// Indexed directly by the mode number, so the rows must stay in the order of ChoiceMode.
constexpr std::array<ModeStrings, 3> kModes = {{
    {28887, {28890, -28891, 28892, 28893, -28894}},  // send
    {28888, {28890, -28891, 28892, 28897, -28898}},  // receive
    {28889, {28890, -28891, 0, 28895, -28896}},      // conversion
}};

// Where each button sits: rows of three, Cancel last in the second row.
constexpr std::array<std::pair<int, int>, kChoiceButtons> kPositions = {
    {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}};

}  // namespace

void SetChoiceHook(std::function<int(const ChoiceRequest&)> hook) {
  Hook() = std::move(hook);
}

bool BuildChoiceRequest(int mode, bool several, const QString& file_name, ChoiceRequest& out) {
  // Tested before the table is indexed; on false `out` is left untouched.
  if (mode < 0 || mode >= static_cast<int>(kModes.size()) || file_name.isEmpty()) {
    return false;
  }
  const ModeStrings& strings = kModes[static_cast<std::size_t>(mode)];
  out.m_mode = mode;
  out.m_several = several;
  out.m_fileName = file_name;
  // The two-argument arg() fills both places in one pass, so a file name that itself contains "%2"
  // is not expanded.
  out.m_message = QStringLiteral("[%1]%2").arg(file_name, LoadTaviString(strings.m_message));
  for (std::size_t i = 0; i < out.m_captions.size(); ++i) {
    int id = strings.m_captions[i];
    // In mode 1 the ids 28890, -28891, 28892, 28897, -28898 become 28890, 0, 28892, 28897, 0 for a
    // single file, leaving the buttons with codes 1, 3 and 4; with several files all five get a
    // caption.
    if (id < 0) {
      id = several ? -id : 0;
    }
    out.m_captions[i] = id > 0 ? LoadTaviString(id) : QString();
  }
  return true;
}

int AskChoice(int mode, bool several, const QString& file_name, QWidget* owner) {
  ChoiceRequest request;
  if (!BuildChoiceRequest(mode, several, file_name, request)) {
    return -1;
  }
  request.m_owner = owner;
  if (Hook()) {
    return Hook()(request);
  }
  CChoiceDlg dialog(owner);
  dialog.SetMessage(request.m_message);
  dialog.SetCaptions(request.m_captions);
  return dialog.exec() == QDialog::Accepted ? dialog.Result() : -1;
}

CChoiceDlg::CChoiceDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CChoiceDlg"));
  setWindowTitle(QString::fromUtf8("確認"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("215"));
  const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()
                      ->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this)
                      .pixmap(icon_size, icon_size));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  m_message = new QLabel(this);
  m_message->setObjectName(QStringLiteral("1241"));
  m_message->setTextFormat(Qt::PlainText);
  m_message->setWordWrap(true);
  m_message->setMinimumWidth(360);
  top->addWidget(m_message, 1);
  layout->addLayout(top);
  auto* grid = new QGridLayout;
  const std::array<const char*, kChoiceButtons> defaults = {"はい", "全て はい", "変更", "いいえ",
                                                            "全て いいえ"};
  for (std::size_t i = 0; i < m_buttons.size(); ++i) {
    auto* button = new QPushButton(QString::fromUtf8(defaults[i]), this);
    button->setObjectName(QString::number(kChoiceButtonIds[i]));
    // With auto-default off, a focused button does not take over Enter, which stays with the
    // default button set below.
    button->setAutoDefault(false);
    grid->addWidget(button, kPositions[i].first, kPositions[i].second);
    const int code = static_cast<int>(i) + 1;
    connect(button, &QPushButton::clicked, this, [this, code] { Answer(code); });
    m_buttons[i] = button;
  }
  m_buttons[0]->setDefault(true);
  m_cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
  m_cancel->setObjectName(QStringLiteral("2"));
  m_cancel->setAutoDefault(false);
  grid->addWidget(m_cancel, 1, 2);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addLayout(grid);
}

void CChoiceDlg::SetMessage(const QString& message) {
  // Works on a copy, since replace() changes the string in place and `message` is const.
  m_message->setText(QString(message).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void CChoiceDlg::SetCaptions(const std::array<QString, kChoiceButtons>& captions) {
  for (std::size_t i = 0; i < m_buttons.size(); ++i) {
    m_buttons[i]->setText(captions[i]);
    m_buttons[i]->setVisible(!captions[i].isEmpty());
  }
}

QPushButton* CChoiceDlg::AnswerButton(int code) const {
  return code >= 1 && code <= kChoiceButtons ? m_buttons[static_cast<std::size_t>(code - 1)]
                                             : nullptr;
}

void CChoiceDlg::Answer(int code) {
  // Stored before accept(), so that a slot run by the accepted signal already reads the new code.
  m_result = code;
  accept();
}
