/*
 * Sends command blocks, reads the recorder's 4-byte replies and turns error codes into text.
 * Connect opens the transport, then asks for the model information and the version, each through
 * IssueCommand followed by ReadReply32; the answers stay in members for later queries.
 * IssueCommand and Connect return true on failure, but ReadReply32 returns true on success.
 * Failures pass through the virtual SetError, which words the link's own codes and leaves the
 * others to CUsbTransport.
 */
#include "recorder_protocol.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "byte_order.h"

std::string RecorderStatusText(std::int32_t status) {
  switch (status) {
    case kStatusTooManyFiles:
      return "ファイルが最大数を超えています.\r\n";
    case kStatusCopyProtected:
      return "著作権保護の為、転送できません.\r\n";
    case kStatusBadName:
      return "ファイル名が不正です.\r\n";
    case kStatusExists:
      return "そのファイルは既に存在します.\r\n";
    case kStatusProtected:
      return "ファイルが保護されています.\r\n";
    case kStatusNotFound:
      return "ファイルが見つかりません.\r\n";
    case kStatusDiskFull:
      return "ディスクが一杯です.\r\n";
    default: {
      // The longest result takes 36 bytes: 22 of fixed text, up to 11 for the number, the line end
      // and the zero.
      char text[64];
      std::snprintf(text, sizeof text, "Status error. Code == %d\r\n", status);
      return text;
    }
  }
}

CRecorderProtocol::CRecorderProtocol(UsbPort& port) : CUsbTransport(port) {}

CRecorderProtocol::~CRecorderProtocol() = default;

bool CRecorderProtocol::IssueCommand(std::uint8_t code, std::uint8_t sub, std::uint16_t word,
                                     std::uint32_t dword, std::string_view name) {
  const CommandBlock block = CommandBlock::Make(code, sub, word, dword, name);
  ResetPipe(kPipeCommand);
  const std::int32_t written = WriteCommandPipe(block.m_bytes.data(), kCommandBlockSize);
  // A failed write has recorded -6 on pipe 1 with the system's error already; reading that
  // back here could pick up a failure that another thread (a worker) recorded meanwhile.
  if (written < 0) return true;
  // A short write is no system failure, so 0 is recorded as the system error. A block cut short
  // counts as not sent.
  if (written < static_cast<std::int32_t>(kCommandBlockSize)) {
    SetError(kLinkWritePipe, 0, kPipeCommand);
    return true;
  }
  Port().Sleep(2);
  return false;
}

// Polls at once, so a recorder that is already idle costs no delay. Progress values of 2 or more
// end the loop as well, which is why the caller of a copy has to go on polling. The calling thread
// is held for as long as the status stays 1.
std::int32_t CRecorderProtocol::WaitWhileBusy() {
  std::int32_t status = ReadStatus();
  while (status == kStatusBusy) {
    Port().Sleep(10);
    status = ReadStatus();
  }
  return status;
}

// On failure value is left as it was. The reply bytes 02 01 00 00 give 258.
bool CRecorderProtocol::ReadReply32(std::uint32_t& value) {
  std::uint8_t reply[4] = {};
  const std::int32_t n = ReadData(reply, sizeof reply);
  if (n < 0) return false;
  if (n < 4) {
    SetError(kLinkReadPipe, 0, kPipeDataIn);
    return false;
  }
  value = LoadLe32(reply);
  return true;
}

// The member changes only after a complete reply. Until the first one it holds 0xFFFFFFFF, for
// which Generation() gives 15, a number no recorder generation has.
std::int32_t CRecorderProtocol::ReadModelInfo() {
  if (IssueCommand(kCmdReadModelInfo)) return -1;
  std::uint32_t value = 0;
  if (!ReadReply32(value)) return -1;
  m_modelInformation = value;
  return 0;
}

std::int32_t CRecorderProtocol::ReadVersion() {
  if (IssueCommand(kCmdReadVersion)) return -1;
  std::uint32_t value = 0;
  if (!ReadReply32(value)) return -1;
  // The lowest byte is the major number: 0x00030201 is read as major 1, minor 2, third 3.
  m_firmwareMajor = static_cast<std::uint8_t>(value);
  m_firmwareMinor = static_cast<std::uint8_t>(value >> 8);
  m_firmwareThird = static_cast<std::uint8_t>(value >> 16);
  return 0;
}

bool CRecorderProtocol::Connect(int product_id) {
  if (CUsbTransport::Connect(product_id)) return true;
  // The second query is skipped when the first fails, so the error kept is that of the first
  // failure.
  if (ReadModelInfo() != 0 || ReadVersion() != 0) {
    // A recorder that does not answer these is no usable connection: close the transport so
    // that a later Connect can start afresh, keeping the reason.
    ReleaseConnection();
    return true;
  }
  return false;
}

// The minor number counts only when the major numbers are equal: 3.0 satisfies 2.5, while 2.4 does
// not.
bool CRecorderProtocol::IsVersionAtLeast(int major, int minor) const {
  return m_firmwareMajor > major || (m_firmwareMajor == major && m_firmwareMinor >= minor);
}

// Called directly, this does not go through StoreError; SetError with kLinkStatus does that first.
void CRecorderProtocol::SetStatusError(std::int32_t status) {
  m_deviceStatus = status;
  SetErrorText(RecorderStatusText(status));
}

// The meaning of system_error depends on the code: a recorder status for kLinkStatus, a byte count
// for kLinkTooLong, a system error number for kLinkLocalFile.
void CRecorderProtocol::SetError(std::int32_t code, std::uint32_t system_error,
                                 std::int32_t detail) {
  char text[512];
  switch (code) {
    case kLinkAlreadyConnected:
      StoreError(code, system_error);
      SetErrorText("既にタビボと接続しています.\r\n");
      return;
    case kLinkNotConnected:
      StoreError(code, system_error);
      SetErrorText("タビボと接続していません.\r\n");
      return;
    case kLinkNoRecorder:
      StoreError(code, system_error);
      SetErrorText("タビボとの接続に失敗しました.\r\n");
      return;
    case kLinkBrokenFile:
      StoreError(code, system_error);
      SetErrorText("ファイルが壊れています.\r\n");
      return;
    case kLinkStatus:
      StoreError(code, system_error);
      // The status travels as unsigned and regains its sign here: 0xFFFFFFFB becomes -5, the full
      // disk.
      SetStatusError(static_cast<std::int32_t>(system_error));
      return;
    case kLinkAborted:
      StoreError(code, system_error);
      SetErrorText("中断しました.\r\n");
      return;
    case kLinkTooLong:
      StoreError(code, system_error);
      // 259 is kPathFieldSize less the terminating zero and must change along with it.
      std::snprintf(text, sizeof text, "Name or path too long: %u bytes, at most %d fit.\r\n",
                    system_error, 259);
      SetErrorText(text);
      return;
    case kLinkLocalFile:
      StoreError(code, system_error);
      std::snprintf(text, sizeof text, "Local file error. Code == %d: %s\r\n",
                    static_cast<int>(system_error), std::strerror(static_cast<int>(system_error)));
      SetErrorText(text);
      return;
    case kLinkBadArgument:
      StoreError(code, system_error);
      SetErrorText("Missing or invalid argument.\r\n");
      return;
    case kLinkBusy:
      StoreError(code, system_error);
      SetErrorText("Another transfer is still running on this link.\r\n");
      return;
    default:
      // Only the base class receives detail, which for pipe errors is the pipe number.
      CUsbTransport::SetError(code, system_error, detail);
      return;
  }
}
