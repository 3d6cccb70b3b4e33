#pragma once
// The modal dialog that fetches one picture per recording after a connection or refresh and
// shows how far it has come ("ファイル情報 取得中").
//
// One recording is fetched per turn of the dialog's event loop, so that the windows keep
// painting and the progress moves while the pictures come in; being modal, the dialog keeps
// the user's input from the main window meanwhile. Its "中断" button (also Escape and the close
// box) ends the run after the recording being fetched; the recordings after it keep no picture.

#include <QDialog>
#include <QTimer>

#include "read_recording_picture.h"

class CatalogueEntry;
class CRecorderLink;
class QLabel;
class QProgressBar;
class QPushButton;
struct ThumbnailEntry;

class CFileInfoDlg final : public QDialog {
  Q_OBJECT

 public:
  CFileInfoDlg(CRecorderLink* link, int count, CatalogueEntry* catalogue,
               ThumbnailEntry* thumbnails, QWidget* parent = nullptr);

  // Ends with Rejected at once when an input is missing or there is nothing to fetch, or when
  // the user stops the run; else with Accepted after the last recording.
  int exec() override;
  // Stops the run: the recording being fetched is finished first.
  void reject() override;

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
  QPushButton* m_stop = nullptr;       // "中断"
  QTimer m_timer;                      // timer 200
  int m_next = 0;                      // the recording the next turn fetches
  PictureBuffers m_buffers;            // reused for every recording of the run
};
