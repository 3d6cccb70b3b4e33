#pragma once
// The file-operation name dialog (resource 162): asks for a recording's new name in a rename and
// for the name of a copy. The name is typed as text and handed back as the CP932 bytes the
// recorder takes; typing never takes it beyond 31 bytes, nor cuts a double-byte character.

#include <QDialog>
#include <cstddef>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// What the dialog asks for. Another value closes the dialog at once as cancelled.
enum class NameDlgMode : int {
  kRename = 0,  // an empty name is refused
  kCopy = 1,    // an empty name lets the recorder choose one
};

class CNameDlg final : public QDialog {
  Q_OBJECT

 public:
  // Bytes a typed name may take (a rename's data stage carries 31).
  static constexpr std::size_t kMaxNameBytes = 31;

  // `name_cp932` is shown, all selected, when the dialog opens.
  CNameDlg(NameDlgMode mode, const std::string& name_cp932, QWidget* parent = nullptr);

  // Rejected at once for a mode other than rename and copy.
  int exec() override;

  // The name confirmed with OK, as CP932 bytes.
  const std::string& Name() const { return m_name; }

  // The text an edit leaves when `before` became `after` and the name may take `max_bytes` CP932
  // bytes: the characters the edit inserted are kept only as far as they fit, whole. A
  // character that CP932 cannot represent counts two bytes.
  static QString LimitEdit(const QString& before, const QString& after, std::size_t max_bytes);
  // Holds what the user just typed into `edit` to `max_bytes` (LimitEdit from `last_text`), the
  // cursor kept after what was inserted; `last_text` becomes the text the edit now shows.
  static void LimitTypedText(QLineEdit* edit, QString& last_text, std::size_t max_bytes);

  QLineEdit* NameEdit() const { return m_edit; }

 public slots:
  void accept() override;

 private:
  void OnTextEdited(const QString& text);

  NameDlgMode m_mode;
  std::string m_given;  // the name given at opening, as CP932 bytes
  QString m_shown;      // the name given at opening, put back after a refused empty name
  QString m_lastText;
  std::string m_name;
  QLabel* m_message = nullptr;  // control 1101
  QLineEdit* m_edit = nullptr;  // control 1015
  QPushButton* m_ok = nullptr;  // id 1
};
