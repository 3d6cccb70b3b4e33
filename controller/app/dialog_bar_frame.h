#pragma once
// The body shared by the two dialog bars: the banner picture, a group box with a caption and a
// read-only multi-line edit control.

#include <QString>

class QDockWidget;
class QPlainTextEdit;

QPlainTextEdit* BuildDialogBar(QDockWidget* bar, const QString& group_caption,
                               const QString& edit_name, int lines);
