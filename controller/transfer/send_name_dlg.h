#pragma once
// The name a file gets on the recorder when it is sent alone (resource 169, "Send File"). The
// name is typed as text and handed back as the CP932 bytes the recorder takes; typing never
// takes it beyond 31 bytes, nor cuts a double-byte character. An empty name is refused.

#include <QDialog>
#include <QString>
#include <cstddef>
#include <string>

class QLineEdit;

class CSendNameDlg final : public QDialog {
  Q_OBJECT

 public:
  // Bytes a name may take (edit control 1038).
  static constexpr std::size_t kMaxNameBytes = 31;

  // `name` (text) is shown when the dialog opens, as much of it as fits.
  explicit CSendNameDlg(const QString& name, QWidget* parent = nullptr);

  // The name confirmed with OK: as typed, and as the CP932 bytes the recorder takes.
  const QString& NameText() const { return m_text; }
  const std::string& Name() const { return m_name; }

  QLineEdit* NameEdit() const { return m_edit; }

 public slots:
  void accept() override;

 private:
  void OnTextEdited(const QString& text);

  QString m_lastText;
  QString m_text;
  std::string m_name;
  QLineEdit* m_edit = nullptr;  // control 1038
};
