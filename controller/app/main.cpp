#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "main_frame.h"
#include "resource_ids.h"
#include "rmt_ctrl_thread.h"
#include "tavi_ctrl_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  CTaviCtrlApp app;
  if (!app.InitInstance()) {
    return 1;
  }
  app.MainFrame()->SetRemoteControllerFactory(CRmtCtrlThread::Factory());
  // The demo starts the program next to a freshly started virtual recorder and wants the window
  // connected at once; an ordinary start waits, disconnected, for the Connect command.
  const char* connect = std::getenv("TAVICTRL_CONNECT_AT_START");
  if (connect != nullptr && std::strcmp(connect, "1") == 0) {
    QTimer::singleShot(0, app.MainFrame(),
                       [&app] { app.MainFrame()->Commands().Execute(res::kConnect); });
  }
  const int code = QApplication::exec();
  app.Shutdown();
  return code;
}
