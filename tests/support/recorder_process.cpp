/*
 * Runs the recorder executable as a child, learns its port from the first line it prints, and
 * signals and reaps it in Kill.
 */
#include "recorder_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace simtest {

RecorderProcess::RecorderProcess(const std::string& store, std::vector<std::string> extra,
                                 const std::string& stderr_path) {
  int out[2];
  if (pipe(out) != 0) return;
  std::vector<std::string> args = {TAVI_RECORDER_EXE, "--store", store, "--listen", "127.0.0.1:0"};
  args.insert(args.end(), extra.begin(), extra.end());
  m_pid = fork();
  if (m_pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (!stderr_path.empty()) {
      FILE* err = std::fopen(stderr_path.c_str(), "w");
      if (err) dup2(fileno(err), 2);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(TAVI_RECORDER_EXE, argv.data());
    _exit(127);
  }
  // With the parent's write end closed, the read loop sees end of file if the child exits without
  // printing a line; otherwise it would block forever.
  close(out[1]);
  // "tavi-recorder: N recordings in DIR, listening on 127.0.0.1:PORT"
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const auto colon = line.rfind(':');
  if (colon != std::string::npos) m_port = std::atoi(line.c_str() + colon + 1);
}

void RecorderProcess::Kill(int signal_number) {
  // Makes a second Kill harmless, such as the destructor's, and keeps -1 from reaching ::kill,
  // where it addresses every process.
  if (m_pid <= 0) return;
  ::kill(m_pid, signal_number);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = -1;
}

}  // namespace simtest
