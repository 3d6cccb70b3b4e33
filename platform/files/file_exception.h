#pragma once
// The one exception of the local file layer: raised by CLargeFile when the operating system
// refuses an open, read, write, seek or resize. It carries errno, the system's message for it,
// the path concerned and what was being done, so that whoever catches it can show a full report.

#include <exception>
#include <string>

class FileException final : public std::exception {
 public:
  // `operation` names the failed step ("open", "read", "write", "seek", "set length", ...).
  FileException(int error_number, std::string path, std::string operation);

  int ErrorNumber() const { return m_errno; }
  const std::string& Path() const { return m_path; }
  const std::string& Operation() const { return m_operation; }
  // The operating system's message for ErrorNumber().
  const std::string& SystemMessage() const { return m_systemMessage; }
  // One line for the user: "Cannot <operation> file \"<path>\": <system message> (errno N)".
  const char* what() const noexcept override { return m_report.c_str(); }

 private:
  int m_errno;
  std::string m_path;
  std::string m_operation;
  std::string m_systemMessage;
  std::string m_report;
};
