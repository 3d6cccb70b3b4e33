// The multi-file join window and its joins. The window keeps the document in multi-selection
// mode from its opening until its closing notice; the joins append the listed recordings to the
// first one on the recorder, in list order, and stop at the first the recorder refuses.

#include <algorithm>

#include "message_box.h"
#include "multi_join_dlg.h"
#include "resource_ids.h"
#include "tavi_ctrl_doc.h"

namespace {

QString Text(const char* utf8) {
  return QString::fromUtf8(utf8);
}

}  // namespace

bool CTaviCtrlDoc::StartMultiJoin() {
  if (!m_link.IsConnected()) {
    return false;
  }
  if (m_multiJoinWindow != nullptr) {
    m_multiJoinWindow->Activate();
    return true;
  }
  const auto unlocked =
      std::count_if(m_catalogue.begin(), m_catalogue.begin() + m_count,
                    [](const CatalogueEntry& record) { return record.m_locked == 0; });
  if (unlocked < 2) {
    ShowMessageBoxId(DialogOwner(), res::kStrNothingToJoin, res::kStrJoinImpossible,
                     MessageIcon::kStop);
    return false;
  }
  // The receive window has the mode: its ticks stay as they are.
  if (m_multiMode) {
    return false;
  }
  m_multiTitles.clear();
  m_multiMode = true;
  UpdateAll(UpdateHint::kMultiJoinOn);
  UpdateAll(UpdateHint::kMultiMode);
  SuspendRemoteForMultiWindow();
  auto* window = new CMultiJoinDlg(this, DialogOwner());
  m_multiJoinWindow = window;
  window->show();
  return true;
}

bool CTaviCtrlDoc::JoinMultiple(const std::vector<std::string>& titles) {
  if (m_multiJoinWindow == nullptr || !m_link.IsConnected()) {
    return false;
  }
  QWidget* owner = DialogOwner();
  if (titles.size() < 2) {
    ShowMessageBox(owner, Text("ﾌｧｲﾙを2つ以上選択して下さい"), Text("選択ｴﾗｰ"), MessageIcon::kStop);
    return false;
  }
  for (const std::string& title : titles) {
    const CatalogueEntry* record = Record(FindByTitle(title));
    if (record == nullptr || record->m_locked != 0) {
      ShowMessageBox(owner, Text("ﾛｯｸされたﾌｧｲﾙが含まれているため結合できません"), Text("選択ｴﾗｰ"),
                     MessageIcon::kStop);
      return false;
    }
  }
  const QString question = Text(
      "ﾘｽﾄの順に結合を行っても宜しいですか?\r\n結合後のﾌｧｲﾙ名は一番先頭のﾌｧｲﾙ名になります\r\n\r\n"
      "「はい」を押すと元に戻すことはできません");
  if (ShowMessageBox(owner, question, Text("確認"), MessageIcon::kQuestion,
                     MessageButtons::kYesNoDefaultNo) != MessageResult::kYes) {
    return true;
  }
  const std::string first = titles.front();
  bool joined = true;
  for (std::size_t i = 1; i < titles.size() && joined; ++i) {
    joined = JoinPair(first, titles[i]);
  }
  // The notice of the closed window ends the mode at once; the catalogue is then read as the
  // recorder now holds it.
  EndMultiJoin(MultiWindowEnd::kClose);
  ReloadCatalogue();
  PruneThumbnails();
  const int index = FindByTitle(first);
  Select(index >= 0 ? index : 0);
  if (joined) {
    ShowMessageBox(owner, Text("結合が完了しました"), Text("結合 完了"), MessageIcon::kInformation);
  } else {
    ShowMessageBox(owner,
                   Text("結合が失敗しました\r\n結合中のﾌｧｲﾙがﾀﾋﾞﾎﾞ内に残っている可能性があります"
                        "\r\n"),
                   Text("結合 失敗"), MessageIcon::kStop);
  }
  UpdateAll(UpdateHint::kSorted);
  return joined;
}

void CTaviCtrlDoc::EndMultiJoin(MultiWindowEnd how) {
  if (m_multiJoinWindow == nullptr) {
    return;
  }
  if (how == MultiWindowEnd::kClose) {
    m_multiJoinWindow->CloseWindow();
    return;
  }
  m_multiJoinWindow = nullptr;
  m_multiMode = false;
  m_multiTitles.clear();
  UpdateAll(UpdateHint::kMultiJoinOff);
  UpdateAll(UpdateHint::kMultiMode);
  ResumeRemoteAfterMultiWindow();
}
