#pragma once
// A tavi-recorder process for tests: started on an ephemeral loopback port, killed with SIGKILL.

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace simtest {

class RecorderProcess final {
 public:
  // Serves `store` with `extra` options; its standard error goes to `stderr_path` when given.
  explicit RecorderProcess(const std::string& store,
                           std::vector<std::string> extra = {"--rate", "8", "--copy-rate", "4"},
                           const std::string& stderr_path = {});
  ~RecorderProcess() { Kill(); }
  RecorderProcess(const RecorderProcess&) = delete;
  RecorderProcess& operator=(const RecorderProcess&) = delete;

  // The port it listens on, or 0 when it did not start.
  int Port() const { return m_port; }
  // The process, for looking at it in /proc or setting its limits; -1 once it has gone.
  pid_t Pid() const { return m_pid; }
  void Kill(int signal_number = SIGKILL);

 private:
  pid_t m_pid = -1;
  int m_port = 0;
};

}  // namespace simtest
