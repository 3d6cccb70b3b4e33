// The document's edit flow (command 32810) in the whole window against the virtual recorder: the
// remote controller closed while the editor runs and open again afterwards, the catalogue read
// again, and the thumbnails and the selection as the editor's result says.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "edit_test_support.h"
#include "main_frame.h"
#include "marker_bar.h"
#include "qt_test_support.h"
#include "record_edit_dlg.h"
#include "resource_ids.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"

namespace edittest {
namespace {

const std::string kTitle = "01ch 番組";
const std::string kOther = "02ch 天気";

class EditDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ClearSettings();
  }
  void TearDown() override {
    if (m_app) {
      m_app->MainFrame()->close();
      m_app->Shutdown();
    }
  }

  // Both recordings on the recorder, the window connected with a remote controller open, and
  // kTitle selected with these markers.
  void Start(const std::vector<int>& markers) {
    ASSERT_TRUE(m_rig.Import(Clip(300), kTitle));
    ASSERT_TRUE(m_rig.Import(Clip(300), kOther));
    ASSERT_GT(m_rig.Fixture().Serve(), 0);
    m_app = std::make_unique<CTaviCtrlApp>();
    CTaviCtrlApp::Options options;
    options.m_splashMs = 0;
    ASSERT_TRUE(m_app->InitInstance(options));
    Frame()->SetRemoteControllerFactory(CRecordingRemote::Factory(&m_remote));
    ASSERT_TRUE(Frame()->Commands().Execute(res::kConnect));
    ASSERT_TRUE(Doc()->IsConnected());
    ASSERT_TRUE(WriteMarkerTimes(Doc()->Link(), Cp932(kTitle), markers));
    Frame()->ShowRemote(true);
    ASSERT_TRUE(m_remote.m_running);
    ASSERT_TRUE(Doc()->Select(Doc()->FindByTitle(Cp932(kTitle))));
    m_rig.ClearLog();
  }

  // Runs command 32810 with `drive` acting in the editor once its pictures are there.
  void Edit(const std::function<void(CRecordEditDlg*)>& drive) {
    bool driven = false;
    QTimer::singleShot(0, [&] {
      auto* editor = qobject_cast<CRecordEditDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(editor, nullptr);
      m_remoteRanDuringEdit = m_remote.m_running;
      ASSERT_TRUE(QTest::qWaitFor([editor] { return !editor->IsWorkerRunning(); }, 30000));
      drive(editor);
      driven = true;
      // Whatever the drive did, the editor goes.
      if (editor->isVisible()) editor->Button(EditButton::kClose)->click();
    });
    EXPECT_TRUE(Frame()->Commands().Execute(res::kEdit));
    EXPECT_TRUE(driven);
  }

  std::string Selected() {
    const CatalogueEntry* record = Doc()->Record(Doc()->GetSelection());
    return record != nullptr ? Cp932ToUtf8(record->m_title) : std::string();
  }

  CMainFrame* Frame() const { return m_app->MainFrame(); }
  CTaviCtrlDoc* Doc() const { return m_app->Document(); }

  CMessageRecorder m_boxes{MessageResult::kYes};
  EditRig m_rig;
  RemoteRecord m_remote;  // outlives the window's remote controllers
  std::unique_ptr<CTaviCtrlApp> m_app;
  bool m_remoteRanDuringEdit = true;
};

TEST_F(EditDocumentTest, TheRemoteControllerIsClosedWhileTheEditorRuns) {
  Start({0, 100});
  Edit([](CRecordEditDlg*) {});
  EXPECT_FALSE(m_remoteRanDuringEdit);
  EXPECT_TRUE(m_remote.m_running);
  EXPECT_EQ(m_remote.m_stops, 1);
  EXPECT_EQ(m_remote.m_starts, 2);
  EXPECT_EQ(Selected(), kTitle);
  // The catalogue was read again after the editor.
  int lists = 0;
  for (const auto& c : m_rig.Commands()) lists += c.m_code == 0x83 ? 1 : 0;
  EXPECT_EQ(lists, 1);
}

TEST_F(EditDocumentTest, ATruncatedRecordingStaysSelected) {
  Start({0, 100});
  Edit([](CRecordEditDlg* editor) {
    CMarkerBar* bar = editor->Bar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->CellX(1) + 60, 50));
    ASSERT_TRUE(bar->HasSingle());
    editor->Button(EditButton::kTruncate)->click();
  });
  EXPECT_EQ(Selected(), kTitle);
  const CatalogueEntry* record = Doc()->Record(Doc()->GetSelection());
  ASSERT_NE(record, nullptr);
  EXPECT_LE(record->m_duration, 101u);
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{"truncate(" + kTitle + ", 100)"}));
}

TEST_F(EditDocumentTest, PiecesOfASplitAtAllMarkersTakeTheEditorsPictures) {
  Start({0, 100, 200});
  Edit([](CRecordEditDlg* editor) { editor->Button(EditButton::kSplitAll)->click(); });
  ASSERT_EQ(Doc()->GetCount(), 4);
  for (const char* piece : {"-000", "-001", "-002"}) {
    const std::string title = Cp932(kTitle + piece);
    const int index = Doc()->FindByTitle(title);
    ASSERT_GE(index, 0) << piece;
    const ThumbnailEntry* thumbnail = Doc()->ThumbnailAt(Doc()->FindThumbnail(title));
    ASSERT_NE(thumbnail, nullptr) << piece;
    EXPECT_EQ(thumbnail->m_picture.Width(), 88) << piece;
  }
  EXPECT_LT(Doc()->FindThumbnail(Cp932(kTitle)), 0);
  // No picture was fetched for the pieces: the editor had them.
  for (const auto& c : m_rig.Commands()) {
    EXPECT_TRUE(c.m_code != 0x86 && c.m_code != 0x82) << Describe(c) << " " << int(c.m_code);
  }
  // The last new recording in the catalogue's order is selected.
  int last_new = 0;
  for (int i = 0; i < Doc()->GetCount(); ++i) {
    if (Cp932ToUtf8(Doc()->Record(i)->m_title) != kOther) last_new = i;
  }
  EXPECT_EQ(Doc()->GetSelection(), last_new);
  EXPECT_TRUE(m_remote.m_running);
}

TEST_F(EditDocumentTest, TheNewPartOfASplitGetsItsPictureAndTheSelection) {
  Start({0, 100});
  Edit([](CRecordEditDlg* editor) {
    CMarkerBar* bar = editor->Bar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->CellX(1) + 60, 50));
    editor->Button(EditButton::kSplit)->click();
  });
  EXPECT_EQ(m_rig.Operations(), (std::vector<std::string>{"split(" + kTitle + ", 100, )"}));
  ASSERT_EQ(Doc()->GetCount(), 3);
  int new_index = -1;
  for (int i = 0; i < Doc()->GetCount(); ++i) {
    const std::string title = Cp932ToUtf8(Doc()->Record(i)->m_title);
    if (title != kTitle && title != kOther) new_index = i;
  }
  ASSERT_GE(new_index, 0);
  EXPECT_GE(Doc()->FindThumbnail(Doc()->Record(new_index)->m_title), 0);
  EXPECT_EQ(Doc()->GetSelection(), new_index);
}

TEST_F(EditDocumentTest, ALockedRecordingCannotBeEdited) {
  Start({0});
  ASSERT_EQ(Doc()->Link().SetLock(Cp932(kTitle), true), 0);
  ASSERT_TRUE(Doc()->ReloadCatalogue());
  ASSERT_TRUE(Doc()->Select(Doc()->FindByTitle(Cp932(kTitle))));
  Frame()->Commands().UpdateUi();
  EXPECT_FALSE(Frame()->Commands().Execute(res::kEdit));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace edittest
