#pragma once
// The reservation list dialog (resource 193, "タビボ　録画予約一覧"): the recorder's reservations,
// one line each, in a local copy of its list file. The user adds, changes and deletes
// reservations through the reservation dialog and writes the file with "予約確定"; the dialog
// also keeps the reservation dialog's detail choices and last quality in the profile
// ("ReserveData"), written only when the list was saved.

#include <QDialog>
#include <string>
#include <vector>

#include "reserve_choices.h"
#include "reserve_list.h"

class QListWidget;
class QPushButton;
class QRadioButton;

class CReserveListDlg final : public QDialog {
  Q_OBJECT

 public:
  // The document gives the same path to load and to save. `generation` -1: none known.
  CReserveListDlg(std::string load_path, std::string save_path, int generation,
                  QWidget* parent = nullptr, const LocalClock& clock = SystemClock());

  // Opens (profile, list, lines) and runs; ends at once as by Cancel when there is no
  // generation or the file does not load. Accepted only when the list was saved.
  int exec() override;

  CReserveList& List() { return m_list; }
  const std::vector<ReserveEntry>& Shown() const { return m_shown; }
  bool IsModified() const { return m_modified; }
  const DetailTable& DetailData() const { return m_detail; }
  int Quality() const { return m_quality; }

  QListWidget* Lines() const { return m_lines; }          // 1088
  QPushButton* AddButton() const { return m_add; }        // 1089
  QPushButton* ChangeButton() const { return m_change; }  // 1090
  QPushButton* DeleteButton() const { return m_delete; }  // 1091
  QRadioButton* AllButton() const { return m_all; }       // 1092
  QRadioButton* TodayButton() const { return m_today; }   // 1093
  QPushButton* SaveButton() const { return m_save; }      // 1 "予約確定"
  QPushButton* CancelButton() const { return m_cancel; }  // 2

  // "予約確定": saves; stays open when the save fails.
  void accept() override;
  // "ｷｬﾝｾﾙ", Escape and the close box: asks first when the list was changed.
  void reject() override;

 private:
  void CreateControls();
  bool Open();
  // The shown entries and their lines from the list, by the filter; nothing selected.
  void Rebuild();
  void OnAdd();
  void OnChange();
  void OnDelete();

  std::string m_loadPath;
  std::string m_savePath;
  int m_generation;
  CReserveList m_list;
  std::vector<ReserveEntry> m_shown;
  DetailTable m_detail = kDefaultDetailData;
  int m_quality = kDefaultReserveQuality;
  bool m_modified = false;

  QListWidget* m_lines = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_change = nullptr;
  QPushButton* m_delete = nullptr;
  QRadioButton* m_all = nullptr;
  QRadioButton* m_today = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_cancel = nullptr;
};
