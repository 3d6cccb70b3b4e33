#pragma once
// The file-join dialog (resource 194, "File Join"): the selected recording is the first file; the
// user picks the second from the recordings that may be joined onto it (every other recording
// that is not locked), sees both with their date, length and picture, and confirms. The document
// does the join.

#include <QDialog>
#include <cstdint>
#include <string>

class CatalogueEntry;
class CDibStatic;
class DibImage;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
struct ThumbnailEntry;

class CJoinDlg final : public QDialog {
  Q_OBJECT

 public:
  // `thumbnails` is the document's thumbnail cache (its used entries first, each found by
  // title); `first_picture` the first recording's entry, null when it has none. The catalogue,
  // the cache and the picture must outlive the dialog.
  CJoinDlg(const std::string& first_title, DibImage* first_picture, ThumbnailEntry* thumbnails,
           const CatalogueEntry* catalogue, int count, QWidget* parent = nullptr);

  // Rejected at once without inputs, and after the error box when nothing can be joined onto
  // the first recording. Accepted once the user confirmed the join of the chosen second one.
  int exec() override;

  // The names the user confirmed (CP932); the second is empty until then.
  const std::string& FirstTitle() const { return m_first; }
  const std::string& SecondTitle() const { return m_second; }

  // "%04d/%02d/%02d %02d:%02d:%02d" of a recording date.
  static QString DateText(std::uint32_t recorded_at);
  // "1時間 02分 05秒", "1分 00秒", "59秒".
  static QString LengthText(std::uint32_t seconds);
  // The confirmation of joining `second` onto `first` (titles as shown).
  static QString QuestionText(const QString& first, const QString& second);

  // The candidates, in catalogue order; each item's data is its catalogue index.
  QListWidget* Candidates() const { return m_candidates; }
  QPushButton* JoinButton() const { return m_join; }
  QLabel* SecondDate() const { return m_secondDate; }
  QLabel* SecondLength() const { return m_secondLength; }
  CDibStatic* SecondPicture() const { return m_secondPicture; }
  QLabel* FirstDate() const { return m_firstDate; }
  QLabel* FirstLength() const { return m_firstLength; }

 public slots:
  // "結合": asks, and closes with OK on Yes.
  void accept() override;

 private:
  void OnSelectionChanged();
  // The used entry of the thumbnail cache with this title, or null.
  DibImage* PictureOf(const std::string& title) const;
  const CatalogueEntry* FindRecord(const std::string& title) const;

  std::string m_first;
  std::string m_second;
  DibImage* m_firstPicture;
  ThumbnailEntry* m_thumbnails;
  const CatalogueEntry* m_catalogue;
  int m_count;
  QLineEdit* m_firstName = nullptr;
  QLabel* m_firstDate = nullptr;
  QLabel* m_firstLength = nullptr;
  CDibStatic* m_firstPictureView = nullptr;
  QListWidget* m_candidates = nullptr;
  QLabel* m_secondDate = nullptr;
  QLabel* m_secondLength = nullptr;
  CDibStatic* m_secondPicture = nullptr;
  QPushButton* m_join = nullptr;
};
