/*
 * Builds the content of a dock widget from the top down: a banner, a captioned group and a text
 * field sized for a given number of lines, which is returned for the caller to fill. The widgets
 * have Qt parents below the dock widget, so they are destroyed with it and the returned pointer
 * must not outlive it.
 */
#include "dialog_bar_frame.h"

#include <QDockWidget>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include "artwork.h"

QPlainTextEdit* BuildDialogBar(QDockWidget* bar, const QString& group_caption,
                               const QString& edit_name, int lines) {
  auto* body = new QWidget(bar);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* banner = new QLabel(body);
  banner->setPixmap(BarPicture());
  banner->setScaledContents(true);
  banner->setFixedHeight(18);
  layout->addWidget(banner);
  auto* group = new QGroupBox(group_caption, body);
  auto* group_layout = new QVBoxLayout(group);
  group_layout->setContentsMargins(4, 4, 4, 4);
  auto* edit = new QPlainTextEdit(group);
  edit->setObjectName(edit_name);
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Fixed pitch keeps the padded columns of the texts aligned.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The system's fixed font stays in the list as the fallback where the first family is not
  // installed.
  font.setFamilies({QStringLiteral("Noto Sans Mono CJK JP"), font.family()});
  font.setPointSize(9);
  edit->setFont(font);
  const int line_height = edit->fontMetrics().lineSpacing();
  // The height depends on the font, so this has to follow setFont. The frame and the document
  // margin count twice, for top and bottom: 7 lines of 15 pixels with frame 1 and margin 4 give
  // 105 + 2 + 8 + 4 = 119.
  edit->setFixedHeight(line_height * lines + 2 * edit->frameWidth() +
                       2 * static_cast<int>(edit->document()->documentMargin()) + 4);
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 30);
  group_layout->addWidget(edit);
  layout->addWidget(group);
  // The stretch takes up spare height, which keeps the banner and the group at the top.
  layout->addStretch(1);
  bar->setWidget(body);
  bar->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  return edit;
}
