#pragma once
// Runs tavictl (or another program) as a child process for the tests: arguments as given (no
// shell), standard output and standard error captured through pipes, or the child on a pseudo
// terminal to see what a user at a terminal sees.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace clitest {

struct RunResult {
  int m_exitCode = -1;  // -1: killed or not run
  std::string m_out;
  std::string m_err;
  long m_maxRssKib = 0;  // the child's peak resident memory
};

// A child whose output is collected until it exits.
class Child final {
 public:
  // Starts `program` with `args`; with `terminal` both output streams go to one pseudo terminal
  // (collected as `out`).
  Child(const std::string& program, const std::vector<std::string>& args, bool terminal = false) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (terminal) {
      int master = -1;
      m_pid = forkpty(&master, nullptr, nullptr, nullptr);
      if (m_pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
      }
      m_out = master;
      return;
    }
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(out[1]);
      close(err[0]);
      close(err[1]);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
  }
  ~Child() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      Wait(std::chrono::seconds(10));
    }
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Sends a signal to the child.
  void Signal(int signal_number) {
    if (m_pid > 0) kill(m_pid, signal_number);
  }

  // Collects output until the child exits or `deadline` passes (then it is killed).
  RunResult Wait(std::chrono::milliseconds deadline = std::chrono::minutes(2)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (m_out >= 0 || m_err >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd fds[2];
      int n = 0;
      if (m_out >= 0) fds[n++] = {m_out, POLLIN, 0};
      if (m_err >= 0) fds[n++] = {m_err, POLLIN, 0};
      if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count())) <= 0) continue;
      for (int i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        std::string& target = fds[i].fd == m_out ? m_result.m_out : m_result.m_err;
        if (got > 0) {
          target.append(buffer, static_cast<std::size_t>(got));
        } else {
          // End of the stream (a pseudo terminal reports EIO once the child has gone).
          int& fd = fds[i].fd == m_out ? m_out : m_err;
          close(fd);
          fd = -1;
        }
      }
    }
    if (m_pid > 0) {
      if (m_out >= 0 || m_err >= 0) kill(m_pid, SIGKILL);
      int status = 0;
      rusage usage{};
      wait4(m_pid, &status, 0, &usage);
      m_result.m_maxRssKib = usage.ru_maxrss;
      m_result.m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      m_pid = -1;
    }
    return m_result;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  RunResult m_result;
};

inline RunResult Run(const std::string& program, const std::vector<std::string>& args) {
  Child child(program, args);
  return child.Wait();
}

}  // namespace clitest
