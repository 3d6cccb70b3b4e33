// The recording editor: the five edit operations with their questions, messages and results.
// The recorder sequences and the marker arithmetic are CEditOperations'.

#include <QApplication>

#include "catalogue_entry.h"
#include "display_format.h"
#include "marker_bar.h"
#include "record_edit_dlg.h"
#include "wait_cursor.h"

namespace {

// Runs the edits that change the recording on the recorder. Each one checks the selection or the
// marker count, asks through Confirm, runs CEditOperations under a wait cursor and reports the
// outcome; nothing is changed before Yes, which also stops the worker and so frees the link. A
// successful cut, and a split at all markers once it has run, sets m_result and closes the dialog.
// Deleting or moving a range keeps it open.
QString Utf8(const char* text) {
  return QString::fromUtf8(text);
}

QString Time(int seconds) {
  return QString::fromStdString(FormatMarkerTime(seconds));
}

// Appended to every question of an edit.
QString Warning() {
  return Utf8("「はい」を選択した後で元に戻すことはできません。");
}

// The texts of truncate and split, which differ only in them.
struct CutTexts {
  const char* m_atEnd;
  const char* m_atEndCaption;
  // Follows the marker's time and precedes Warning(), hence the leading space and the closing
  // blank line in both texts.
  const char* m_question;
  const char* m_questionCaption;
  const char* m_failed;
  const char* m_failedCaption;
  const char* m_done;
  const char* m_doneCaption;
};

// The strings fill CutTexts by position, so the field order there has to match both tables.
const CutTexts kTruncateTexts = {
    "映像の終了位置のため，切詰できません。",
    "切詰 不可能",
    " 以降の部分を削除してもよろしいですか?\r\n\r\n",
    "切詰　確認",
    "ファイルの切詰に失敗しました。",
    "切詰 失敗",
    "ファイルの切詰に成功しました。",
    "切詰 成功",
};

const CutTexts kSplitTexts = {
    "映像の終了位置のため，分割できません。",
    "分割 不可能",
    " の所でファイルを分割してもよろしいですか?\r\n\r\n",
    "分割　確認",
    "ファイルの分割に失敗しました。",
    "分割 失敗",
    "ファイルの分割に成功しました。",
    "分割 成功",
};

}  // namespace

bool CRecordEditDlg::Confirm(const QString& text, const QString& caption, MessageIcon icon,
                             MessageButtons buttons) {
  // The worker waits while the question is open; the answer ends it or lets it go on.
  PauseWorker();
  // Any answer but Yes counts as No, so the worker paused above resumes.
  if (ShowMessageBox(this, text + Warning(), caption, icon, buttons) != MessageResult::kYes) {
    ResumeWorker();
    return false;
  }
  StopWorker();
  return true;
}

void CRecordEditDlg::CutAtSelectedMarker(bool split) {
  if (!m_bar->HasSingle() || !m_operations) return;
  const CutTexts& texts = split ? kSplitTexts : kTruncateTexts;
  const int seconds = SelectedSeconds(0);
  // A cut at the end would leave nothing behind it: with a length of 3600, a marker at 3600 is
  // refused and one at 3599 is not.
  if (seconds >= m_length) {
    ShowMessageBox(this, Utf8(texts.m_atEnd), Utf8(texts.m_atEndCaption), MessageIcon::kStop);
    return;
  }
  if (!Confirm(Time(seconds) + Utf8(texts.m_question), Utf8(texts.m_questionCaption),
               MessageIcon::kQuestion)) {
    return;
  }
  bool done = false;
  {
    // The block ends the wait cursor before a message box opens.
    CWaitCursor wait;
    done = split ? m_operations->Split(seconds) : m_operations->Truncate(seconds);
  }
  if (!done) {
    // The editor stays open.
    ShowMessageBox(this, Utf8(texts.m_failed), Utf8(texts.m_failedCaption), MessageIcon::kStop);
    return;
  }
  ShowMessageBox(this, Utf8(texts.m_done), Utf8(texts.m_doneCaption), MessageIcon::kInformation);
  m_result = split ? EditResult::kSplit : EditResult::kTruncated;
  accept();
}

void CRecordEditDlg::OnDeleteRange() {
  if (!m_bar->HasRange() || !m_operations) return;
  const int a = SelectedSeconds(0);
  const int b = SelectedSeconds(1);
  // Two markers at the same second form an empty range, which is refused without a question.
  if (a < 0 || b <= a) return;
  if (!Confirm(
          Time(a) + Utf8(" ～ ") + Time(b) + Utf8(" の部分を削除してもよろしいですか?\r\n\r\n"),
          Utf8("指定範囲削除　確認"), MessageIcon::kQuestion)) {
    return;
  }
  int removed = 0;
  RangeEditResult result = RangeEditResult::kFailed;
  {
    CWaitCursor wait;
    result = m_operations->DeleteRange(a, b, &removed);
  }
  if (result == RangeEditResult::kFailed) {
    ShowMessageBox(this, Utf8("指定された部分の削除に失敗しました。"), Utf8("指定部分削除 失敗"),
                   MessageIcon::kStop);
    RefreshButtons();
    return;
  }
  ShowMessageBox(this, Utf8("指定された部分の削除に成功しました。"), Utf8("指定部分削除 成功"),
                 MessageIcon::kInformation);
  if (result == RangeEditResult::kAdjusted) {
    // The new length comes first, so that the steps after it find it: 3600 less 120 removed gives
    // 3480. The true then writes the editor's table to the recorder, whereas the other result only
    // reads the recorder's markers back.
    m_length -= removed;
    SetupSlider();
    RefreshMarkers(true);
  } else {
    RefreshMarkers(false);
  }
}

void CRecordEditDlg::OnMoveRange(int target) {
  // The range goes just before the target marker. The range's own markers are refused, its end
  // included: with 2 to 5 selected, moving to just before 5 would change nothing.
  if (!m_operations || !m_bar->HasRange() || target < 0 || target >= m_bar->Count() ||
      (target >= m_bar->SelectionStart() && target <= m_bar->SelectionEnd())) {
    return;
  }
  const int a = SelectedSeconds(0);
  const int b = SelectedSeconds(1);
  const int t = m_bar->GetCell(target).m_seconds;
  // t may equal m_length, which puts the range at the very end.
  if (a < 0 || a >= b || t < 0 || t > m_length) return;
  if (!Confirm(Time(a) + Utf8(" ～ ") + Time(b) + Utf8(" ") + Utf8("の範囲を") + Utf8(" ") +
                   Time(t) + Utf8(" の直前に移動して宜しいですか？\r\n\r\n"),
               Utf8("移動 確認"), MessageIcon::kInformation)) {
    return;
  }
  RangeEditResult result = RangeEditResult::kFailed;
  {
    CWaitCursor wait;
    result = m_operations->MoveRange(a, b, t, m_length);
  }
  if (result == RangeEditResult::kFailed) {
    ShowMessageBox(this, Utf8("指定範囲の移動に失敗しました。"), Utf8("移動 失敗"),
                   MessageIcon::kStop);
  } else {
    ShowMessageBox(this, Utf8("指定範囲の移動に成功しました。"), Utf8("移動 成功"),
                   MessageIcon::kInformation);
  }
  // In either case the recorder gets the editor's table.
  RefreshMarkers(true);
  m_bar->SetMoveTarget(-1);
  m_bar->update();
}

void CRecordEditDlg::OnSplitAll() {
  if (!m_operations) return;
  const int markers = m_markers.Count();
  // Each marker counts as one more recording, as n cuts make n + 1 pieces of one: 3 markers need
  // room for 3.
  if (m_count + markers > CEditOperations::kMaxRecordings) {
    const QString text =
        Utf8(
            "ﾀﾋﾞﾎﾞに保存できる残りﾌｧｲﾙ数が%1で，\r\n現在設定されているﾏｰｶｰ数が%2のため，\r\n全"
            "分割を行うことができません。")
            .arg(CEditOperations::kMaxRecordings - m_count)
            .arg(markers);
    ShowMessageBox(this, text, Utf8("ﾌｧｲﾙ最大数"), MessageIcon::kStop);
    return;
  }
  if (!Confirm(
          Utf8("マーカーが設定されている全ての位置で分割を行います。\r\nよろしいですか?\r\n\r\n"),
          Utf8("分割　確認"), MessageIcon::kQuestion, MessageButtons::kYesNoDefaultNo)) {
    return;
  }
  std::vector<std::string> titles;
  for (int i = 0; i < m_count; ++i) titles.push_back(m_catalogue[i].m_title);
  // The base name stays set when no cut is found below; m_result, not SplitBase(), tells whether a
  // split ran.
  m_splitBase = CEditOperations::SplitBaseName(m_title, titles);
  bool outside = false;
  const std::vector<int> cuts = CEditOperations::CutPositions(m_slots, m_length, &outside);
  if (cuts.empty()) {
    QString text = Utf8("分割できる位置がありません\r\n");
    if (outside) text += Utf8("\r\n映像の最初と最後は分割できません");
    ShowMessageBox(this, text, Utf8("分割ｴﾗｰ"), MessageIcon::kInformation);
    // Confirm has already stopped the worker; the refresh starts it again for markers still
    // without a picture.
    if (!RefreshMarkers(false)) ShowMarkerReadError();
    return;
  }
  bool done = false;
  {
    CWaitCursor wait;
    done = m_operations->SplitAtPositions(m_splitBase, cuts);
  }
  // A failure also closes the editor, unlike a failed single cut, since some pieces may already
  // exist.
  if (done) {
    ShowMessageBox(this, Utf8("マーカー位置全分割が成功しました"), Utf8("分割 成功"),
                   MessageIcon::kInformation);
  } else {
    ShowMessageBox(this,
                   Utf8("マーカー位置全分割が失敗しました\r\n分割途中のファイルがタビボに残っている"
                        "場合があります\r\n"),
                   Utf8("分割 失敗"), MessageIcon::kStop);
  }
  // The document reads the catalogue again and finds whatever pieces exist.
  m_result = EditResult::kSplitAll;
  accept();
}
