#include "file_exception.h"

#include <cstring>
#include <utility>

FileException::FileException(int error_number, std::string path, std::string operation)
    : m_errno(error_number), m_path(std::move(path)), m_operation(std::move(operation)) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(m_errno, buffer, sizeof buffer);
  m_systemMessage = text != nullptr ? text : "";
  m_report = "Cannot " + m_operation + " file \"" + m_path + "\": " + m_systemMessage + " (errno " +
             std::to_string(m_errno) + ")";
}
