/*
 * Builds the name dialog, holds typing to a byte limit and turns the confirmed text into CP932.
 * The given bytes are kept beside their decoded text, so that accept can tell an untouched name
 * from an edited one. Each user edit runs from OnTextEdited through LimitTypedText to LimitEdit,
 * which compares the text before and after it; m_lastText carries the "before" and must match the
 * edit box whenever the user types. Callers read Name() once exec has returned accepted.
 */
#include "name_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "cp932.h"
#include "dialog_buttons.h"
#include "message_box.h"
#include "resource_ids.h"
#include "string_table.h"

namespace {

// The message, the OK button's text and the caption of each mode.
struct ModeTexts {
  int m_message;
  int m_button;
  int m_caption;
};

bool KnownMode(NameDlgMode mode) {
  return mode == NameDlgMode::kRename || mode == NameDlgMode::kCopy;
}

// Every mode but kCopy gets the rename texts, an unknown one included; exec ends before such a
// dialog is displayed.
ModeTexts TextsOf(NameDlgMode mode) {
  if (mode == NameDlgMode::kCopy) {
    return {res::kStrCopyMessage, res::kStrCopyButton, res::kStrCopyCaption};
  }
  return {res::kStrRenameMessage, res::kStrRenameButton, res::kStrRenameCaption};
}

// CP932 bytes of one character; one that CP932 cannot represent counts two.
std::size_t CharacterBytes(char32_t character) {
  const std::string utf8 = QString::fromUcs4(&character, 1).toStdString();
  std::string cp932;
  return Utf8ToCp932(utf8, cp932) ? cp932.size() : 2;
}

// Characters are measured one by one, so a single unrepresentable one does not spoil the count:
// "aあ" gives 1 + 2 = 3.
std::size_t TextBytes(const std::u32string& text) {
  std::size_t bytes = 0;
  for (char32_t character : text) {
    bytes += CharacterBytes(character);
  }
  return bytes;
}

}  // namespace

CNameDlg::CNameDlg(NameDlgMode mode, const std::string& name_cp932, QWidget* parent)
    : QDialog(parent),
      m_mode(mode),
      m_given(name_cp932),
      m_shown(QString::fromStdString(Cp932ToUtf8(name_cp932))) {
  setObjectName(QStringLiteral("CNameDlg"));
  const ModeTexts texts = TextsOf(mode);
  setWindowTitle(LoadTaviString(texts.m_caption));
  auto* layout = new QVBoxLayout(this);
  m_message = new QLabel(LoadTaviString(texts.m_message).remove(u'\r'), this);
  m_message->setObjectName(QStringLiteral("1101"));
  m_message->setWordWrap(true);
  m_message->setMinimumWidth(320);
  layout->addWidget(m_message);
  m_edit = new QLineEdit(m_shown, this);
  m_edit->setObjectName(QStringLiteral("1015"));
  layout->addWidget(m_edit);
  const DialogButtons buttons = MakeDialogButtons(this, LoadTaviString(texts.m_button));
  m_ok = buttons.m_accept;
  layout->addLayout(buttons.m_row);
  // textEdited fires for the user's edits only, so the setText calls in this class do not come
  // back here.
  connect(m_edit, &QLineEdit::textEdited, this, &CNameDlg::OnTextEdited);
  m_lastText = m_shown;
}

int CNameDlg::exec() {
  if (!KnownMode(m_mode)) {
    setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  m_edit->setFocus();
  m_edit->selectAll();
  return QDialog::exec();
}

// Works on whole code points, so a surrogate pair is never split.
QString CNameDlg::LimitEdit(const QString& before, const QString& after, std::size_t max_bytes) {
  const std::u32string old_text = before.toStdU32String();
  const std::u32string new_text = after.toStdU32String();
  if (TextBytes(new_text) <= max_bytes) {
    return after;
  }
  // The edit replaced old_text[head, old_size - tail) by new_text[head, new_size - tail).
  std::size_t head = 0;
  while (head < old_text.size() && head < new_text.size() && old_text[head] == new_text[head]) {
    ++head;
  }
  std::size_t tail = 0;
  // The tail stops where the head ended, or repeated characters would count twice: "aa" to "aaa"
  // gives head 2 and tail 0, leaving one inserted "a".
  while (tail < old_text.size() - head && tail < new_text.size() - head &&
         old_text[old_text.size() - 1 - tail] == new_text[new_text.size() - 1 - tail]) {
    ++tail;
  }
  const std::u32string kept_head = new_text.substr(0, head);
  const std::u32string kept_tail = new_text.substr(new_text.size() - tail);
  const std::size_t kept_bytes = TextBytes(kept_head) + TextBytes(kept_tail);
  // A given name may already exceed the limit; the unsigned subtraction would then wrap, so the
  // budget is 0 and deletions still work.
  std::size_t budget = kept_bytes < max_bytes ? max_bytes - kept_bytes : 0;
  std::u32string result = kept_head;
  for (std::size_t i = head; i < new_text.size() - tail; ++i) {
    const std::size_t bytes = CharacterBytes(new_text[i]);
    if (bytes > budget) {
      // Stops at the first character that does not fit, even if a later one would: with 1 byte
      // left, inserting "あb" adds nothing.
      break;
    }
    budget -= bytes;
    result += new_text[i];
  }
  result += kept_tail;
  return QString::fromStdU32String(result);
}

void CNameDlg::LimitTypedText(QLineEdit* edit, QString& last_text, std::size_t max_bytes) {
  const QString text = edit->text();
  const QString limited = LimitEdit(last_text, text, max_bytes);
  if (limited != text) {
    // The cursor stays after what was inserted: the kept tail is the text that followed it.
    const int from_end = static_cast<int>(text.size()) - edit->cursorPosition();
    edit->setText(limited);
    // Text of 20 units with the cursor at 15 has 5 after it; cut to 18, the cursor goes to 13.
    edit->setCursorPosition(std::max(0, static_cast<int>(limited.size()) - from_end));
  }
  last_text = limited;
}

void CNameDlg::OnTextEdited(const QString& /*text*/) {
  LimitTypedText(m_edit, m_lastText, kMaxNameBytes);
}

void CNameDlg::accept() {
  const QString text = m_edit->text();
  std::string cp932;
  // The name given, untouched, goes back as its own bytes, even those that do not decode.
  if (text == m_shown) {
    cp932 = m_given;
  } else if (!Utf8ToCp932(text.toStdString(), cp932)) {
    ShowMessageBox(this,
                   QString::fromUtf8("ファイル名にタビボで使えない文字が含まれています。\n"
                                     "別の文字に置き換えてください。"),
                   LoadTaviString(res::kStrInputError), MessageIcon::kStop);
    m_edit->setFocus();
    m_edit->selectAll();
    return;
  }
  // Tested after the conversion, so an untouched empty name is refused too.
  if (m_mode == NameDlgMode::kRename && cp932.empty()) {
    ShowMessageBoxId(this, res::kStrNameMissing, res::kStrInputError, MessageIcon::kStop);
    m_edit->setText(m_shown);
    // setText raises no textEdited, so the base of the next comparison is reset by hand.
    m_lastText = m_shown;
    m_edit->setFocus();
    m_edit->selectAll();
    return;
  }
  // Set only once every check has passed; a refusal leaves Name() as it was.
  m_name = std::move(cp932);
  QDialog::accept();
}
