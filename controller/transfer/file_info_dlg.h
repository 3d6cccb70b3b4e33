#pragma once
// The modal dialog that fetches one picture per recording after a connection or refresh and
// shows how far it has come ("ファイル情報 取得中").

#include <QDialog>
#include <QTimer>

#include "read_recording_picture.h"

class CatalogueEntry;
class CRecorderLink;
class QLabel;
class QProgressBar;
struct ThumbnailEntry;

class CFileInfoDlg final : public QDialog {
  Q_OBJECT

 public:
  CFileInfoDlg(CRecorderLink* link, int count, CatalogueEntry* catalogue,
               ThumbnailEntry* thumbnails, QWidget* parent = nullptr);

  // Ends with Rejected at once when an input is missing or there is nothing to fetch; else
  // with Accepted after the last recording.
  int exec() override;

  // "現在，%d個のファイル中，%d番目のﾌｧｲﾙ情報を取得しています..."
  static QString ProgressText(int count, int n);

 private:
  void OnTimer();

  CRecorderLink* m_link;
  int m_count;
  CatalogueEntry* m_catalogue;
  ThumbnailEntry* m_thumbnails;
  QLabel* m_text = nullptr;            // control 1046
  QProgressBar* m_progress = nullptr;  // control 1047
  QTimer m_timer;                      // timer 200
  PictureBuffers m_buffers;            // reused for every recording of the run
};
