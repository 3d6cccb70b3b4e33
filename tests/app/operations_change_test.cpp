// Rename, lock and delete from the window against the in-process virtual recorder; each test
// ends with what the recorder now holds.

#include <QLineEdit>
#include <QMenu>
#include <memory>

#include "cp932.h"
#include "dib_static.h"
#include "menus.h"
#include "name_dlg.h"
#include "operations_fixture.h"
#include "resource_ids.h"
#include "tavi_list_view.h"
#include "test_text.h"
#include "thumbnail_entry.h"

namespace optest {
namespace {

using RenameTest = OperationsTest;
using LockTest = OperationsTest;
using DeleteTest = OperationsTest;

// A step that types `utf8` into the name dialog and confirms it.
CModalScript::Step Type(const std::string& utf8, QString* shown = nullptr) {
  // The text is captured by value because the step runs later, when the dialog opens and the
  // caller's temporary string is gone. `shown` is kept as a pointer, so the variable behind it
  // must live until the step has run.
  return [utf8, shown](QDialog* dialog) {
    // The cast is unchecked: the step has to be queued under "CNameDlg", as the tests below do.
    auto* names = static_cast<CNameDlg*>(dialog);
    if (shown != nullptr) {
      *shown = names->NameEdit()->text();
    }
    names->NameEdit()->setText(QString::fromStdString(utf8));
    // Goes through the dialog's own acceptance, which can refuse the text and leave the dialog
    // open.
    names->accept();
  };
}

TEST_F(RenameTest, ALockedRecordingIsRefused) {
  Import("01ch 鍵付き", true);
  StartConnected();
  EXPECT_FALSE(Frame()->Commands().State(res::kRename).m_enabled);
  // The command is disabled for a locked recording, so the refusal is tested on the document
  // itself. It must hold there too, for callers that do not look at the command state.
  EXPECT_FALSE(Doc()->RenameRecording(CTaviCtrlDoc::kSelectedRecording));
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{BoxOf(res::kStrRenameLocked, res::kStrRenameError,
                                                     MessageIcon::kStop)});
  EXPECT_TRUE(m_dialogs.Seen().isEmpty());
  EXPECT_EQ(CountCommands(0x21), 0);
  EXPECT_EQ(HeldTitles(), std::vector<std::string>{"01ch 鍵付き"});
}

TEST_F(RenameTest, AnExistingNameIsRefusedAndAskedAgainThenThePictureFollows) {
  Import("01ch 朝");
  Import("01ch 昼");
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 朝"));
  // The slot and its picture are noted before the rename. Afterwards the new title must be found
  // in the same slot with an equal picture, which shows that the entry was retitled and not built
  // anew.
  const int slot = Doc()->FindThumbnail(Cp932("01ch 朝"));
  ASSERT_GE(slot, 0);
  const QImage picture = DibToQImage(Doc()->ThumbnailAt(slot)->m_picture);
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(Frame()->Commands().Execute(res::kShowRemote));
  // Showing the remote controller may already have reported a recording. Clearing the events makes
  // the front entry, read at the end, the first one caused by the rename.
  m_remote.m_events.clear();

  QString first_shown;
  QString second_shown;
  // The first step types a title that the second recording already has, which brings the error box
  // and another dialog. The second step answers that dialog with a free name. Both must be queued
  // before the command runs, since the whole exchange happens inside Execute.
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type("01ch 昼", &first_shown));
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type("朝の番組", &second_shown));
  EXPECT_TRUE(Execute(res::kRename));

  // Each round shows the current title, not what was typed before.
  EXPECT_EQ(first_shown, QString::fromUtf8("01ch 朝"));
  EXPECT_EQ(second_shown, QString::fromUtf8("01ch 朝"));
  EXPECT_EQ(m_dialogs.Pending(), 0);
  EXPECT_EQ(BoxesOf(m_boxes),
            std::vector<Box>{BoxOf(res::kStrNameExists, res::kStrInputError, MessageIcon::kStop)});
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"朝の番組", "01ch 昼"}));
  // Two names were typed but one command was sent: the taken name was stopped on this side.
  EXPECT_EQ(CountCommands(0x21), 1);
  EXPECT_EQ(DocTitles(), (std::vector<std::string>{"朝の番組", "01ch 昼"}));
  EXPECT_EQ(ListTitles(), DocTitles());
  EXPECT_EQ(Doc()->GetSelection(), 0);
  // The picture moved to the new title; the remote controller hears the renamed recording.
  EXPECT_EQ(Doc()->FindThumbnail(Cp932("01ch 朝")), -1);
  ASSERT_EQ(Doc()->FindThumbnail(Cp932("朝の番組")), slot);
  EXPECT_EQ(DibToQImage(Doc()->ThumbnailFor(0)->m_picture), picture);
  // Guards the call to front(), which is undefined on an empty container.
  ASSERT_FALSE(m_remote.m_events.empty());
  EXPECT_EQ(m_remote.m_events.front().m_title, Cp932("朝の番組"));
}

TEST_F(RenameTest, AnEmptyNameIsRefusedInsideTheDialog) {
  Import("01ch 夜");
  StartConnected();
  QString restored;
  bool stayed_open = false;
  m_dialogs.Then(QStringLiteral("CNameDlg"), [&](QDialog* dialog) {
    auto* names = static_cast<CNameDlg*>(dialog);
    names->NameEdit()->setText(QString());
    names->accept();
    // Read straight after accept(): a dialog still visible here has refused the empty text.
    stayed_open = dialog->isVisible();
    // The selected text equals the title only when the title was put back and is selected from end
    // to end, so one comparison covers both.
    restored = names->NameEdit()->selectedText();
    // Ends the modal dialog; without it Execute would keep waiting, because the refused accept()
    // left the dialog open.
    dialog->reject();
  });
  // Execute returns true even though the dialog was cancelled, so its result does not tell whether
  // a name changed. The recorder's titles do.
  EXPECT_TRUE(Execute(res::kRename));
  EXPECT_TRUE(stayed_open);
  EXPECT_EQ(restored, QString::fromUtf8("01ch 夜"));  // put back and selected
  EXPECT_EQ(BoxesOf(m_boxes),
            std::vector<Box>{BoxOf(res::kStrNameMissing, res::kStrInputError, MessageIcon::kStop)});
  EXPECT_EQ(CountCommands(0x21), 0);
  EXPECT_EQ(HeldTitles(), std::vector<std::string>{"01ch 夜"});
}

TEST_F(RenameTest, TheCurrentNameDoesNothing) {
  Import("01ch 夕");
  StartConnected();
  m_dialogs.Then(QStringLiteral("CNameDlg"), Type("01ch 夕"));
  // The document's own title is no duplicate here: the call succeeds with no box, no second dialog
  // and nothing sent.
  EXPECT_TRUE(Doc()->RenameRecording(0));
  EXPECT_EQ(m_dialogs.Pending(), 0);
  EXPECT_TRUE(m_boxes.Boxes().empty());
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(HeldTitles(), std::vector<std::string>{"01ch 夕"});
}

TEST_F(RenameTest, ApplyRenameKeepsWhatTheRecorderStores) {
  Import("01ch 元");
  Import("01ch 他");
  StartConnected();
  // A 34-byte name reaches the recorder as at most 31 bytes, never half a character: 30.
  const std::string long_name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234長長";
  // The name is 26 letters, 4 digits and two characters of 2 bytes each, 34 bytes in all. A cut at
  // 31 would keep the first byte of the first 長, so that byte is dropped as well and 30 remain.
  EXPECT_TRUE(Doc()->ApplyRename(Cp932(long_name), 0));
  const std::string kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{kept, "01ch 他"}));
  // The document has to show the shortened name the recorder stores, not the longer one passed in.
  // Otherwise later commands would use a title the recorder does not hold.
  EXPECT_EQ(DocTitles(), HeldTitles());
  // An existing or empty name is refused before anything is sent.
  ClearCommands();
  EXPECT_FALSE(Doc()->ApplyRename(Cp932("01ch 他"), 0));
  EXPECT_FALSE(Doc()->ApplyRename("", 0));
  // Index 5 is out of range with two recordings; it is refused by the return value and sends
  // nothing.
  EXPECT_FALSE(Doc()->ApplyRename("x", 5));
  EXPECT_TRUE(Commands().empty());
  // A name the recorder refuses (a control character) changes nothing and shows nothing.
  EXPECT_FALSE(Doc()->ApplyRename("tab\there", 1));
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{kept, "01ch 他"}));
  EXPECT_EQ(DocTitles(), HeldTitles());
  // ApplyRename reports failure through its return value alone. In the tests above,
  // RenameRecording is the one that shows boxes.
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(LockTest, LockAndUnlockFromTheCommandAndTheContextMenu) {
  Import("01ch 大事");
  Import("01ch 普通");
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 大事"));
  EXPECT_FALSE(Frame()->Commands().State(res::kLock).m_checked);
  EXPECT_TRUE(Execute(res::kLock));
  // The lock is checked in three places: the recorder's recording, the document's record and the
  // mark in the second column of the list. The other recording must stay unlocked.
  EXPECT_TRUE(HeldRecording("01ch 大事")->m_locked);
  EXPECT_FALSE(HeldRecording("01ch 普通")->m_locked);
  EXPECT_EQ(Doc()->Record(0)->m_locked, 1u);
  EXPECT_EQ(Frame()->ListView()->topLevelItem(0)->text(1), QString::fromUtf8("○"));
  EXPECT_TRUE(Frame()->Commands().State(res::kLock).m_checked);
  // Locked: rename, delete and join are off, copy stays on.
  EXPECT_FALSE(Frame()->Commands().State(res::kRename).m_enabled);
  EXPECT_FALSE(Frame()->Commands().State(res::kDelete).m_enabled);
  EXPECT_FALSE(Frame()->Commands().State(res::kJoin).m_enabled);
  EXPECT_TRUE(Frame()->Commands().State(res::kCopy).m_enabled);

  // The context menu of a recording runs the same command.
  std::unique_ptr<QMenu> menu(
      BuildContextMenu(res::kMenuOnRecording, Frame()->Commands(), nullptr));
  QAction* lock = nullptr;
  for (QAction* action : menu->actions()) {
    // Actions are matched by the command id in their data, so the search does not depend on the
    // menu wording. If none matches, the pointer stays null and the assertion below stops the test
    // before it is used.
    lock = action->data().toInt() == res::kLock ? action : lock;
  }
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->isChecked());
  lock->trigger();
  // Waits for the state instead of reading it once, so the test does not rely on the unlock being
  // finished when trigger() returns.
  EXPECT_TRUE(WaitFor([this] { return Doc()->Record(0)->m_locked == 0; }));
  EXPECT_FALSE(HeldRecording("01ch 大事")->m_locked);
  EXPECT_EQ(Frame()->ListView()->topLevelItem(0)->text(1), QString());
  // One command for the lock and one for the unlock: both directions use the same code.
  EXPECT_EQ(CountCommands(0x22), 2);
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(DeleteTest, CancelKeepsTheRecording) {
  Import("01ch 残す");
  StartConnected();
  // Must be queued before Execute, because the question is asked and answered inside that call.
  m_boxes.Answer(MessageResult::kCancel);
  EXPECT_TRUE(Execute(res::kDelete));
  const QString question = QString::fromUtf8("[01ch 残す]を本当に削除しても宜しいですか?");
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(BoxesOf(m_boxes)[0],
            (Box{question, QString::fromUtf8("確認"), MessageIcon::kInformation}));
  EXPECT_EQ(m_boxes.Boxes()[0].m_buttons, MessageButtons::kOkCancel);
  // Nothing is sent to the recorder until the question has been confirmed.
  EXPECT_EQ(CountCommands(0x20), 0);
  EXPECT_EQ(HeldTitles(), std::vector<std::string>{"01ch 残す"});
  EXPECT_EQ(Doc()->GetCount(), 1);
}

TEST_F(DeleteTest, DeletingTheLastRowSelectsTheNewLastRow) {
  Import("01ch 一");
  Import("01ch 二");
  Import("01ch 三");
  StartConnected();
  ASSERT_TRUE(SelectTitle("01ch 三"));
  const int deleted_slot = Doc()->FindThumbnail(Cp932("01ch 三"));
  ASSERT_GE(deleted_slot, 0);
  // No answer is queued here, and the box then counts as confirmed, so the delete goes ahead.
  EXPECT_TRUE(Execute(res::kDelete));
  EXPECT_EQ(HeldTitles(), (std::vector<std::string>{"01ch 一", "01ch 二"}));
  EXPECT_EQ(DocTitles(), HeldTitles());
  EXPECT_EQ(ListTitles(), HeldTitles());
  // The deleted row was index 2. With two rows left that index is gone, so the selection falls
  // back to 1, and the list below must agree.
  EXPECT_EQ(Doc()->GetSelection(), 1);
  EXPECT_TRUE(Frame()->ListView()->topLevelItem(1)->isSelected());
  // The thumbnail of the deleted title is dropped, while those of the two that remain can still be
  // found.
  EXPECT_EQ(Doc()->FindThumbnail(Cp932("01ch 三")), -1);
  EXPECT_GE(Doc()->FindThumbnail(Cp932("01ch 一")), 0);
  EXPECT_GE(Doc()->FindThumbnail(Cp932("01ch 二")), 0);
  // A recording in the middle: the one after it takes its place as the selection.
  ASSERT_TRUE(SelectTitle("01ch 一"));
  EXPECT_TRUE(Execute(res::kDelete));
  EXPECT_EQ(HeldTitles(), std::vector<std::string>{"01ch 二"});
  EXPECT_EQ(Doc()->GetSelection(), 0);
  EXPECT_EQ(m_boxes.Boxes().size(), 2u);  // the two questions
}

TEST_F(DeleteTest, DeletingTheOnlyRecordingLeavesNoSelection) {
  Import("01ch 唯一");
  StartConnected();
  // Connecting has selected the first recording, so the delete command has a target without a call
  // to SelectTitle.
  EXPECT_EQ(Doc()->GetSelection(), 0);
  EXPECT_TRUE(Execute(res::kDelete));
  EXPECT_TRUE(Held().empty());
  EXPECT_EQ(Doc()->GetCount(), 0);
  // With no rows left, the selection is -1 and not 0, which would point at a missing record. The
  // delete command is disabled for the same state.
  EXPECT_EQ(Doc()->GetSelection(), -1);
  EXPECT_EQ(Frame()->ListView()->topLevelItemCount(), 0);
  EXPECT_FALSE(Doc()->ThumbnailAt(0)->m_picture.IsPresent());
  EXPECT_FALSE(Frame()->Commands().State(res::kDelete).m_enabled);
}

TEST_F(DeleteTest, ALockedRecordingIsRefused) {
  Import("01ch 消せない", true);
  StartConnected();
  // The lock is checked before the question is asked, so the one box shown is the refusal.
  EXPECT_FALSE(Doc()->DeleteRecording(CTaviCtrlDoc::kSelectedRecording));
  EXPECT_EQ(BoxesOf(m_boxes), std::vector<Box>{BoxOf(res::kStrDeleteLocked, res::kStrDeleteError,
                                                     MessageIcon::kStop)});
  EXPECT_EQ(CountCommands(0x20), 0);
  EXPECT_EQ(HeldTitles(), std::vector<std::string>{"01ch 消せない"});
}

TEST_F(DeleteTest, OperationsDoNothingWhileDisconnected) {
  Import("01ch 切断");
  StartConnected();
  ASSERT_TRUE(Execute(res::kDisconnect));
  // Drops what was sent up to and during the disconnect, so that the empty list checked at the end
  // speaks for the six calls alone.
  ClearCommands();
  // Index 0 named a recording while connected, so these calls fail because of the lost connection
  // and not because of a bad index. They fail quietly, with no box and no dialog.
  EXPECT_FALSE(Doc()->DeleteRecording(0));
  EXPECT_FALSE(Doc()->RenameRecording(0));
  EXPECT_FALSE(Doc()->ToggleLock(0));
  EXPECT_FALSE(Doc()->CopyRecording(0));
  EXPECT_FALSE(Doc()->JoinRecordings(0));
  EXPECT_FALSE(Doc()->RemoveRecord(0));
  EXPECT_TRUE(m_boxes.Boxes().empty());
  EXPECT_TRUE(m_dialogs.Seen().isEmpty());
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(HeldTitles(), std::vector<std::string>{"01ch 切断"});
}

}  // namespace
}  // namespace optest
