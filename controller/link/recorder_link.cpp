/*
 * Carries out operations on recordings held by the recorder, exchanges marker tables and copies
 * the reservation list to and from a local file. The exchanges written out here reset their data
 * pipe, send a command block with IssueCommand, then run a data stage or wait on the recorder's
 * status. IssueCommand returns true on failure, whereas the data helpers return true on success.
 * Writing markers and copying the list go through the same DataBuffer(), so one must end before
 * another begins.
 */
#include "recorder_link.h"

#include <algorithm>
#include <cstring>

#include "large_file.h"

CRecorderLink::CRecorderLink(UsbPort& port) : CRecorderWorker(port) {}

// The worker is joined while this object is still complete. The base destructor calls StopWorker
// again, finds no joinable thread and returns.
CRecorderLink::~CRecorderLink() {
  StopWorker();
}

// The command block carries the first title and the second follows as a data stage. WaitWhileBusy
// never returns 1, so a result of 1 means that the operation failed on this side.
std::int32_t CRecorderLink::SecondNameOperation(std::uint8_t code, const std::string& first,
                                                std::uint32_t dword, const std::string& second) {
  // No recording has an empty title, so an empty first title names none. An empty second title
  // is sent as it is: for a copy or a split the recorder then chooses the new recording's name.
  if (first.empty()) return 1;
  ResetPipe(kPipeDataOut);
  if (IssueCommand(code, 0, 0, dword, first)) return 1;
  if (!WriteSecondName(second)) return 1;
  // WaitWhileBusy ends at the first status other than 1, so an idle 0 read before the recorder
  // turns busy would pass for completion. The pause comes before that first read.
  Port().Sleep(100);
  return WaitWhileBusy();
}

std::int32_t CRecorderLink::CopyFile(const std::string& source_title,
                                     const std::string& new_title) {
  return SecondNameOperation(kCmdCopyFile, source_title, 0, new_title);
}

std::int32_t CRecorderLink::JoinFiles(const std::string& first_title,
                                      const std::string& second_title) {
  return SecondNameOperation(kCmdJoinFiles, first_title, 0, second_title);
}

std::int32_t CRecorderLink::SplitFile(const std::string& title, std::uint32_t position,
                                      const std::string& second_title) {
  return SecondNameOperation(kCmdSplitFile, title, position, second_title);
}

std::int32_t CRecorderLink::TruncateFile(const std::string& title, std::uint32_t position) {
  if (title.empty()) return 1;
  ResetPipe(kPipeDataOut);
  if (IssueCommand(kCmdTruncateFile, 0, 0, position, title)) return 1;
  Port().Sleep(100);
  return WaitWhileBusy();
}

std::int32_t CRecorderLink::SetMarker() {
  return SendKey(kCmdSetMarker);
}

std::int32_t CRecorderLink::Seek(std::uint32_t position) {
  return SendKey(kCmdSeek, 0, position);
}

std::int32_t CRecorderLink::ReadMarkers(const std::string& title, std::uint8_t* destination512) {
  if (title.empty() || destination512 == nullptr) return -1;
  ResetPipe(kPipeDataIn);
  if (IssueCommand(kCmdReadMarkers, 0, 0, 0, title)) return 1;
  std::uint32_t length = 0;
  if (!ReadReply32(length)) return 1;
  // The length is a signed number on the cable: 0xFFFFFFF8 is -8 and means that no table follows,
  // so nothing more is read.
  if (static_cast<std::int32_t>(length) < 0) {
    SetProgress(-1.0);
    return 1;
  }
  // A table longer than 512 bytes is cut at 512; the rest is read and discarded.
  return ReadReplyData(length, destination512, kMarkerBlockSize, true) ? 0 : 1;
}

// The block announces the length before the data. A length of 0 sends the command alone and
// succeeds.
std::int32_t CRecorderLink::WriteMarkers(const std::string& title, const std::uint8_t* block,
                                         std::uint32_t length) {
  if (title.empty() || block == nullptr) return -1;
  ResetPipe(kPipeDataOut);
  if (IssueCommand(kCmdWriteMarkers, 0, 0, length, title)) return 1;
  std::uint32_t done = 0;
  while (done < length) {
    // A 512-byte table goes out in one write; 100,000 bytes would go as 96,256 and then 3,744.
    const std::uint32_t chunk =
        std::min<std::uint32_t>(length - done, static_cast<std::uint32_t>(kTransferBlockSize));
    std::memcpy(DataBuffer(), block + done, chunk);
    const std::int32_t written = WriteData(DataBuffer(), chunk);
    // Zero counts as a failure too, because done would never advance. A shorter positive count is
    // accepted, and the next pass resumes at the first unsent byte.
    if (written <= 0) {
      SetError(kLinkWritePipe, written < 0 ? LastSystemError() : 0, kPipeDataOut);
      SetProgress(-1.0);
      return 1;
    }
    done += static_cast<std::uint32_t>(written);
  }
  return 0;
}

std::int32_t CRecorderLink::ReadRecordingPart(void* destination, std::size_t capacity,
                                              const std::string& title, std::uint32_t position,
                                              ReplyHeader* header) {
  return ReadWithReplyHeader(kCmdReadRecordingPart, position, title, destination, capacity, header);
}

std::int32_t CRecorderLink::ReceiveReservationList(const std::string& path) {
  if (path.empty()) return -1;
  ResetPipe(kPipeDataIn);
  if (IssueCommand(kCmdReceiveReservations, 0, 0, 0, kReservationListName)) return 1;
  std::uint32_t length = 0;
  if (!ReadReply32(length)) return 1;
  if (static_cast<std::int32_t>(length) < 0) {
    SetProgress(-1.0);
    return 1;
  }
  // The local file is opened only after the recorder has announced a length, so a refused request
  // does not empty an existing file.
  CLargeFile file;
  FileException error(0, path, "create");
  if (!file.Open(path, CLargeFile::kModeCreate | CLargeFile::kModeWrite, &error)) {
    // Read the list anyway so that the pipe is left empty, then report the local failure.
    ReadReplyData(length, nullptr, 0, false);
    SetError(kLinkLocalFile, static_cast<std::uint32_t>(error.ErrorNumber()), 0);
    return 1;
  }
  std::memset(DataBuffer(), 0, kTransferBlockSize);
  std::uint32_t done = 0;
  try {
    while (done < length) {
      const std::uint32_t chunk =
          std::min<std::uint32_t>(length - done, static_cast<std::uint32_t>(kTransferBlockSize));
      const std::int32_t n = ReadData(DataBuffer(), chunk);
      if (n < 0) return 1;
      // An empty read would repeat for ever without advancing done, so it ends the copy as a pipe
      // error.
      if (n == 0) {
        SetError(kLinkReadPipe, 0, kPipeDataIn);
        return 1;
      }
      file.Write(DataBuffer(), static_cast<std::size_t>(n));
      done += static_cast<std::uint32_t>(n);
      // Progress runs to 1000: 96,256 of 192,512 bytes gives 500. A zero length never enters the
      // loop, so there is no division by zero.
      SetProgress(static_cast<double>(done) * 1000.0 / static_cast<double>(length));
    }
    // Closing inside the try turns a FileException from the close into a reported failure instead
    // of a success.
    file.Close();
  } catch (const FileException& failure) {
    if (done < length) ReadReplyData(length - done, nullptr, 0, false);
    SetError(kLinkLocalFile, static_cast<std::uint32_t>(failure.ErrorNumber()), 0);
    return 1;
  }
  return 0;
}

std::int32_t CRecorderLink::SendReservationList(const std::string& path) {
  ResetPipe(kPipeDataOut);
  CLargeFile file;
  if (path.empty() || !file.Open(path, CLargeFile::kModeRead)) return 0;
  try {
    const std::int64_t length = file.GetLength();
    if (IssueCommand(kCmdSendReservations, 0, 0, static_cast<std::uint32_t>(length),
                     kReservationListName)) {
      return 1;
    }
    for (;;) {
      const std::size_t n = file.Read(DataBuffer(), kTransferBlockSize);
      if (n == 0) break;
      const std::int32_t written = WriteData(DataBuffer(), static_cast<std::uint32_t>(n));
      // Unlike WriteMarkers, a short write fails here: the next Read refills the buffer from its
      // start and would overwrite the unsent rest.
      if (written < 0 || static_cast<std::size_t>(written) < n) {
        SetError(kLinkWritePipe, written < 0 ? LastSystemError() : 0, kPipeDataOut);
        SetProgress(-1.0);
        return 1;
      }
    }
  } catch (const FileException& failure) {
    SetError(kLinkLocalFile, static_cast<std::uint32_t>(failure.ErrorNumber()), 0);
    return 1;
  }
  return 0;
}
