#pragma once
// What the multi-file transfer tests share: local recorder files and answers to the choice
// question.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "choice_dlg.h"
#include "m2t_header.h"
#include "name_dlg.h"
#include "test_files.h"

namespace multitest {

// An .m2t file with a valid header over `packets` transport packets: 256 + 188 x packets bytes.
inline QString WriteRecorderFile(const std::string& path, std::uint32_t packets) {
  std::vector<std::uint8_t> bytes(kM2tHeaderSize + std::size_t{188} * packets, 0);
  M2tHeader::FromCounters(packets, 30, 4000000, 192, false, 0).Serialize(bytes.data());
  for (std::uint32_t p = 0; p < packets; ++p) {
    bytes[kM2tHeaderSize + std::size_t{188} * p] = 0x47;
  }
  EXPECT_TRUE(WriteFileBytes(path, bytes));
  return QString::fromStdString(path);
}

// A step of a modal script for the name dialog: notes the name it shows in `shown`, types `utf8`
// over it and presses OK.
inline std::function<void(QDialog*)> TypeName(QStringList& shown, const char* utf8) {
  return [&shown, utf8](QDialog* d) {
    auto* names = static_cast<CNameDlg*>(d);
    shown << names->NameEdit()->text();
    names->NameEdit()->setText(QString::fromUtf8(utf8));
    names->accept();
  };
}

// Answers every choice question with the queued answers (then Cancel) and records them.
class ChoiceAnswers final {
 public:
  ChoiceAnswers() {
    SetChoiceHook([this](const ChoiceRequest& request) {
      m_asked.push_back(request);
      if (m_answers.empty()) {
        return -1;
      }
      const int answer = m_answers.front();
      m_answers.erase(m_answers.begin());
      return answer;
    });
  }
  ~ChoiceAnswers() { SetChoiceHook({}); }
  void Answer(int answer) { m_answers.push_back(answer); }
  std::vector<ChoiceRequest> m_asked;

 private:
  std::vector<int> m_answers;
};

}  // namespace multitest
