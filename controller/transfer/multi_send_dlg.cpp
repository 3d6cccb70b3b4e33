/*
 * Collects local files to send, one list row per file, and turns the rows into transfer items when
 * the user accepts. Picked and dropped files share one path: AddPaths runs CheckSendFile, derives
 * a name with ProposedName, asks the user if the recorder already holds it, and appends with
 * AddRow. The checks depend on m_fileCount and m_totalKB, which AddRow and RemoveRow keep in step
 * with the rows, so files of one batch count against the limits as they are added. The caller must
 * set the free places and free space first, since both start at 0 and no file passes then.
 */
#include "multi_send_dlg.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "choice_dlg.h"
#include "cp932.h"
#include "display_format.h"
#include "file_dialog.h"
#include "message_box.h"
#include "name_dlg.h"
#include "recorder_files.h"
#include "tavi_ctrl_doc.h"
#include "view_host.h"
#include "wait_cursor.h"

namespace {

// A name cut to 29 bytes plus one letter takes 30, inside the 31-byte limit. A name of exactly 29
// bytes is left whole and also ends at 30.
constexpr std::size_t kCutNameBytes = 29;
constexpr std::size_t kCutFromBytes = 30;

const QString& M2tFilter() {
  static const QString filter = QStringLiteral("ﾄﾗﾝｽﾎﾟｰﾄｽﾄﾘｰﾑ(*.m2t)");
  return filter;
}

// The heading of one group in the refusal message. Each begins with a line break, which sets the
// groups apart; a value outside the enum gives an empty string.
QString Headings(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::kOther:
      return QStringLiteral("\r\n何らかの異常でﾌｧｲﾙが送れません:\r\n");
    case RefusalReason::kLimit:
      return QStringLiteral("\r\nﾀﾋﾞﾎﾞに送信可能なﾌｧｲﾙ数･ﾌｧｲﾙ ｻｲｽﾞを超えました:\r\n");
    case RefusalReason::kExtension:
      return QStringLiteral("\r\nTS形式(拡張子がm2t)ではありません:\r\n");
    case RefusalReason::kListed:
      return QStringLiteral("\r\n既に送信ﾘｽﾄに登録されています:\r\n");
    case RefusalReason::kUnopenable:
      return QStringLiteral("\r\nﾌｧｲﾙが開けません:\r\n");
    case RefusalReason::kBroken:
      return QStringLiteral("\r\nﾌｧｲﾙが壊れています:\r\n");
  }
  return {};
}

}  // namespace

CMultiSendDlg::CMultiSendDlg(CTaviCtrlDoc* doc, QWidget* parent) : QDialog(parent), m_doc(doc) {
  setObjectName(QStringLiteral("CMultiSendDlg"));
  setWindowTitle(QStringLiteral("複数ﾌｧｲﾙ送信(PC→ﾀﾋﾞﾎﾞ)"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("複数のﾌｧｲﾙを送信します。"), this));
  layout->addWidget(new QLabel(QStringLiteral("送信するPC側のﾌｧｲﾙとﾀﾋﾞﾎﾞに送信する時のﾌｧｲﾙ名を指定"
                                              "するか，\n送信したいﾌｧｲﾙをこのﾀﾞｲｱﾛｸﾞにﾄﾞﾗｯｸﾞ&ﾄﾞﾛｯﾌﾟ"
                                              "してください。"),
                               this));

  auto* values = new QGridLayout;
  m_freePlacesEdit = ReadOnlyValueEdit("1187", this);
  m_fileCountEdit = ReadOnlyValueEdit("1188", this);
  m_freeSpaceEdit = ReadOnlyValueEdit("1178", this);
  m_totalEdit = ReadOnlyValueEdit("1179", this);
  values->addWidget(new QLabel(QStringLiteral("ﾀﾋﾞﾎﾞへ送信可能ﾌｧｲﾙ数"), this), 0, 0);
  values->addWidget(m_freePlacesEdit, 0, 1);
  values->addWidget(new QLabel(QStringLiteral("送信ﾌｧｲﾙ数"), this), 0, 2);
  values->addWidget(m_fileCountEdit, 0, 3);
  values->addWidget(new QLabel(QStringLiteral("ﾀﾋﾞﾎﾞ空き容量"), this), 1, 0);
  values->addWidget(m_freeSpaceEdit, 1, 1);
  values->addWidget(new QLabel(QStringLiteral("(KByte)"), this), 1, 2);
  values->addWidget(new QLabel(QStringLiteral("送信ｻｲｽﾞ(全ﾌｧｲﾙ合計)"), this), 2, 0);
  values->addWidget(m_totalEdit, 2, 1);
  values->addWidget(new QLabel(QStringLiteral("(KByte)"), this), 2, 2);
  layout->addLayout(values);

  m_list = new CFileList(QStringLiteral("1176"),
                         {{QStringLiteral("送信ﾌｧｲﾙ名"), 144},
                          {QStringLiteral("FileSize(KB)"), 80, true},
                          {QStringLiteral("PCﾌｧｲﾙ名"), 260}},
                         this);
  layout->addWidget(m_list);
  // A double click on a row renames that row.
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    // RenameRow works on the selected row, so the clicked one is made current first.
    m_list->setCurrentItem(item);
    RenameRow();
  });

  auto* buttons = new QHBoxLayout;
  m_add = new QPushButton(QStringLiteral("ﾘｽﾄにﾌｧｲﾙを追加"), this);
  m_add->setObjectName(QStringLiteral("1177"));
  m_remove = new QPushButton(QStringLiteral("ﾘｽﾄからﾌｧｲﾙを削除"), this);
  m_remove->setObjectName(QStringLiteral("1180"));
  m_rename = new QPushButton(QStringLiteral("送信するﾌｧｲﾙ名を変更"), this);
  m_rename->setObjectName(QStringLiteral("1181"));
  m_ok = new QPushButton(QStringLiteral("送信開始"), this);
  m_ok->setObjectName(QStringLiteral("1"));
  m_ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
  cancel->setObjectName(QStringLiteral("2"));
  for (QPushButton* button : {m_add, m_remove, m_rename, m_ok, cancel}) {
    // Keeps Enter on the start button even when another button has the focus.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  m_ok->setDefault(true);
  layout->addLayout(buttons);
  connect(m_add, &QPushButton::clicked, this, &CMultiSendDlg::AddFiles);
  connect(m_remove, &QPushButton::clicked, this, [this] {
    const int row = SelectedRow();
    if (row >= 0) {
      RemoveRow(row);
    }
  });
  connect(m_rename, &QPushButton::clicked, this, &CMultiSendDlg::RenameRow);
  connect(m_ok, &QPushButton::clicked, this, &CMultiSendDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CMultiSendDlg::reject);

  ShowValues();
  // A failed registration costs only drag and drop: the user is told and the dialog still works
  // through the add button.
  if (!m_dropTarget.Register(this, [this](const QStringList& paths) { AddDroppedFiles(paths); })) {
    ShowMessageBox(this,
                   QStringLiteral("ﾄﾞﾗｯｸﾞ&ﾄﾞﾛｯﾌﾟ機能にｴﾗｰが発生しました。\r\nﾄﾞﾗｯｸﾞ&ﾄﾞﾛｯﾌﾟの"
                                  "機能は使用できません。"),
                   QStringLiteral("Error"), MessageIcon::kStop);
  }
}

// Affects the checks of files added from now on; rows already listed are not checked again.
void CMultiSendDlg::SetFreePlaces(int places) {
  m_freePlaces = places;
  ShowValues();
}

void CMultiSendDlg::SetFreeSpaceKB(int kib) {
  m_freeSpaceKB = kib;
  ShowValues();
}

void CMultiSendDlg::ShowValues() {
  m_freePlacesEdit->setText(QString::number(m_freePlaces));
  m_fileCountEdit->setText(QString::number(m_fileCount));
  m_freeSpaceEdit->setText(QString::fromStdString(FormatThousands(m_freeSpaceKB)));
  m_totalEdit->setText(QString::fromStdString(FormatThousands(m_totalKB)));
  const bool any = m_fileCount > 0;
  m_remove->setEnabled(any);
  m_rename->setEnabled(any);
}

std::string CMultiSendDlg::RowName(int row) const {
  return m_list->Name(row);
}

QString CMultiSendDlg::RowPath(int row) const {
  return m_list->Text(row, kPathColumn);
}

int CMultiSendDlg::SelectedRow() const {
  return m_list->SelectedRow();
}

// Without a document no name counts as held, so AddPaths then asks no questions.
bool CMultiSendDlg::RecorderHolds(const std::string& name_cp932) const {
  return m_doc != nullptr && m_doc->FindByTitle(name_cp932) >= 0;
}

// Cheap checks come first, and the file's content is examined last. size_kib stays 0 on a refusal,
// and reason is written only then.
bool CMultiSendDlg::CheckSendFile(const QString& path, int& size_kib, RefusalReason& reason) const {
  size_kib = 0;
  if (path.isEmpty()) {
    reason = RefusalReason::kOther;
    return false;
  }
  // The file being checked would be number m_fileCount + 1: with 3 places and 3 rows it is
  // refused, with 2 rows it passes.
  if (m_fileCount >= m_freePlaces) {
    reason = RefusalReason::kLimit;
    return false;
  }
  // suffix() is the part after the last dot and case is ignored, so "a.b.M2T" passes.
  if (QFileInfo(path).suffix().compare(QStringLiteral("m2t"), Qt::CaseInsensitive) != 0) {
    reason = RefusalReason::kExtension;
    return false;
  }
  if (IsPathListed(path)) {
    reason = RefusalReason::kListed;
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    reason = RefusalReason::kUnopenable;
    return false;
  }
  // Rounds up past the whole kibibytes: 0 bytes give 1, 2047 give 2 and 2048 give 3. With 1000
  // free and 990 listed, a size of 9 passes the test below and 10 is refused.
  const std::int64_t size = file.size() / 1024 + 1;
  file.close();
  // A file fits only when the total stays strictly below the free space.
  if (static_cast<std::int64_t>(m_totalKB) + size >= m_freeSpaceKB) {
    reason = RefusalReason::kLimit;
    return false;
  }
  if (!CRecorderFiles::IsRecorderFile(QFile::encodeName(path).toStdString())) {
    reason = RefusalReason::kBroken;
    return false;
  }
  // Fits an int, because total plus size was just found to be below m_freeSpaceKB, itself an int.
  size_kib = static_cast<int>(size);
  return true;
}

// The limit counts CP932 bytes, not characters, so a double-byte character uses two: 31 bytes pass
// and 32 do not.
bool CMultiSendDlg::IsNameUsable(const std::string& name_cp932) const {
  if (name_cp932.empty() || name_cp932.size() > kMaxNameBytes) {
    return false;
  }
  return m_list->FindName(name_cp932) < 0;
}

bool CMultiSendDlg::IsPathListed(const QString& path) const {
  return m_list->FindText(kPathColumn, path) >= 0;
}

std::string CMultiSendDlg::MakeUniqueName(const std::string& name_cp932) const {
  std::string name = name_cp932;
  // Cp932PrefixLength may give less than 29: if byte 29 is the first half of a double-byte
  // character, the cut falls at 28 so the character is not split.
  if (name.size() >= kCutFromBytes) {
    name.resize(Cp932PrefixLength(name, kCutNameBytes));
  }
  name += 'A';
  // Only the appended letter changes: for "News" the tries are "NewsA", "NewsB" and so on up to
  // "NewsY". If that is taken too, the empty result tells AddRow to give up.
  while (!IsNameUsable(name)) {
    if (name.back() == 'Y') {
      return {};
    }
    ++name.back();
  }
  return name;
}

bool CMultiSendDlg::AddRow(const std::string& name_cp932, int size_kib, const QString& path) {
  // A usable name is kept as it is. A 35-byte name is unusable for its length alone, so it too
  // goes through MakeUniqueName and is shortened there.
  const std::string name = IsNameUsable(name_cp932) ? name_cp932 : MakeUniqueName(name_cp932);
  if (name.empty()) {
    return false;
  }
  m_list->AddFile(name, {QString::fromStdString(FormatThousands(size_kib)), path});
  m_totalKB += size_kib;
  ++m_fileCount;
  ShowValues();
  return true;
}

bool CMultiSendDlg::RemoveRow(int row) {
  if (row < 0 || row >= m_list->topLevelItemCount()) {
    return false;
  }
  // Read before the row goes, since its text is the only record of the size. Lowering the total
  // and the count makes room for further files in CheckSendFile.
  const auto size = static_cast<int>(ParseThousands(m_list->Text(row, kSizeColumn).toStdString()));
  delete m_list->takeTopLevelItem(row);
  m_totalKB -= size;
  --m_fileCount;
  ShowValues();
  return true;
}

void CMultiSendDlg::RenameRow() {
  const int row = SelectedRow();
  if (row < 0) {
    return;
  }
  std::string name = RowName(row);
  // A refused name is put back into the next dialog, so the user edits what was typed instead of
  // starting over. Cancel leaves the row unchanged.
  for (;;) {
    CNameDlg dialog(NameDlgMode::kRename, name, this);
    if (dialog.exec() != QDialog::Accepted) {
      return;
    }
    name = dialog.Name();
    if (IsNameUsable(name)) {
      break;
    }
    ShowMessageBox(this, QStringLiteral("既にリストに存在するファイル名です"),
                   QStringLiteral("入力ｴﾗｰ"), MessageIcon::kStop);
  }
  m_list->SetName(row, name);
}

// Unlike RenameRow, this also requires that the recorder does not hold the name, because it is
// called to resolve just such a clash. An empty result can only mean Cancel, as IsNameUsable turns
// down empty names.
std::string CMultiSendDlg::AskNewName(const std::string& name_cp932) {
  std::string name = name_cp932;
  for (;;) {
    CNameDlg dialog(NameDlgMode::kRename, name, this);
    if (dialog.exec() != QDialog::Accepted) {
      return {};
    }
    name = dialog.Name();
    if (IsNameUsable(name) && !RecorderHolds(name)) {
      return name;
    }
    ShowMessageBox(this, QStringLiteral("既に存在するファイル名です"), QStringLiteral("入力ｴﾗｰ"),
                   MessageIcon::kStop);
  }
}

std::string CMultiSendDlg::ProposedName(const QString& path) {
  // completeBaseName() drops only the last extension: "a.b.m2t" gives "a.b".
  const QString base = QFileInfo(path).completeBaseName();
  std::string name;
  if (Utf8ToCp932(base.toStdString(), name)) {
    return name;
  }
  // The whole name did not convert, so the output is emptied and built again one character at a
  // time. Walking UTF-32 makes a character outside the basic plane one "_" and not two.
  name.clear();
  for (const char32_t character : base.toStdU32String()) {
    std::string bytes;
    name += Utf8ToCp932(QString::fromUcs4(&character, 1).toStdString(), bytes) ? bytes : "_";
  }
  return name;
}

void CMultiSendDlg::AddFiles() {
  const QStringList paths = GetOpenFileNames(this, {}, m_folder, M2tFilter());
  if (paths.isEmpty()) {
    return;
  }
  AddPaths(paths, false);
}

void CMultiSendDlg::AddDroppedFiles(const QStringList& paths) {
  AddPaths(paths, true);
}

// The wait cursor lasts until the function returns. Refused files are collected by reason and
// reported in one message after the loop, so one bad file does not stop the others.
void CMultiSendDlg::AddPaths(const QStringList& paths, bool dropped) {
  CWaitCursor wait;
  RefusedFiles refused;
  // Local to this run, so an answer meant for all files ends with the batch.
  int lastAnswer = 0;  // none yet
  for (qsizetype i = 0; i < paths.size(); ++i) {
    const QString& path = paths[i];
    int size = 0;
    RefusalReason reason = RefusalReason::kOther;
    if (!CheckSendFile(path, size, reason)) {
      refused[static_cast<std::size_t>(reason)].push_back(QFileInfo(path).fileName());
      continue;
    }
    const std::string name = ProposedName(path);
    if (!RecorderHolds(name)) {
      if (!AddRow(name, size, path)) {
        refused[static_cast<std::size_t>(RefusalReason::kOther)].push_back(
            QFileInfo(path).fileName());
      }
      continue;
    }
    // The recorder holds the name: replace it, rename the file, or leave it out.
    if (lastAnswer != 2 && lastAnswer != 5) {
      // For picked files the flag means that more files follow, for dropped ones that more than
      // one came. With three files, a clash on the last one gives false when picked and true when
      // dropped.
      const bool several = dropped ? paths.size() > 1 : i + 1 < paths.size();
      lastAnswer = AskChoice(static_cast<int>(ChoiceMode::kSend), several, TitleText(name), this);
    }
    // Answer 1 adds this file and 2 also adds later clashing ones without asking. Answers 4 and 5
    // reach neither branch: the file is left out by the user's choice and is not reported as
    // refused.
    if (lastAnswer == 1 || lastAnswer == 2) {
      AddRow(name, size, path);
    } else if (lastAnswer == 3) {
      const std::string entered = AskNewName(name);
      if (entered.empty()) {
        // A cancelled rename leaves this file out. Neither 4 nor the 1 set after a successful
        // rename is kept for later files, so the next clash asks again.
        lastAnswer = 4;
      } else {
        AddRow(entered, size, path);
        lastAnswer = 1;
      }
    }
  }
  ShowValues();
  const QString text = BuildRefusalText(refused);
  if (!text.isEmpty()) {
    ShowMessageBox(this, text, QStringLiteral("追加ｴﾗｰ"), MessageIcon::kStop);
  }
}

// Reasons without files get no heading. With "a.m2t" unopenable and "b.m2t" over the limit, the
// text is the introduction, the unopenable heading, a.m2t, the limit heading and b.m2t.
QString CMultiSendDlg::BuildRefusalText(const RefusedFiles& refused) {
  static constexpr RefusalReason kOrder[] = {RefusalReason::kUnopenable, RefusalReason::kExtension,
                                             RefusalReason::kBroken,     RefusalReason::kListed,
                                             RefusalReason::kLimit,      RefusalReason::kOther};
  QString text;
  for (const RefusalReason reason : kOrder) {
    const QStringList& files = refused[static_cast<std::size_t>(reason)];
    if (files.isEmpty()) {
      continue;
    }
    text += Headings(reason);
    for (const QString& file : files) {
      text += file + QStringLiteral("\r\n");
    }
  }
  if (text.isEmpty()) {
    return {};
  }
  return QStringLiteral("以下のﾌｧｲﾙはﾘｽﾄに追加できませんでした。\r\n") + text;
}

void CMultiSendDlg::accept() {
  // Emptied first so that accepting again does not repeat items.
  m_items.clear();
  for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
    TransferItem item;
    item.m_remoteName = RowName(row);
    item.m_localPath = RowPath(row);
    // The size comes back from the formatted cell, in the same rounded-up units as the total. The
    // list has no duration, so that field of the item is not set here.
    item.m_sizeKib =
        static_cast<std::uint32_t>(ParseThousands(m_list->Text(row, kSizeColumn).toStdString()));
    m_items.push_back(std::move(item));
  }
  // Called last, so the items are complete by the time the dialog closes and its caller reads
  // Items().
  QDialog::accept();
}
