#pragma once
// This thread's last driver error: an errno-style code with, optionally, a text that describes
// the failure better than the code alone ("USB/IP connection to 127.0.0.1:3240 lost: ...").
// ErrorText(code) gives that text while `code` is still this thread's last error.

#include <cstdint>
#include <string>

namespace usbdriver {

// Records `code` with its detail text on this thread and returns `code`.
std::uint32_t SetErrorDetail(std::uint32_t code, std::string text);

// The standard message of an errno-style code.
std::string StandardErrorText(std::uint32_t code);

}  // namespace usbdriver
