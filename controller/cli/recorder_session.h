#pragma once
// One connection of tavictl to the recorder: the device link over the USB driver (the USB/IP
// servers of the settings "Driver"/"UsbIpServers" or TAVI_USBIP_SERVERS, or the server given
// with --server), the catalogue read once, and the texts of the link's failures.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_entry.h"
#include "recorder_link.h"

class CProgressLine;

class CRecorderSession final {
 public:
  CRecorderSession() = default;
  // Waits for a worker still running and disconnects.
  ~CRecorderSession();
  CRecorderSession(const CRecorderSession&) = delete;
  CRecorderSession& operator=(const CRecorderSession&) = delete;

  // Makes `server` (host:port; empty: the settings) the only USB/IP server of this process.
  // Must be called before the first connection.
  static void UseServer(const std::string& server);

  // Connects. False with `error` set to one line naming why.
  bool Connect(std::string& error);
  // Reads the catalogue (again). False with `error` set.
  bool LoadCatalogue(std::string& error);

  CRecorderLink& Link() { return m_link; }
  const std::vector<CatalogueEntry>& Catalogue() const { return m_catalogue; }
  // The entry with exactly this title (CP932), or nullptr.
  const CatalogueEntry* Find(std::string_view title_cp932) const;
  // Connects, loads the catalogue and finds the recording named by a UTF-8 argument; false with
  // `error` set (no connection, a title CP932 cannot hold, no such recording).
  bool FindArgument(const std::string& title_utf8, const CatalogueEntry*& entry,
                    std::string& error);

  // Waits for the link's worker (a send or a receive) to end, showing its progress and calling
  // `each_poll` (may be empty) at every look; Ctrl-C asks the worker to abort. True when the
  // user interrupted it.
  bool FollowWorker(CProgressLine& progress, const std::function<void()>& each_poll);

  // The link's last error text on one line.
  std::string LinkErrorText() const;
  // Why an operation that returned `result` failed: the recorder's status text for a negative
  // status, else the link's last error.
  std::string ResultText(int result) const;

  // The most recordings this recorder holds: 100 below generation 3, else 200.
  std::size_t MaxRecordings() const;

 private:
  CRecorderLink m_link;
  std::vector<CatalogueEntry> m_catalogue;
  bool m_catalogueLoaded = false;
};

// Converts a UTF-8 title given on the command line to CP932. False with `error` set when the
// text is not UTF-8 or holds a character CP932 cannot represent, or when it is longer than
// `max_bytes` CP932 bytes (the field that carries it).
bool TitleFromArgument(const std::string& utf8, std::size_t max_bytes, std::string& cp932,
                       std::string& error);

// The longest title the recorder keeps: the 32 bytes of the command block's name field.
inline constexpr std::size_t kTitleMaxBytes = 32;
