#include "recorder_session.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "cli_output.h"
#include "cp932.h"
#include "interrupt.h"
#include "progress_line.h"
#include "usbdriver/driver_settings.h"
#include "usbdriver/usbip/tcp_socket.h"

namespace {

// A USB/IP server offers the recorder again only once it has seen its previous client go, so
// a command that follows another one at once may find the device missing for a moment.
constexpr auto kConnectPatience = std::chrono::milliseconds(3000);
constexpr auto kConnectRetryPause = std::chrono::milliseconds(50);
// How often a running transfer is looked at: its progress line (redrawn at most every 100 ms)
// and a converter that follows the file keep this pace.
constexpr auto kWorkerPollInterval = std::chrono::milliseconds(20);

constexpr int kProbeTimeoutMs = 1000;

// Which USB/IP servers of the settings accept a connection. `unreachable` names the others with
// the reason; true when at least one answers (its recorder may turn up in a moment).
bool ProbeServers(std::string& unreachable) {
  bool any = false;
  for (const std::string& server : usbdriver::DriverSettings::Load().m_usbipServers) {
    std::string host;
    std::uint16_t port = 0;
    usbip::TcpSocket socket;
    if (!usbip::SplitHostPort(server, host, port)) {
      unreachable += (unreachable.empty() ? "" : "; ") + server + ": not HOST:PORT";
    } else if (!socket.Connect(host, port, kProbeTimeoutMs)) {
      unreachable += (unreachable.empty() ? "" : "; ") + server + ": " + std::strerror(errno);
    } else {
      any = true;
    }
  }
  return any;
}

}  // namespace

CRecorderSession::~CRecorderSession() {
  m_link.WaitForWorker();
  if (m_link.IsConnected()) m_link.Disconnect();
}

void CRecorderSession::UseServer(const std::string& server) {
  if (!server.empty()) ::setenv("TAVI_USBIP_SERVERS", server.c_str(), 1);
}

bool CRecorderSession::Connect(std::string& error) {
  if (m_link.IsConnected()) return true;
  const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  std::string unreachable;
  bool probed = false;
  for (;;) {
    if (!m_link.Open()) return true;
    // A recorder that was found and failed to answer has said what went wrong. One that is
    // not found may turn up a moment later, but only where a server answers at all.
    if (m_link.LastError() != kLinkNoRecorder) break;
    if (!probed) {
      probed = true;
      if (!ProbeServers(unreachable)) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kConnectRetryPause);
  }
  std::string detail = OneLine(m_link.ErrorText());
  if (m_link.LastError() == kLinkNoRecorder) {
    detail = "no recorder found";
    if (!unreachable.empty()) detail += " (USB/IP server " + unreachable + ")";
  }
  error = "cannot connect to the recorder: " + detail;
  return false;
}

bool CRecorderSession::LoadCatalogue(std::string& error) {
  if (!Connect(error)) return false;
  m_catalogue.assign(kCatalogueCapacity, CatalogueEntry());
  std::int32_t count = m_link.ReadCatalogue(m_catalogue.data(), m_catalogue.size());
  if (count > static_cast<std::int32_t>(m_catalogue.size())) {
    // More recordings than the usual table holds: read again with room for all of them.
    m_catalogue.assign(static_cast<std::size_t>(count), CatalogueEntry());
    count = m_link.ReadCatalogue(m_catalogue.data(), m_catalogue.size());
  }
  if (count < 0) {
    m_catalogue.clear();
    error = "cannot read the list of recordings: " + LinkErrorText();
    return false;
  }
  m_catalogue.resize(std::min(static_cast<std::size_t>(count), m_catalogue.size()));
  m_catalogueLoaded = true;
  return true;
}

const CatalogueEntry* CRecorderSession::Find(std::string_view title_cp932) const {
  for (const CatalogueEntry& entry : m_catalogue) {
    if (entry.m_title == title_cp932) return &entry;
  }
  return nullptr;
}

bool CRecorderSession::FindArgument(const std::string& title_utf8, const CatalogueEntry*& entry,
                                    std::string& error) {
  entry = nullptr;
  std::string title;
  if (!TitleFromArgument(title_utf8, kTitleMaxBytes, title, error)) return false;
  if (!m_catalogueLoaded && !LoadCatalogue(error)) return false;
  entry = Find(title);
  if (entry == nullptr) {
    error = "no recording titled " + Quoted(title) + " on the recorder";
    return false;
  }
  return true;
}

bool CRecorderSession::FollowWorker(CProgressLine& progress,
                                    const std::function<void()>& each_poll) {
  bool interrupted = false;
  while (m_link.IsWorkerRunning()) {
    std::this_thread::sleep_for(kWorkerPollInterval);
    if (Interrupted() && !interrupted) {
      interrupted = true;
      m_link.SetAbortRequest(true);
    }
    if (each_poll) each_poll();
    progress.Update(m_link.Done());
  }
  progress.Finish();
  return interrupted;
}

std::string CRecorderSession::LinkErrorText() const {
  const std::string text = OneLine(m_link.ErrorText());
  return text.empty() ? "the recorder did not answer" : text;
}

std::string CRecorderSession::ResultText(int result) const {
  if (result < 0) return OneLine(RecorderStatusText(result));
  return LinkErrorText();
}

std::size_t CRecorderSession::MaxRecordings() const {
  return m_link.Generation() < 3 ? 100 : 200;
}

bool TitleFromArgument(const std::string& utf8, std::size_t max_bytes, std::string& cp932,
                       std::string& error) {
  if (utf8.empty()) {
    error = "a title must not be empty";
    return false;
  }
  if (!Utf8ToCp932(utf8, cp932)) {
    error = "the title \"" + utf8 +
            "\" cannot be written in CP932, the recorder's character set (or is not UTF-8)";
    return false;
  }
  if (cp932.size() > max_bytes) {
    error = "the title \"" + utf8 + "\" takes " + std::to_string(cp932.size()) +
            " bytes in CP932; at most " + std::to_string(max_bytes) + " fit";
    return false;
  }
  return true;
}
