// tavictl reservations list|export FILE.json|import FILE.json: the recorder's list of timer
// recordings, fetched and stored whole, checked by the reservation rules before it is stored.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "local_clock.h"
#include "part_file.h"
#include "recorder_session.h"
#include "reservation_json.h"
#include "reserve_conflict.h"
#include "reserve_display.h"
#include "reserve_list.h"
#include "reserve_validation.h"
#include "tavictl_commands.h"

namespace {

using Json = nlohmann::ordered_json;

// The largest reservation file the import reads (a full list is a few kilobytes).
constexpr std::streamsize kMaxImportBytes = 1 << 20;

// A local copy of the recorder's list file in a private temporary folder, removed afterwards.
class CListFile final {
 public:
  // mkdtemp rewrites the six X's inside the string's own buffer, so afterwards `pattern` is itself
  // the name of the new folder. If that fails, both strings stay empty, IsReady() answers false
  // and the destructor has nothing to remove.
  CListFile() {
    const char* base = std::getenv("TMPDIR");
    // An unset TMPDIR and an empty one both lead to /tmp; without the second test an empty value
    // would put the folder in the root directory.
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/tavictl-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      m_dir = pattern;
      m_path = m_dir + "/RsvData.dat";
    }
  }
  ~CListFile() {
    // rmdir removes empty folders only, so the file has to go first. If nothing was ever written
    // there, unlink just fails and the folder is still removed.
    if (m_dir.empty()) return;
    ::unlink(m_path.c_str());
    ::rmdir(m_dir.c_str());
  }
  // A copy would own the same folder, and the first of the two to be destroyed would remove the
  // file the other still names.
  CListFile(const CListFile&) = delete;
  CListFile& operator=(const CListFile&) = delete;

  bool IsReady() const { return !m_dir.empty(); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_dir;
  std::string m_path;
};

// kNoList is kept apart from kFailed so that OpenList can let a recorder without a list through as
// a success.
enum class Fetch { kLoaded, kNoList, kFailed };

// Fetches the recorder's list into `file` and loads it. A recorder that holds no list yet
// answers with nothing to send, which stands for an empty list.
Fetch FetchList(CRecorderSession& session, const CListFile& file, CReserveList& list,
                std::string& error) {
  CRecorderLink& link = session.Link();
  // The link's error number and text are noted before the transfer, because only a comparison with
  // them shows whether the transfer itself reported something new.
  const int error_before = link.LastError();
  const std::string text_before = link.ErrorText();
  if (link.ReceiveReservationList(file.Path()) != 0) {
    // A non-zero result counts as "no list" only when all three signs agree: the progress stands
    // at -1.0, and neither the error number nor the text has changed. Otherwise it is a failure
    // and the import must not go on, since it would treat the list as empty and store over the
    // real one.
    if (link.TransferProgress() == -1.0 && link.LastError() == error_before &&
        link.ErrorText() == text_before) {
      return Fetch::kNoList;
    }
    error = "予約一覧ファイルの取得に失敗しました。 (" + session.LinkErrorText() + ")";
    return Fetch::kFailed;
  }
  if (!list.Load(file.Path())) {
    error = "予約一覧ファイルの取得に失敗しました。 (the recorder's list is damaged: error " +
            std::to_string(list.LastError()) + ")";
    return Fetch::kFailed;
  }
  return Fetch::kLoaded;
}

// Connects, configures the list for the recorder's generation and fetches it.
bool OpenList(CommandContext& context, const CListFile& file, CReserveList& list,
              std::string& error) {
  // Tested before connecting, so a machine without a usable temporary folder fails without
  // touching the recorder.
  if (!file.IsReady()) {
    error = "cannot make a temporary folder";
    return false;
  }
  if (!context.m_session.Connect(error)) return false;
  const int generation = context.m_session.Link().Generation();
  // The generation is known only once connected, and the list must have it before FetchList loads
  // the file into it.
  list.SetGeneration(generation);
  if (!list.IsConfigured()) {
    error = "the recorder's generation " + std::to_string(generation) +
            " has no reservation scheme (1, 2, 3 or 11)";
    return false;
  }
  // For kNoList nothing was loaded, so the caller gets true and a list that has its generation set
  // but holds no entries.
  return FetchList(context.m_session, file, list, error) != Fetch::kFailed;
}

Json ListJson(CReserveList& list) {
  Json j;
  j["generation"] = list.Generation();
  j["reservations"] = Json::array();
  std::vector<ReserveEntry> entries;
  list.GetAll(entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    j["reservations"].push_back(
        ReservationToJson(entries[i], list.Generation(), static_cast<int>(i) + 1));
  }
  return j;
}

ExitCode ListReservations(CommandContext& context) {
  CListFile file;
  CReserveList list;
  std::string error;
  if (!OpenList(context, file, list, error)) return Fail("reservations list: " + error);
  if (context.m_args.Has("json")) {
    // By default dump throws on a string that is not valid UTF-8; the replace handler puts a
    // substitute character there, so one bad text cannot end the command. The 2 is the
    // indentation.
    std::printf("%s\n", ListJson(list).dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    return ExitCode::kSuccess;
  }
  std::vector<ReserveEntry> entries;
  list.GetAll(entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::printf("%s\n", FormatReserveLine(static_cast<int>(i) + 1, entries[i]).c_str());
  }
  // This hint belongs to the text form; with --json an empty list shows as an empty "reservations"
  // array instead.
  if (entries.empty() && !context.m_quiet) std::printf("no reservations\n");
  return ExitCode::kSuccess;
}

ExitCode ExportReservations(CommandContext& context, const std::string& path) {
  CListFile file;
  CReserveList list;
  std::string error;
  if (!OpenList(context, file, list, error)) return Fail("reservations export: " + error);
  // The text is written under a second name and takes the final one only through CommitPartFile,
  // so a failed write leaves an earlier export at `path` as it was.
  const std::string part = PartPath(path);
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << ListJson(list).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    // Closing flushes what is still buffered. The stream is tested after that, because a full disk
    // may show up only in this last write.
    out.close();
    if (!out) {
      DiscardPartFile(part);
      return Fail("reservations export: cannot write " + path);
    }
  }
  if (!CommitPartFile(part, path, true, error)) {
    DiscardPartFile(part);
    return Fail("reservations export: " + error);
  }
  if (!context.m_quiet) std::printf("%d reservations -> %s\n", list.Count(), path.c_str());
  return ExitCode::kSuccess;
}

// Reads the reservations of an import file. False with `error` set.
bool ReadImportFile(const std::string& path, std::vector<ReserveEntry>& entries, int& generation,
                    std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  // The buffer has room for one byte more than the limit: a file of 1048576 bytes still passes,
  // while a longer one fills all 1048577 and is refused below without being read to its end. For a
  // shorter file the read ends early and gcount() gives its real length.
  std::string text(static_cast<std::size_t>(kMaxImportBytes) + 1, '\0');
  in.read(text.data(), kMaxImportBytes + 1);
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > static_cast<std::size_t>(kMaxImportBytes)) {
    error = path + " is too large for a reservation list";
    return false;
  }
  // With the last argument false the parser returns a discarded value for bad text instead of
  // throwing, which is what the next test looks for.
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) {
    error = path + " is not valid JSON";
    return false;
  }
  // Two shapes are accepted: a bare array of reservations, or the exported object with the array
  // under "reservations". The generation stays 0 when the file names none, and ImportReservations
  // then skips its comparison.
  const Json* items = &json;
  generation = 0;
  if (json.is_object()) {
    const auto it = json.find("reservations");
    if (it == json.end()) {
      error = path + ": no \"reservations\" list";
      return false;
    }
    items = &*it;
    const auto g = json.find("generation");
    if (g != json.end()) {
      if (!g->is_number_integer()) {
        error = path + ": \"generation\" must be a number";
        return false;
      }
      generation = g->get<int>();
    }
  }
  if (!items->is_array()) {
    error = path + ": the reservations must be a list";
    return false;
  }
  entries.clear();
  for (std::size_t i = 0; i < items->size(); ++i) {
    ReserveEntry entry;
    if (!ReservationFromJson((*items)[i], entry, error)) {
      // The right side is built from the old `error` before it is overwritten, so the message
      // keeps the field's fault and gains the file and the reservation's number, counted from 1.
      error = path + ": reservation " + std::to_string(i + 1) + ": " + error;
      return false;
    }
    entries.push_back(entry);
  }
  return true;
}

// The file is parsed completely before the recorder is contacted, and all changes are made to the
// local list. The recorder's own list is replaced only by the single send near the end, so a fault
// in any reservation leaves it as it was.
ExitCode ImportReservations(CommandContext& context, const std::string& path) {
  std::vector<ReserveEntry> entries;
  int file_generation = 0;
  std::string error;
  if (!ReadImportFile(path, entries, file_generation, error)) {
    return Fail("reservations import: " + error);
  }
  CListFile file;
  CReserveList list;
  if (!OpenList(context, file, list, error)) return Fail("reservations import: " + error);
  if (file_generation != 0 && file_generation != list.Generation()) {
    return Fail("reservations import: " + path + " was made for a recorder of generation " +
                std::to_string(file_generation) + "; this one is of generation " +
                std::to_string(list.Generation()) + " and counts qualities differently");
  }
  // Without --merge the file replaces the whole list.
  const bool merge = context.m_args.Has("merge");
  if (!merge) {
    // The entries are copied out first, so the loop does not walk a list that it is shrinking.
    std::vector<ReserveEntry> old;
    list.GetAll(old);
    for (const ReserveEntry& e : old) list.Delete(e);
  }
  const bool yes = context.m_args.Has("yes");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string which = "reservation " + std::to_string(i + 1) + ": ";
    std::uint32_t faults = 0;
    if (!ValidateReserve(entries[i], list.Clock(), &faults)) {
      return Fail("reservations import: " + which + ValidationMessage(faults));
    }
    // The list already holds the reservations added in earlier rounds, so two entries of the same
    // file that clash are found as well, not just clashes with those kept by --merge.
    const ConflictResponse response = ResponseToConflict(CheckConflict(list, entries[i], -1));
    // A conflict of the kError kind stops the import even with --yes; one that may go on after a
    // yes stops it only when --yes is missing.
    if (response.m_box == ConflictBox::kError ||
        (response.m_goOn == ConflictGoOn::kOnYes && !yes)) {
      return Fail("reservations import: " + which + std::string(response.m_text) +
                  (response.m_goOn == ConflictGoOn::kOnYes ? " (--yes registers it anyway)" : ""));
    }
    if (!list.Add(entries[i])) {
      return Fail("reservations import: " + which + "予約に失敗しました。 (" +
                  (list.LastError() == kReserveListFull
                       ? std::string("the list holds 50")
                       : "error " + std::to_string(list.LastError())) +
                  ")");
    }
  }
  CRecorderLink& link = context.m_session.Link();
  // The order matters: nothing is sent unless the save succeeded. The file fetched at the start is
  // overwritten here, and it then serves as the record of what was sent.
  if (!list.Save(file.Path()) || link.SendReservationList(file.Path()) != 0) {
    return Fail("reservations import: 予約一覧ファイルの保存に失敗しました。 (" +
                context.m_session.LinkErrorText() + ")");
  }
  // The list is read back: the recorder keeps it only when it accepted every byte.
  std::ifstream sent(file.Path(), std::ios::binary);
  const std::string sent_bytes((std::istreambuf_iterator<char>(sent)), {});
  // A second folder receives the copy read back; using `file` again would overwrite the sent bytes
  // and leave nothing to compare with.
  CListFile check;
  if (!check.IsReady() || link.ReceiveReservationList(check.Path()) != 0) {
    return Fail("reservations import: the list cannot be read back from the recorder: " +
                context.m_session.LinkErrorText());
  }
  std::ifstream back(check.Path(), std::ios::binary);
  const std::string back_bytes((std::istreambuf_iterator<char>(back)), {});
  if (back_bytes != sent_bytes) {
    return Fail("reservations import: the recorder did not keep the list as it was sent");
  }
  if (!context.m_quiet) {
    std::printf("%d reservations stored on the recorder\n", list.Count());
  }
  return ExitCode::kSuccess;
}

}  // namespace

ExitCode RunReservations(CommandContext& context) {
  const auto& positionals = context.m_args.Positionals();
  if (positionals.empty()) return UsageError("reservations: list, export FILE or import FILE");
  const std::string& action = positionals[0];
  // The number of arguments is part of each test, so "list" with an extra word or "export" without
  // a file falls through to the usage message before any connection is made.
  if (action == "list" && positionals.size() == 1) return ListReservations(context);
  if (action == "export" && positionals.size() == 2) {
    return ExportReservations(context, positionals[1]);
  }
  if (action == "import" && positionals.size() == 2) {
    return ImportReservations(context, positionals[1]);
  }
  return UsageError("reservations: list, export FILE or import FILE");
}
