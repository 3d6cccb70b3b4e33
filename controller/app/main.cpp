#include <QApplication>

#include "tavi_ctrl_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  CTaviCtrlApp app;
  if (!app.InitInstance()) {
    return 1;
  }
  const int code = QApplication::exec();
  app.Shutdown();
  return code;
}
