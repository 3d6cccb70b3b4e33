#pragma once
// Runs the transport-stream to program-stream conversion of one recording on a worker thread and
// starts the user's player on a converted file. Used by the conversion dialog ("PCで再生") and
// by the transfer dialog, which converts a recording while it is still being received.
//
// The worker publishes only its result and whether it has ended; the user-interface thread polls
// IsFinished or IsRunning and reads ConvertProgress itself. The worker's state lives in a block
// that the worker shares, so that a runner destroyed while its worker still runs never leaves
// the worker writing into freed memory.

#include <QString>
#include <cstdint>
#include <memory>
#include <thread>

class QWidget;

// True when `path` names something whose write permission is gone: no write bit is set, or this
// process may not write it. The bits are checked as well because a privileged process may write
// any file, and such a file is still one its owner has made read-only.
bool IsReadOnlyPath(const QString& path);

class CTs2psRunner {
 public:
  CTs2psRunner();
  // Forgets a running worker without waiting for it (the worker keeps its own state); a worker
  // that has ended is joined.
  virtual ~CTs2psRunner();
  CTs2psRunner(const CTs2psRunner&) = delete;
  CTs2psRunner& operator=(const CTs2psRunner&) = delete;

  // Asks for a .m2t file in `folder`; the output is the file's name with ".mpg" in `folder`. An
  // output that exists is replaced only when the user agrees and it is not read-only. True when
  // both paths are settled.
  bool ChooseFiles(const QString& folder, QWidget* owner = nullptr);

  // Starts the worker: after 100 ms it converts the input into the output. `input_complete` 0
  // lets the conversion follow an input that is still growing until ConvertInputComplete is
  // set. False when no thread could be started or a worker of this runner still runs.
  bool Start(int reserved, int input_complete);

  // True when the slot holds no running worker (a worker that has ended, a player, nothing).
  bool IsFinished() const;
  // True while the worker in the slot has not ended.
  bool IsRunning() const;
  // Lets go of what the slot holds: an ended worker is joined, a running one forgotten.
  void CloseHandleSlot();

  // Starts `player_path` with the one argument `file` (made absolute), directly and never
  // through a shell, in the program's environment and folder. False for an empty player path or
  // when it could not be started. The started player's process id is kept in the slot.
  bool LaunchPlayer(const QString& file, const QString& player_path);

  void SetInput(const QString& path) { m_input = path; }
  void SetOutput(const QString& path) { m_output = path; }
  const QString& Input() const { return m_input; }
  const QString& Output() const { return m_output; }
  // The worker's result: 0 success, -1 failure; read it after the end was observed.
  int Result() const;
  // The process id of the last player started, 0 for none.
  std::int64_t PlayerProcessId() const { return m_playerPid; }

 private:
  struct WorkerState;
  enum class Slot { kNone, kWorker, kPlayer };

  QString m_input;
  QString m_output;
  std::shared_ptr<WorkerState> m_state;  // the last worker's; shared with it while it runs
  std::thread m_worker;
  Slot m_slot = Slot::kNone;
  std::int64_t m_playerPid = 0;
};
