/*
 * Asks for one file name and keeps it within the byte limit while it is typed. The constructor
 * trims the proposed name and OnTextEdited limits each edit by the user, with m_lastText carrying
 * the text from one edit to the next. accept refuses an empty name or one that CP932 cannot
 * express, and the dialog stays open for another try.
 */
#include "send_name_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "cp932.h"
#include "dialog_buttons.h"
#include "message_box.h"
#include "name_dlg.h"
#include "resource_ids.h"
#include "string_table.h"

CSendNameDlg::CSendNameDlg(const QString& name, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CSendNameDlg"));
  setWindowTitle(QStringLiteral("Send File"));
  auto* layout = new QVBoxLayout(this);
  auto* message =
      new QLabel(QString::fromUtf8("タビボに保存する時のファイル名を入力してください。"), this);
  message->setMinimumWidth(320);
  layout->addWidget(message);
  m_lastText = CNameDlg::LimitEdit(QString(), name, kMaxNameBytes);
  m_edit = new QLineEdit(m_lastText, this);
  m_edit->setObjectName(QStringLiteral("1038"));
  layout->addWidget(m_edit);
  layout->addLayout(MakeDialogButtons(this, QStringLiteral("OK")).m_row);
  // textEdited, unlike textChanged, is not emitted for setText, so a text set by code does not
  // call the slot.
  connect(m_edit, &QLineEdit::textEdited, this, &CSendNameDlg::OnTextEdited);
  m_edit->setFocus();
  m_edit->selectAll();
}

void CSendNameDlg::OnTextEdited(const QString& /*text*/) {
  CNameDlg::LimitTypedText(m_edit, m_lastText, kMaxNameBytes);
}

void CSendNameDlg::accept() {
  const QString text = m_edit->text();
  if (text.isEmpty()) {
    ShowMessageBoxId(this, res::kStrNameMissing, res::kStrInputError, MessageIcon::kStop);
    m_edit->setFocus();
    return;
  }
  std::string cp932;
  if (!Utf8ToCp932(text.toStdString(), cp932)) {
    ShowMessageBox(this,
                   QString::fromUtf8("ファイル名にタビボで使えない文字が含まれています。\n"
                                     "別の文字に置き換えてください。"),
                   LoadTaviString(res::kStrInputError), MessageIcon::kStop);
    m_edit->setFocus();
    m_edit->selectAll();
    return;
  }
  // Both results are stored only after the checks, so a refused name leaves NameText and Name as
  // they were.
  m_text = text;
  m_name = std::move(cp932);
  QDialog::accept();
}
