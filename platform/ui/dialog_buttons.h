#pragma once
// The closing buttons of a dialog, in one row on the right: the button that accepts (object name
// "1", the default button) and "ｷｬﾝｾﾙ" (object name "2"), wired to the dialog's accept and reject
// (their overrides run, as for any virtual).

#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;

struct DialogButtons {
  QHBoxLayout* m_row = nullptr;  // for the caller to place in its layout
  QPushButton* m_accept = nullptr;
  QPushButton* m_cancel = nullptr;
};

DialogButtons MakeDialogButtons(QDialog* dialog, const QString& accept_text);
