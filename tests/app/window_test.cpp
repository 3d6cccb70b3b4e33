// The window without a recorder: start-up and shutdown with the settings, the commands while
// disconnected, the connect failure, the view switch and the drop rules.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolBar>

#include "about_dlg.h"
#include "app_events.h"
#include "app_settings.h"
#include "artwork.h"
#include "data_bar.h"
#include "dib_static.h"
#include "free_space_bar.h"
#include "main_frame.h"
#include "qt_test_support.h"
#include "read_recording_picture.h"
#include "resource_ids.h"
#include "screen_up_dlg.h"
#include "splash_dlg.h"
#include "string_table.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"
#include "tavi_index_view.h"
#include "tavi_list_view.h"
#include "thumbnail_entry.h"
#include "usbdriver/usb_driver_testing.h"
#include "version_info.h"
#include "view_host.h"
#include "window_placement.h"

namespace {

// Runs the real application object against cleared settings and a server address without a
// recorder. The settings are cleared before each test because a start reads them and an exit
// writes them, so one test's values would otherwise reach the next.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ClearSettings();
    // No recorder answers here.
    setenv("TAVI_USBIP_SERVERS", "127.0.0.1:9", 1);
    // Comes after setenv, so that the address is already in the environment when the backends are
    // chosen.
    usbdriver::UseConfiguredBackends();
  }

  // Starts `app` with remote controllers that write into m_remote.
  CMainFrame* StartWithRemote(CTaviCtrlApp& app) {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a pointer cannot do.
    EXPECT_TRUE(app.InitInstance(NoSplash()));
    // Set before any remote controller is started, so that ShowRemote builds recording ones. The
    // pointer to m_remote stays valid because `app` is a local of the test body and goes before
    // the fixture's members.
    app.MainFrame()->SetRemoteControllerFactory(CRecordingRemote::Factory(&m_remote));
    return app.MainFrame();
  }

  RemoteRecord m_remote;  // outlives the window's remote controllers

  // A splash time of 0 keeps start-up from waiting for the picture; the dialog has its own test in
  // SplashClosesByItself.
  static CTaviCtrlApp::Options NoSplash() {
    CTaviCtrlApp::Options options;
    options.m_splashMs = 0;
    return options;
  }
};

// The inner block closes and destroys the application before the settings are read, so the second
// half sees what a finished run leaves behind, including keys whose values were never changed from
// their defaults.
TEST_F(WindowTest, FirstStartUsesTheDefaultsAndExitWritesEverySetting) {
  {
    CTaviCtrlApp app;
    ASSERT_TRUE(app.InitInstance(NoSplash()));
    CMainFrame* frame = app.MainFrame();
    EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("タビボⅡ コントローラ Ver. 1.0"));
    EXPECT_EQ(frame->frameGeometry().size(), QSize(800, 550));  // the frame, title bar included
    const DocumentSettings& s = app.Document()->Settings();
    EXPECT_EQ(s.m_curDir, QDir::homePath());
    EXPECT_EQ(s.m_appPath, QString());
    EXPECT_EQ(s.m_sortAscend, 1);
    EXPECT_EQ(s.m_sortMode, 0);
    EXPECT_EQ(s.m_recTime, 0);
    EXPECT_EQ(s.m_inputPort, -1);
    EXPECT_EQ(s.m_bitrate, -1);
    EXPECT_EQ(s.m_reso, -1);
    EXPECT_EQ(frame->IndexView()->SizeIndex(), 3);
    EXPECT_EQ(frame->ActiveView(), frame->IndexView());
    frame->close();
    app.Shutdown();
  }
  QSettings settings;
  for (const char* key : {"RecTime", "Inputport", "Bitrate", "Reso", "CurDir", "AppPath", "Convert",
                          "ConvertPlay", "SortMode", "SortAscend", "AutoClose"}) {
    EXPECT_TRUE(settings.contains(QStringLiteral("DocumentData/") + QString::fromLatin1(key)))
        << key;
  }
  // The key names follow the fields of the Win32 WINDOWPLACEMENT structure, with points and
  // rectangles split into one key for each number.
  for (const char* key :
       {"flags", "showCmd", "ptMinPosition.x", "ptMinPosition.y", "ptMaxPosition.x",
        "ptMaxPosition.y", "rcNormalPosition.left", "rcNormalPosition.top",
        "rcNormalPosition.right", "rcNormalPosition.bottom"}) {
    EXPECT_TRUE(settings.contains(QStringLiteral("MainFrame/") + QString::fromLatin1(key))) << key;
  }
  EXPECT_TRUE(settings.contains(QStringLiteral("ControlBar/State")));
  EXPECT_EQ(settings.value(QStringLiteral("IndexView/IndexSize")).toInt(), 3);
  // Only the width is compared, since the position may depend on the platform. Right minus left
  // gives 800, the same outer width as frameGeometry above.
  EXPECT_EQ(settings.value(QStringLiteral("MainFrame/rcNormalPosition.right")).toInt() -
                settings.value(QStringLiteral("MainFrame/rcNormalPosition.left")).toInt(),
            800);
}

// Changes one thing of each kind (geometry, document settings, thumbnail size, a hidden toolbar),
// ends the first application and looks for all of them in a second one. The two share nothing but
// the stored settings, so the first must be shut down before the second starts.
TEST_F(WindowTest, PlacementSettingsAndBarsComeBackAtTheNextStart) {
  {
    CTaviCtrlApp app;
    ASSERT_TRUE(app.InitInstance(NoSplash()));
    CMainFrame* frame = app.MainFrame();
    // setGeometry leaves out the window frame, as geometry() does in the second half, so the two
    // rectangles compare directly.
    frame->setGeometry(40, 60, 900, 620);
    DocumentSettings& s = app.Document()->Settings();
    s.m_curDir = QStringLiteral("/tmp/録画");
    s.m_appPath = QStringLiteral("/usr/bin/player");
    s.m_convert = 1;
    s.m_autoClose = 1;
    s.m_recTime = 3600;
    frame->IndexView()->SetSizeIndex(5);
    frame->Commands().Execute(res::kToggleToolbar3);
    // isVisibleTo asks whether the bar would show if the frame were shown, so the answer does not
    // depend on the frame itself being on screen.
    EXPECT_FALSE(frame->Toolbar(3)->isVisibleTo(frame));
    frame->close();
    app.Shutdown();
  }
  CTaviCtrlApp app;
  ASSERT_TRUE(app.InitInstance(NoSplash()));
  CMainFrame* frame = app.MainFrame();
  EXPECT_EQ(frame->geometry(), QRect(40, 60, 900, 620));
  const DocumentSettings& s = app.Document()->Settings();
  EXPECT_EQ(s.m_curDir, QStringLiteral("/tmp/録画"));
  EXPECT_EQ(s.m_appPath, QStringLiteral("/usr/bin/player"));
  EXPECT_EQ(s.m_convert, 1);
  EXPECT_EQ(s.m_autoClose, 1);
  EXPECT_EQ(s.m_recTime, 3600);
  // The stored size 5 must still be there after the view has handled a disconnected update.
  frame->IndexView()->OnDocUpdate(UpdateHint::kDisconnected);
  EXPECT_EQ(frame->IndexView()->SizeIndex(), 5);
  EXPECT_FALSE(frame->Toolbar(3)->isVisibleTo(frame));
  // The command's check mark has to agree with the restored bar. Toolbar 2 was never touched and
  // serves as the comparison.
  EXPECT_FALSE(frame->Commands().State(res::kToggleToolbar3).m_checked);
  EXPECT_TRUE(frame->Commands().State(res::kToggleToolbar2).m_checked);
}

// The placement is written before the application exists, as an earlier run would have left it.
// Its normal rectangle is 700 x 500 (710 - 10 by 520 - 20), kept beside the maximised state for
// the time the window is restored.
TEST_F(WindowTest, StoredMaximisedStateIsApplied) {
  WindowPlacement stored;
  stored.m_showCmd = kShowMaximized;
  stored.m_left = 10;
  stored.m_top = 20;
  stored.m_right = 710;
  stored.m_bottom = 520;
  ASSERT_TRUE(WritePlacement(QStringLiteral("MainFrame"), stored));
  CTaviCtrlApp app;
  ASSERT_TRUE(app.InitInstance(NoSplash()));
  // windowState is a set of flags, so the maximised bit is tested with & and other bits may be set
  // as well.
  EXPECT_TRUE(app.MainFrame()->windowState() & Qt::WindowMaximized);
  WindowPlacement read;
  // Read while the window is still open: applying a placement must leave the stored copy as it
  // was.
  ReadPlacement(QStringLiteral("MainFrame"), read, WindowPlacement{});
  EXPECT_EQ(read, stored);
}

TEST_F(WindowTest, ConnectFailureShowsBox28672AndLeavesConnectEnabled) {
  CTaviCtrlApp app;
  ASSERT_TRUE(app.InitInstance(NoSplash()));
  CMainFrame* frame = app.MainFrame();
  // Must exist before the command runs, as it collects the message boxes that follow.
  CMessageRecorder boxes;
  // True means that the command was enabled and ran, not that it succeeded: the connection fails
  // here and Execute still returns true. A disabled command returns false, as the next test shows.
  EXPECT_TRUE(frame->Commands().Execute(res::kConnect));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].m_textId, 28672);
  EXPECT_EQ(boxes.Boxes()[0].m_captionId, 28673);
  EXPECT_EQ(boxes.Boxes()[0].m_text, QString::fromUtf8("ﾀﾋﾞﾎﾞと接続できませんでした。"));
  EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("接続ｴﾗｰ"));
  EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kStop);
  EXPECT_EQ(boxes.Boxes()[0].m_owner, frame);
  EXPECT_FALSE(app.Document()->IsConnected());
  EXPECT_TRUE(frame->Commands().State(res::kConnect).m_enabled);
  // A second attempt fails the same way (the link was not left half open).
  frame->Commands().Execute(res::kConnect);
  EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST_F(WindowTest, DisconnectedCommandsFollowTheirRulesInMenusAndToolbars) {
  CTaviCtrlApp app;
  ASSERT_TRUE(app.InitInstance(NoSplash()));
  CCommandTable& commands = app.MainFrame()->Commands();
  // The actions' states are read directly below, so they are brought up to date first.
  commands.UpdateUi();
  // Each command is checked twice, once as menus and toolbars show it and once through Execute, so
  // that code calling the table directly meets the same rule as a click.
  for (int id : {res::kRefresh, res::kDisconnect, res::kReceive, res::kSend, res::kRename,
                 res::kLock, res::kShowRemote, res::kLarger, res::kSmaller}) {
    EXPECT_FALSE(commands.Action(id)->isEnabled()) << id;
    EXPECT_FALSE(commands.Execute(id)) << id;  // a disabled command never runs
  }
  for (int id :
       {res::kConnect, res::kViewSwitch, res::kDirectorySettings, res::kPlayOnPc, res::kAppAbout}) {
    EXPECT_TRUE(commands.Action(id)->isEnabled()) << id;
  }
  EXPECT_FALSE(commands.Action(res::kLock)->isChecked());
  EXPECT_EQ(commands.Action(res::kConnect)->toolTip(), QString::fromUtf8("接続"));
  EXPECT_EQ(commands.Action(res::kConnect)->statusTip(),
            QString::fromUtf8("ﾊﾟｿｺﾝとﾀﾋﾞﾎﾞとを接続します"));
  // The & marks the menu's shortcut letter, as is usual in Qt. It belongs to the menu text only;
  // the tooltip above has the word without it.
  EXPECT_EQ(commands.Action(res::kConnect)->text(), QString::fromUtf8("接続(&C)"));
  EXPECT_EQ(app.MainFrame()->Toolbar(1)->windowTitle(), QString::fromUtf8("接続"));
  EXPECT_EQ(app.MainFrame()->Toolbar(2)->windowTitle(), QString::fromUtf8("PC管理"));
  EXPECT_EQ(app.MainFrame()->Toolbar(3)->windowTitle(), QString::fromUtf8("タビボ操作"));
  EXPECT_EQ(app.MainFrame()->DataBar()->windowTitle(), QString::fromUtf8("File Data"));
  EXPECT_EQ(app.MainFrame()->FreeSpaceBar()->windowTitle(), QString::fromUtf8("タビボの空き容量"));
}

TEST_F(WindowTest, ViewSwitchTwiceReturnsToTheThumbnails) {
  CTaviCtrlApp app;
  ASSERT_TRUE(app.InitInstance(NoSplash()));
  CMainFrame* frame = app.MainFrame();
  EXPECT_EQ(frame->ActiveView(), frame->IndexView());
  frame->Commands().Execute(res::kViewSwitch);
  EXPECT_EQ(frame->ActiveView(), frame->ListView());
  frame->Commands().Execute(res::kViewSwitch);
  EXPECT_EQ(frame->ActiveView(), frame->IndexView());
}

TEST_F(WindowTest, DropRules) {
  // Three conditions must hold together: the first argument (connected) is true, there is exactly
  // one file, and its name ends in .m2t in upper or lower case.
  EXPECT_TRUE(AcceptsDroppedFiles(true, {QStringLiteral("/tmp/a.m2t")}));
  EXPECT_TRUE(AcceptsDroppedFiles(true, {QStringLiteral("/tmp/A.M2T")}));
  EXPECT_FALSE(AcceptsDroppedFiles(false, {QStringLiteral("/tmp/a.m2t")}));
  EXPECT_FALSE(AcceptsDroppedFiles(true, {QStringLiteral("/tmp/a.mpg")}));
  EXPECT_FALSE(
      AcceptsDroppedFiles(true, {QStringLiteral("/tmp/a.m2t"), QStringLiteral("/tmp/b.m2t")}));
  EXPECT_FALSE(AcceptsDroppedFiles(true, {}));
  // The main window asks nothing for two files or while disconnected.
  CTaviCtrlApp app;
  ASSERT_TRUE(app.InitInstance(NoSplash()));
  CMessageRecorder boxes;
  app.MainFrame()->DropFiles({QStringLiteral("/tmp/a.m2t")});
  app.MainFrame()->DropFiles({QStringLiteral("/tmp/a.m2t"), QStringLiteral("/tmp/b.m2t")});
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WindowTest, DraggedOutRecordingsStayInTheDesktopFolder) {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  EXPECT_EQ(DragOutPath("01ch \x83\x6a\x83\x85\x81\x5b\x83\x58"),
            QDir(desktop).filePath(QString::fromUtf8("01ch ニュース.m2t")));
  EXPECT_EQ(QFileInfo(DragOutPath("../../etc/passwd")).absolutePath(),
            QDir(desktop).absolutePath());
  EXPECT_EQ(QFileInfo(DragOutPath("..")).fileName(), QStringLiteral("recording.m2t"));
  // An undecodable byte shows as the replacement mark and still gives a name.
  EXPECT_EQ(TitleText("A\x80"
                      "B"),
            QString::fromUtf8("A\xEF\xBF\xBD"
                              "B"));
}

TEST_F(WindowTest, SplashClosesByItself) {
  QElapsedTimer clock;
  clock.start();
  CSplashDlg splash(100);
  EXPECT_EQ(splash.exec(), QDialog::Accepted);
  // The ten milliseconds of slack allow for a timer that fires a little early.
  EXPECT_GE(clock.elapsed(), 90);
}

TEST_F(WindowTest, AboutBoxShowsTheVersion) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8("TaviCtrlのﾊﾞｰｼﾞｮﾝ情報"));
  EXPECT_TRUE(about.ProductLine().endsWith(QStringLiteral(" Ver. 1.0")));
  EXPECT_FALSE(about.LegalLine().isEmpty());
}

// With no remote controller running, a disconnected report stores 0 in kRemoteDisp. The same
// report while one runs stores 1, which ShowRemoteStartsEndsAndReportsTheDisconnectedState checks.
TEST_F(WindowTest, RemoteNotifyWithoutRemoteReleasesTheTitleAndStoresDisp) {
  CTaviCtrlApp app;
  ASSERT_TRUE(app.InitInstance(NoSplash()));
  app.MainFrame()->RemoteNotify(RemoteEvent::Title("title"));
  app.MainFrame()->RemoteNotify(RemoteEvent::State(RemoteState::kDisconnected));
  EXPECT_EQ(settings::kRemoteDisp.Get(), 0);
  QSettings settings;
  // Get could also return 0 as a default, so the key itself must be present to show that the value
  // was written.
  EXPECT_TRUE(settings.contains(QStringLiteral("RmtCtrl/Disp")));
}

// InitInstance is called without StartWithRemote here, so no factory is set and ShowRemote has
// nothing to build. It must then leave IsRemoteRunning false for both arguments.
TEST_F(WindowTest, WithoutARemoteControllerShowRemoteStartsNothing) {
  CTaviCtrlApp app;
  ASSERT_TRUE(app.InitInstance(NoSplash()));
  CMainFrame* frame = app.MainFrame();
  frame->ShowRemote(true);
  EXPECT_FALSE(frame->IsRemoteRunning());
  frame->ShowRemote(false);
  EXPECT_FALSE(frame->IsRemoteRunning());
}

// The recording remote notes each start, stop and event in m_remote, so the test can follow what a
// controller is told over its whole life: started, told the state, given a title, stopped, then
// left alone.
TEST_F(WindowTest, ShowRemoteStartsEndsAndReportsTheDisconnectedState) {
  CTaviCtrlApp app;
  CMainFrame* frame = StartWithRemote(app);
  frame->ShowRemote(true);
  EXPECT_TRUE(frame->IsRemoteRunning());
  EXPECT_EQ(m_remote.m_starts, 1);
  // Without a connection it hears the disconnected state, once for the state and once for the
  // missing link.
  ASSERT_EQ(m_remote.m_events.size(), 2u);
  EXPECT_TRUE(m_remote.m_events[0].Is(RemoteState::kDisconnected));
  EXPECT_TRUE(m_remote.m_events[1].Is(RemoteState::kDisconnected));
  // A second start does nothing; a title travels as its bytes.
  frame->ShowRemote(true);
  EXPECT_EQ(m_remote.m_starts, 1);
  frame->RemoteNotify(RemoteEvent::Title("\x83\x5e\x83\x72"));
  EXPECT_EQ(m_remote.m_events.back().m_code, RemoteCode::kTitle);
  EXPECT_EQ(m_remote.m_events.back().m_title, "\x83\x5e\x83\x72");
  // A disconnection report while it runs remembers it for the next connection.
  frame->RemoteNotify(RemoteEvent::State(RemoteState::kDisconnected));
  EXPECT_EQ(settings::kRemoteDisp.Get(), 1);
  frame->ShowRemote(false);
  EXPECT_FALSE(frame->IsRemoteRunning());
  EXPECT_EQ(m_remote.m_stops, 1);
  // Counted after the stop, so that only events sent to a closed controller could change the
  // number.
  const std::size_t heard = m_remote.m_events.size();
  frame->RemoteNotify(RemoteEvent::Duration(10));
  EXPECT_EQ(m_remote.m_events.size(), heard);  // nobody to tell
}

// Follows one controller through everything that closes it for a while. The starts count up as 1
// from ShowRemote, 2 when the second CRemoteSuspend goes out of scope and 3 from
// ResumeRemoteAfterMultiWindow. The last suspend and resume add none, because nothing was running
// when they began.
TEST_F(WindowTest, FlowsEndTheRemoteControllerAndStartItAgain) {
  CTaviCtrlApp app;
  CMainFrame* frame = StartWithRemote(app);
  {
    CRemoteSuspend closed(frame);  // nothing runs: nothing to end or to start again
    EXPECT_FALSE(closed.WasRunning());
  }
  EXPECT_EQ(m_remote.m_starts, 0);
  frame->ShowRemote(true);
  {
    // The controller is ended for the life of this object and started again by its destructor, so
    // the braces mark the time it is closed.
    CRemoteSuspend closed(frame);
    EXPECT_TRUE(closed.WasRunning());
    EXPECT_FALSE(frame->IsRemoteRunning());
  }
  EXPECT_TRUE(frame->IsRemoteRunning());
  EXPECT_EQ(m_remote.m_starts, 2);
  // A multi-file window keeps it closed from its opening to its end.
  CTaviCtrlDoc* doc = app.Document();
  doc->SuspendRemoteForMultiWindow();
  EXPECT_FALSE(frame->IsRemoteRunning());
  doc->ResumeRemoteAfterMultiWindow();
  EXPECT_TRUE(frame->IsRemoteRunning());
  // Closed by its user: the window's notice makes the main window forget it.
  m_remote.m_running = false;
  EXPECT_TRUE(SendAppMessage(frame, kWmAppDocCommand, 1, 0));
  EXPECT_FALSE(frame->IsRemoteRunning());
  doc->SuspendRemoteForMultiWindow();
  doc->ResumeRemoteAfterMultiWindow();
  EXPECT_EQ(m_remote.m_starts, 3);  // it was not open, so it stays closed
  EXPECT_FALSE(frame->IsRemoteRunning());
}

TEST_F(WindowTest, EveryPictureComesFromItsOwnFile) {
  // An id without a picture still gives an image, not a null one. A picture that failed to load
  // would therefore pass a null check, which is why each one is compared with this fallback.
  const QImage fallback = ArtworkPixmap(res::kRefresh, QSize(25, 25)).toImage();  // none of its own
  for (int id : ArtworkIds()) {
    // Compared as QImage because QPixmap has no equality operator.
    const QImage picture = ArtworkPixmap(id, QSize(25, 25)).toImage();
    EXPECT_NE(picture, fallback) << id;
    // The last argument false asks for the disabled look, which must differ from the enabled one
    // to be of use on a toolbar.
    EXPECT_NE(picture, ArtworkPixmap(id, QSize(25, 25), false).toImage()) << id;
    EXPECT_FALSE(ArtworkIcon(id).pixmap(QSize(25, 25)).isNull()) << id;
  }
  EXPECT_EQ(LockIcon().size(), QSize(32, 32));
  EXPECT_EQ(DragCursor().hotSpot(), QPoint(1, 1));
  EXPECT_EQ(SplashPicture().size(), QSize(340, 268));
  EXPECT_EQ(BarPicture().size(), QSize(200, 18));
  // The toolbar buttons show the commands' pictures at the toolbar size.
  CTaviCtrlApp app;
  ASSERT_TRUE(app.InitInstance(NoSplash()));
  EXPECT_EQ(app.MainFrame()->Toolbar(1)->iconSize(), QSize(25, 25));
  EXPECT_EQ(
      app.MainFrame()->Commands().Action(res::kConnect)->icon().pixmap(QSize(25, 25)).toImage(),
      ArtworkPixmap(res::kConnect, QSize(25, 25)).toImage());
}

TEST_F(WindowTest, StringTableHoldsTheQuotedTexts) {
  EXPECT_EQ(LoadTaviString(28688), QString::fromUtf8("タビボⅡ コントローラ"));
  EXPECT_EQ(LoadTaviString(28720), QString::fromUtf8("をタビボへ送信して宜しいですか?"));
  EXPECT_EQ(CommandTooltip(32830), QString::fromUtf8("複数結合"));
  // An id that is not in the table gives an empty string.
  EXPECT_EQ(LoadTaviString(1), QString());
}

// A row here is 2 * 3 = 6 bytes with no padding, not a multiple of 4. If the image or the
// conversion took padding for granted, the second row would start at the wrong byte and its
// colours would be wrong.
TEST_F(WindowTest, DibImagesDrawTopRowFirstInTheirColours) {
  // Two rows of two pixels, top-down blue-green-red: red, green / blue, white.
  const std::uint8_t pixels[] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
  DibImage image;
  ASSERT_TRUE(image.Create(2, 2, pixels, 0));
  const QImage shown = DibToQImage(image);
  ASSERT_EQ(shown.size(), QSize(2, 2));
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(shown.pixelColor(1, 0), QColor(0, 255, 0));
  EXPECT_EQ(shown.pixelColor(0, 1), QColor(0, 0, 255));
  EXPECT_EQ(shown.pixelColor(1, 1), QColor(255, 255, 255));
  EXPECT_TRUE(DibToQImage(DibImage()).isNull());

  CDibStatic control;
  control.resize(40, 30);
  const QImage empty = control.grab().toImage();
  // Without an image the control shows the palette's button colour.
  EXPECT_EQ(empty.pixelColor(20, 15), control.palette().color(QPalette::Button));
  control.SetImage(&image);
  const QImage drawn = control.grab().toImage();
  // Each of the four pixels covers about 20 x 15 of the 40 x 30 control. The two points lie near
  // opposite corners, away from the middle, where scaling might mix colours.
  EXPECT_EQ(drawn.pixelColor(2, 2), QColor(255, 0, 0));  // stretched over the whole control
  EXPECT_EQ(drawn.pixelColor(37, 27), QColor(255, 255, 255));
}

TEST_F(WindowTest, ScreenUpClosesAtOnceWithoutAPicture) {
  DibImage none;
  CScreenUpDlg dialog(none);
  // exec returns at once when there is no picture; a dialog that stayed open would block the test
  // here.
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  const std::uint8_t pixel[] = {10, 20, 30};
  DibImage one;
  ASSERT_TRUE(one.Create(1, 1, pixel, 0));
  CScreenUpDlg shown(one);
  shown.show();
  shown.resize(300, 200);
  // Lets pending resize and layout events run before the geometry is read.
  QApplication::processEvents();
  // A margin of 5 on every side: 300 - 10 = 290 and 200 - 10 = 190.
  EXPECT_EQ(shown.Picture()->geometry(), QRect(5, 5, 290, 190));
}

// Width and height are 32-bit little-endian numbers at bytes 0 and 4: 104 + 1 * 256 = 360, and 240
// from one byte. The function must reject sizes that the buffer cannot hold before anything reads
// pixels by them.
TEST_F(WindowTest, PictureBuffersFromTheRecorderAreChecked) {
  std::vector<unsigned char> buffer(kStoredPictureSize, 0);
  int w = 0;
  int h = 0;
  EXPECT_FALSE(PictureBufferSize(buffer.data(), buffer.size(), w, h));  // width 0
  buffer[0] = 104;                                                      // 360 = 0x168
  buffer[1] = 1;
  buffer[4] = 240;
  EXPECT_TRUE(PictureBufferSize(buffer.data(), buffer.size(), w, h));
  EXPECT_EQ(w, 360);
  EXPECT_EQ(h, 240);
  buffer[6] = 1;  // height 65776: more pixels than the buffer holds
  EXPECT_FALSE(PictureBufferSize(buffer.data(), buffer.size(), w, h));
  buffer[3] = 0x80;  // negative width
  EXPECT_FALSE(PictureBufferSize(buffer.data(), buffer.size(), w, h));
  ThumbnailEntry entry;
  // A null first argument fails and leaves the entry without a picture.
  EXPECT_FALSE(ReadRecordingPicture(nullptr, "title", &entry));
  EXPECT_FALSE(entry.m_picture.IsPresent());
}

// The numbers come from the eleventh string: the second load has text only there and still gives
// 3. The leading space in the first load is skipped.
TEST_F(WindowTest, VersionDataWithAnEmptyEntryStillGivesTheNumbers) {
  CVersionInfo info;
  EXPECT_TRUE(info.LoadFrom({"", "Orvane", "TaviCtrl", "2, 7, 1, 0", "", "(C)", "", "", "",
                             "TaviCtrl", " 2, 7, 1, 0", ""}));
  int major = -1;
  int minor = -1;
  int third = -1;
  int fourth = -1;
  EXPECT_TRUE(info.VersionNumbers(&major, &minor, &third, &fourth));
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 7);
  EXPECT_EQ(third, 1);
  EXPECT_EQ(fourth, 0);
  // Missing pieces leave the caller's numbers as they were.
  EXPECT_TRUE(info.LoadFrom({"", "", "", "", "", "", "", "", "", "", "3", ""}));
  // The 3 alone supplies the major number. The 42 shows that VersionNumbers writes only the
  // numbers it finds, so callers set their defaults beforehand.
  minor = 42;
  info.VersionNumbers(&major, &minor);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 42);
  // A missing entry fails the load.
  EXPECT_FALSE(info.LoadFrom({"", "", "", "", "", "", "", "", "", "", "3", nullptr}));
  // A null pointer counts as missing, unlike an empty string. The failed load also ends the
  // validity left by the successful one before it.
  EXPECT_FALSE(info.IsValid());
  EXPECT_EQ(info.LastError(), CVersionInfo::kErrorNoArgument);
}

}  // namespace
