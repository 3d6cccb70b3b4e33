#include "dialog_buttons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

DialogButtons MakeDialogButtons(QDialog* dialog, const QString& accept_text) {
  DialogButtons buttons;
  buttons.m_row = new QHBoxLayout;
  buttons.m_row->addStretch(1);
  buttons.m_accept = new QPushButton(accept_text, dialog);
  buttons.m_accept->setObjectName(QStringLiteral("1"));
  buttons.m_accept->setDefault(true);
  buttons.m_cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), dialog);
  buttons.m_cancel->setObjectName(QStringLiteral("2"));
  buttons.m_row->addWidget(buttons.m_accept);
  buttons.m_row->addWidget(buttons.m_cancel);
  QObject::connect(buttons.m_accept, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(buttons.m_cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return buttons;
}
