#pragma once
// The device link: the one object through which the controller talks to the recorder. The class
// chain, base first: CUsbTransport (pipes, vendor requests, errors), CRecorderProtocol (command
// blocks, status, version), CRecorderFiles (catalogue, transfers, recorder-side operations),
// CRecorderWorker (long operations on a worker thread), CRecorderLink (further file operations,
// markers, the reservation list).
//
// Results follow one convention: true/false or 0/1 (or a count/-1) with the reason kept as
// LastError() and ErrorText(). Titles are CP932 bytes.

#include <cstdint>
#include <string>

#include "recorder_worker.h"

class CRecorderLink final : public CRecorderWorker {
 public:
  explicit CRecorderLink(UsbPort& port = DefaultUsbPort());
  ~CRecorderLink() override;

  // Recorder-side operations. 1 if the first title is empty, the block was not sent or the data
  // stage failed (-6 on pipe 3 recorded), else the status of WaitWhileBusy. An empty second title
  // is sent: the recorder names the copy or the split's second part itself. During a copy the
  // recorder reports progress (2 or more) at once; the caller polls ReadStatus until it is 0 or
  // negative.
  std::int32_t CopyFile(const std::string& source_title, const std::string& new_title);
  std::int32_t JoinFiles(const std::string& first_title, const std::string& second_title);
  std::int32_t SplitFile(const std::string& title, std::uint32_t position,
                         const std::string& second_title);
  // 1 if the title is missing or the block was not sent, else the status.
  std::int32_t TruncateFile(const std::string& title, std::uint32_t position);
  // Sets a marker where the recorder's playback stands. 0 sent, 1 not.
  std::int32_t SetMarker();
  // 0 sent, 1 not.
  std::int32_t Seek(std::uint32_t position);

  // The 512-byte marker table of a recording, unchanged (big-endian words). 0 success, 1
  // failure, -1 for a missing argument.
  std::int32_t ReadMarkers(const std::string& title, std::uint8_t* destination512);
  // Writes a marker table (big-endian words, words 1 and 2 set to 0 by the caller). 0, 1 or -1.
  std::int32_t WriteMarkers(const std::string& title, const std::uint8_t* block,
                            std::uint32_t length);
  // A piece of a recording at a position in seconds, at most `capacity` bytes. 0 or 1.
  std::int32_t ReadRecordingPart(void* destination, std::size_t capacity, const std::string& title,
                                 std::uint32_t position, ReplyHeader* header = nullptr);

  // Copies the recorder's reservation list into a local file (created or emptied). 0 success,
  // 1 failure, -1 when no path is given.
  std::int32_t ReceiveReservationList(const std::string& path);
  // Copies a local file back as the recorder's reservation list. 0 success (also when the local
  // file cannot be opened: nothing is sent), 1 failure.
  std::int32_t SendReservationList(const std::string& path);

 private:
  std::int32_t SecondNameOperation(std::uint8_t code, const std::string& first, std::uint32_t dword,
                                   const std::string& second);
};
