#pragma once
// The question what to do with a file that already exists (resource 222, caption "確認"): up to
// five answer buttons and Cancel. The receive flows and the multi-file send and receive dialogs
// ask it through AskChoice; an installed hook answers instead of the user (tests, scripted
// runs), as SetMessageBoxHook does for message boxes.

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

class QLabel;
class QPushButton;

// What the question is about.
enum class ChoiceMode : int {
  kSend = 0,     // a file to send whose name the recorder already holds
  kReceive = 1,  // a file to receive that exists on this computer
  kConvert = 2,  // the .mpg file of a conversion during a receive that exists
};

// The answer buttons in the order of their result codes 1..5.
inline constexpr int kChoiceButtons = 5;
inline constexpr std::array<int, kChoiceButtons> kChoiceButtonIds = {1239, 1235, 1238, 1237, 1236};

// One question as AskChoice puts it: the message and the caption of each button (an empty
// caption hides its button).
struct ChoiceRequest {
  QWidget* m_owner = nullptr;
  int m_mode = 0;
  bool m_several = false;
  QString m_fileName;
  QString m_message;
  std::array<QString, kChoiceButtons> m_captions;
};

// An installed hook answers every question (1..5 or -1 for Cancel); an empty hook shows the
// dialog again.
void SetChoiceHook(std::function<int(const ChoiceRequest&)> hook);

// Asks about `file_name` in `mode` (0..2); `several`: several files are being handled, so the
// answers for all remaining files are offered too. 1..5 for the button pressed, -1 for Cancel,
// for a mode out of range or an empty name (then nothing is shown).
int AskChoice(int mode, bool several, const QString& file_name, QWidget* owner = nullptr);

// The question AskChoice shows for `mode`, `several` and `file_name`; false for a mode out of
// range or an empty name.
bool BuildChoiceRequest(int mode, bool several, const QString& file_name, ChoiceRequest& out);

class CChoiceDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CChoiceDlg(QWidget* parent = nullptr);

  void SetMessage(const QString& message);
  // The five captions in the order of kChoiceButtonIds; an empty caption hides its button.
  void SetCaptions(const std::array<QString, kChoiceButtons>& captions);
  // 1..5 for the answer button pressed, -1 until one is.
  int Result() const { return m_result; }

  QPushButton* AnswerButton(int code) const;
  QPushButton* CancelButton() const { return m_cancel; }
  QLabel* MessageLabel() const { return m_message; }

 private:
  void Answer(int code);

  QLabel* m_message = nullptr;  // control 1241
  std::array<QPushButton*, kChoiceButtons> m_buttons = {};
  QPushButton* m_cancel = nullptr;
  int m_result = -1;
};
