/*
 * Builds the whole dialog in its constructor, with fixed fallback texts that are replaced once the
 * version information loads. The two accessors read the labels back, so they return exactly what
 * is shown.
 */
#include "about_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

#include "artwork.h"
#include "resource_ids.h"
#include "version_info.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("TaviCtrlのﾊﾞｰｼﾞｮﾝ情報"));
  auto* layout = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(ArtworkPixmap(res::kIconApp, QSize(32, 32)));
  // Spans rows 0 and 1, beside the two text lines in column 1.
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  m_product = new QLabel(QStringLiteral("TaviCtrl Version 1.0"), this);
  m_legal = new QLabel(QStringLiteral("Copyright (C)"), this);
  CVersionInfo info;
  // When loading fails, both labels keep the fallback texts set above, so neither line is ever
  // blank.
  if (info.Load()) {
    int major = 0;
    int minor = 0;
    info.VersionNumbers(&major, &minor);
    m_product->setText(QString::fromStdString(info.Description()) +
                       QStringLiteral(" Ver. %1.%2").arg(major).arg(minor));
    m_legal->setText(QString::fromStdString(info.LegalNotice()));
  }
  layout->addWidget(m_product, 0, 1);
  layout->addWidget(m_legal, 1, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons, 2, 0, 1, 2);
}

QString CAboutDlg::ProductLine() const {
  return m_product->text();
}
QString CAboutDlg::LegalLine() const {
  return m_legal->text();
}
