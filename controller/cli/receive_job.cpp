#include "receive_job.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "cli_output.h"
#include "convert_state.h"
#include "cp932.h"
#include "part_file.h"
#include "progress_line.h"
#include "received_file_check.h"
#include "recorder_session.h"
#include "ts2ps.h"

namespace {

// How often a receive with conversion looks whether the part file has appeared.
constexpr auto kFileAppearPause = std::chrono::milliseconds(1);

// Runs the converter on its own thread over the growing .m2t part file.
class CConverterThread final {
 public:
  CConverterThread(std::string input, std::string output)
      : m_input(std::move(input)), m_output(std::move(output)) {
    SetConvertInputComplete(0);
    m_thread = std::thread([this] {
      const char* args[] = {"ts2ps", m_input.c_str(), m_output.c_str(), "1", "1", "0"};
      m_result = ts2ps(6, args);
    });
  }
  ~CConverterThread() { Finish(); }
  CConverterThread(const CConverterThread&) = delete;
  CConverterThread& operator=(const CConverterThread&) = delete;

  // Tells the converter that the input is complete and waits for it: 0 or -1.
  int Finish() {
    if (m_thread.joinable()) {
      SetConvertInputComplete(1);
      m_thread.join();
    }
    return m_result;
  }

 private:
  std::string m_input;
  std::string m_output;
  int m_result = -1;
  std::thread m_thread;
};

}  // namespace

std::string MpgPathFor(const std::string& m2t_path) {
  const std::size_t n = m2t_path.size();
  if (n >= 4 && m2t_path[n - 4] == '.' && (m2t_path[n - 3] | 0x20) == 'm' &&
      m2t_path[n - 2] == '2' && (m2t_path[n - 1] | 0x20) == 't') {
    return m2t_path.substr(0, n - 4) + ".mpg";
  }
  return m2t_path + ".mpg";
}

CReceiveJob::CReceiveJob(CRecorderSession& session, CProgressLine& progress)
    : m_session(session), m_progress(progress) {
  // Called on the worker thread; read after the worker's result is published.
  m_session.Link().SetFileErrorReporter(
      [this](const FileException& failure) { m_fileError = failure.what(); });
}

std::string CReceiveJob::ReceiveFailure(int result, int error_before,
                                        const std::string& text_before) {
  CRecorderLink& link = m_session.Link();
  if (result == -99) return m_fileError.empty() ? m_session.LinkErrorText() : m_fileError;
  if (link.LastError() == error_before && link.ErrorText() == text_before) {
    // The recorder answered the request with nothing to send; its status word says why.
    const std::int32_t status = link.ReadStatus();
    if (status < 0) return OneLine(RecorderStatusText(status));
    return "the recorder did not send it";
  }
  return m_session.LinkErrorText();
}

bool CReceiveJob::Run(const ReceiveTarget& target, std::string& error) {
  m_canContinue = true;
  m_fileError.clear();
  CRecorderLink& link = m_session.Link();
  const CatalogueEntry& entry = *target.m_entry;
  const std::string name = Quoted(entry.m_title);
  const std::string part = PartPath(target.m_path);
  const std::string mpg_part = target.m_convert ? PartPath(target.m_mpgPath) : std::string();
  auto fail = [&](const std::string& reason) {
    DiscardPartFile(part);
    if (!mpg_part.empty()) DiscardPartFile(mpg_part);
    error = "receive " + name + ": " + reason;
    return false;
  };

  // The receive creates the part file afresh. A file it only emptied would be written out to
  // the disk as a whole when it is closed (the file system's guard for files replaced by
  // truncation), which costs the receive its rate.
  DiscardPartFile(part);
  std::string reason;
  CReceivedFileCheck check;
  link.SetReceiveObserver(&check);
  struct ObserverEnd {
    CRecorderLink& m_link;
    ~ObserverEnd() { m_link.SetReceiveObserver(nullptr); }
  } observer_end{link};

  const int error_before = link.LastError();
  const std::string text_before = link.ErrorText();
  m_progress.Start(Cp932ToUtf8(entry.m_title), std::int64_t{entry.m_size} * 512);
  if (link.ReceiveFile(part, entry.m_size / 2, entry.m_title) != 0) {
    m_progress.Finish();
    return fail(m_session.LinkErrorText());
  }
  // The converter follows the file from the moment the receive has created it.
  std::unique_ptr<CConverterThread> converter;
  if (target.m_convert) {
    while (!PathExists(part) && link.IsWorkerRunning()) {
      std::this_thread::sleep_for(kFileAppearPause);
    }
    if (PathExists(part)) converter = std::make_unique<CConverterThread>(part, mpg_part);
  }
  // A converter that waits for the file to grow is told at every look that it has.
  const bool interrupted =
      m_session.FollowWorker(m_progress, converter ? NotifyConvertInputGrown : nullptr);
  const int result = link.WorkerResult();
  const int converted = converter ? converter->Finish() : -1;
  if (interrupted) {
    m_canContinue = false;
    return fail("interrupted");
  }
  if (result != 0) {
    m_canContinue =
        result == -99 || link.LastError() == kLinkStatus || link.LastError() == error_before;
    return fail(ReceiveFailure(result, error_before, text_before));
  }
  if (!check.Finish(part, link.CountsInUnits(), reason)) {
    return fail("the received file is not sound: " + reason);
  }
  if (!CommitPartFile(part, target.m_path, target.m_overwrite, reason)) return fail(reason);
  if (target.m_convert) {
    if (converted != 0) {
      DiscardPartFile(mpg_part);
      error = "receive " + name + ": received to " + target.m_path + ", but converting it to " +
              target.m_mpgPath + " failed";
      return false;
    }
    if (!CommitPartFile(mpg_part, target.m_mpgPath, target.m_overwrite, reason)) {
      DiscardPartFile(mpg_part);
      error = "receive " + name + ": received to " + target.m_path + ", but " + reason;
      return false;
    }
  }
  return true;
}
