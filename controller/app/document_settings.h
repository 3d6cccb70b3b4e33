#pragma once
// The document's settings (section "DocumentData"): members while the program runs, loaded at
// the document's creation and stored at its destruction through one table that binds each
// member to its setting.

#include <QString>

struct DocumentSettings {
  QString m_curDir;       // "CurDir": the first folder of every file dialog for recorder files
  QString m_appPath;      // "AppPath": the player of .mpg files
  int m_convert = 0;      // "Convert": write an .mpg file beside every received .m2t file
  int m_convertPlay = 0;  // "ConvertPlay": play the .mpg file after a single receive
  int m_recTime = 0;      // "RecTime": seconds last confirmed in the recording dialog
  int m_bitrate = -1;     // "Bitrate": list index last chosen in the recording dialog
  int m_inputPort = -1;   // "Inputport": input port last chosen in the recording dialog
  int m_reso = -1;        // "Reso": resolution list index last chosen in the recording dialog
  int m_sortMode = 0;     // "SortMode": list column the catalogue is sorted by, 0..5
  int m_sortAscend = 1;   // "SortAscend": non-zero for ascending order
  int m_autoClose = 0;    // "AutoClose": progress dialogs close by themselves when done

  // Every member from the store, each missing value as its setting's default.
  void Load();
  // Every member to the store; true when every write succeeded.
  bool Save() const;
};
