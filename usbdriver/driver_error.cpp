#include "usbdriver/driver_error.h"

#include <cstring>
#include <utility>

#include "usbdriver/usb_driver.h"

namespace usbdriver {
namespace {

// Per thread, as the operating system keeps its last error.
thread_local std::uint32_t t_code = 0;
thread_local std::string t_text;

}  // namespace

std::uint32_t SetErrorDetail(std::uint32_t code, std::string text) {
  t_code = code;
  t_text = std::move(text);
  return code;
}

std::string StandardErrorText(std::uint32_t code) {
  if (code == 0) return "Success";
  char buffer[256];
  // GNU strerror_r returns the message (possibly not in `buffer`).
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : "Error " + std::to_string(code);
}

std::uint32_t LastError() {
  return t_code;
}

void SetLastError(std::uint32_t code) {
  t_code = code;
  t_text.clear();
}

void SetLastErrorText(std::uint32_t code, const std::string& text) {
  SetErrorDetail(code, text);
}

std::string ErrorText(std::uint32_t code) {
  if (code != 0 && code == t_code && !t_text.empty()) return t_text;
  return StandardErrorText(code);
}

}  // namespace usbdriver
