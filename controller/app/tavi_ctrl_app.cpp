/*
 * Brings the program up in a fixed order and takes it down in reverse. InitInstance blocks on the
 * splash, names the settings store, builds the document and then the window on a raw pointer to
 * it, and finally applies placement and caption. Shutdown serves explicit calls and the destructor
 * alike, since resetting an empty pointer does nothing.
 */
#include "tavi_ctrl_app.h"

#include <QApplication>

#include "app_settings.h"
#include "main_frame.h"
#include "message_box.h"
#include "resource_ids.h"
#include "splash_dlg.h"
#include "string_table.h"
#include "tavi_ctrl_doc.h"
#include "version_info.h"
#include "window_placement.h"

namespace {
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 550;
}  // namespace

CTaviCtrlApp::CTaviCtrlApp() = default;

CTaviCtrlApp::~CTaviCtrlApp() {
  Shutdown();
}

void CTaviCtrlApp::Shutdown() {
  m_frame.reset();
  m_doc.reset();
}

void CTaviCtrlApp::SetStoreNames() {
  QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
  QCoreApplication::setApplicationName(QStringLiteral("Tavi2Ctrl"));
}

QString CTaviCtrlApp::Caption() {
  QString caption = LoadTaviString(res::kStrCaption);
  CVersionInfo info;
  if (info.Load()) {
    int major = 0;
    int minor = 0;
    info.VersionNumbers(&major, &minor);
    caption += QStringLiteral(" Ver. %1.%2").arg(major).arg(minor);
  }
  return caption;
}

bool CTaviCtrlApp::InitInstance(const Options& options) {
  SetStringLoader(&LoadTaviString);
  if (options.m_splashMs > 0) {
    CSplashDlg splash(options.m_splashMs);
    splash.exec();
  }
  // Must precede the document, whose constructor already loads settings.
  SetStoreNames();
  m_doc = std::make_unique<CTaviCtrlDoc>();
  m_frame = std::make_unique<CMainFrame>(m_doc.get());
  m_frame->LoadBarState();
  if (options.m_show) {
    m_frame->show();
    m_frame->repaint();
  }
  // Default placement: where the window is now, 800 x 550.
  WindowPlacement defaults = GetWindowPlacement(m_frame.get());
  // Only the size is fixed: a window at left 100, top 50 gets right 900, bottom 600.
  defaults.m_right = defaults.m_left + kDefaultWidth;
  defaults.m_bottom = defaults.m_top + kDefaultHeight;
  WindowPlacement placement;
  settings::kMainFramePlacement.Read(placement, defaults);
  SetWindowPlacement(m_frame.get(), placement);
  m_frame->setWindowTitle(Caption());
  return true;
}
