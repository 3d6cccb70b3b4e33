#pragma once
// The application object: start-up (splash, settings store, document, main window and views,
// placement, caption) and what it owns until the end.

#include <QString>
#include <memory>

class CMainFrame;
class CTaviCtrlDoc;

class CTaviCtrlApp final {
 public:
  CTaviCtrlApp();
  ~CTaviCtrlApp();  // destroys the window (ending the remote controller), then the document
  CTaviCtrlApp(const CTaviCtrlApp&) = delete;
  CTaviCtrlApp& operator=(const CTaviCtrlApp&) = delete;

  struct Options {
    int m_splashMs = 3000;  // 0: no splash (tests)
    bool m_show = true;
  };
  // The start-up sequence; false ends the process.
  bool InitInstance(const Options& options);
  bool InitInstance() { return InitInstance(Options{}); }

  CMainFrame* MainFrame() const { return m_frame.get(); }
  CTaviCtrlDoc* Document() const { return m_doc.get(); }

  // "タビボⅡ コントローラ Ver. x.y", or the first part alone without version data.
  static QString Caption();
  // Names of the settings store; set before it is opened.
  static void SetStoreNames();

  // Ends the program's objects as the shutdown sequence does (window first, then document).
  void Shutdown();

 private:
  std::unique_ptr<CTaviCtrlDoc> m_doc;
  std::unique_ptr<CMainFrame> m_frame;
};
