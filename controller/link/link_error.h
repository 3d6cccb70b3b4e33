#pragma once
// Codes of the link's last error (LinkError). Each failure of a link operation records one of
// these with SetError; ErrorText() then holds the text that the dialogs show.

#include <cstdint>

using LinkError = std::int32_t;

inline constexpr LinkError kLinkOk = 0;
inline constexpr LinkError kLinkAlreadyConnected = -1;  // Connect while connected
inline constexpr LinkError kLinkNotConnected = -2;      // Disconnect while not connected
inline constexpr LinkError kLinkNoRecorder = -3;        // the library found no recorder
inline constexpr LinkError kLinkOpenPipe = -4;          // detail: pipe index
inline constexpr LinkError kLinkReadPipe = -5;          // detail: pipe index
inline constexpr LinkError kLinkWritePipe = -6;         // detail: pipe index
inline constexpr LinkError kLinkVendorRequest = -7;
inline constexpr LinkError kLinkZeroStatus = -8;     // the status pipe returned 0 bytes
inline constexpr LinkError kLinkBrokenFile = -100;   // a file to send has an invalid header
inline constexpr LinkError kLinkStatus = -101;       // recorder status code in the system error
inline constexpr LinkError kLinkAborted = -102;      // the user aborted a transfer
inline constexpr LinkError kLinkTooLong = -103;      // a path or title longer than its field
inline constexpr LinkError kLinkLocalFile = -104;    // a local file failed; errno in system error
inline constexpr LinkError kLinkBadArgument = -105;  // a missing or unusable argument
inline constexpr LinkError kLinkBusy = -106;         // a worker still runs on this link
