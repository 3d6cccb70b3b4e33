#pragma once
// Receives one recording into a local file that appears under its name only once it is
// complete and checked (see CReceivedFileCheck), optionally converting it to an .mpg program
// stream while it arrives (the converter follows the growing file). Part files are removed
// when anything fails.

#include <string>

#include "catalogue_entry.h"

class CProgressLine;
class CRecorderSession;

struct ReceiveTarget {
  const CatalogueEntry* m_entry = nullptr;
  std::string m_path;  // the .m2t file
  bool m_convert = false;
  std::string m_mpgPath;  // the .mpg file when converting
  bool m_overwrite = false;
};

class CReceiveJob final {
 public:
  CReceiveJob(CRecorderSession& session, CProgressLine& progress);
  CReceiveJob(const CReceiveJob&) = delete;
  CReceiveJob& operator=(const CReceiveJob&) = delete;

  // False with `error` set to one line naming the recording and the reason.
  bool Run(const ReceiveTarget& target, std::string& error);
  // After a failed Run: whether the link can go on with the next recording (the recorder
  // refused this one, a local file failed, the file did not check out) or not (the connection
  // failed, the user interrupted).
  bool CanContinue() const { return m_canContinue; }

 private:
  // Why the worker's receive failed, on one line.
  std::string ReceiveFailure(int result, int error_before, const std::string& text_before);

  CRecorderSession& m_session;
  CProgressLine& m_progress;
  bool m_canContinue = true;
  std::string m_fileError;  // the local file failure reported by the worker
};

// The .mpg path beside an .m2t path: its extension ".m2t" (any case) replaced, else ".mpg"
// appended.
std::string MpgPathFor(const std::string& m2t_path);
