// tavictl commands on the recordings: list, info, free, send and the recorder-side operations.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "catalogue_filter.h"
#include "cp932.h"
#include "m2t_header.h"
#include "picture_file.h"
#include "progress_line.h"
#include "recorder_session.h"
#include "tavictl_commands.h"
#include "thumbnail_decoder.h"

namespace {

using Json = nlohmann::ordered_json;

// The name fields of the recorder-side operations.
constexpr std::size_t kRenameMaxBytes = 31;      // the 32-byte new-name stage
// Copy and split check a new name against this limit. Join checks an existing title against it,
// because a title sent with up to kTitleMaxBytes (32) bytes can be longer than this stage holds.
constexpr std::size_t kSecondNameMaxBytes = 28;  // the second-name stage of copy, join, split
// A copy reports its progress on the status word; it is read at this pace.
constexpr auto kCopyPollInterval = std::chrono::milliseconds(500);
// The stored picture buffer and the piece of a recording a picture is decoded from.
constexpr std::size_t kStoredPictureSize = kThumbnailOutputCapacity;
constexpr std::size_t kRecordingHeadSize = kThumbnailInputSize;

// Gives two lowercase digits for each byte. The loop variable is unsigned char because CP932 uses
// bytes of 0x80 and above; as a negative char they would index before kDigits. Byte 0x83 becomes
// "83".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

// The text has a fixed layout, "YYYY-MM-DD HH:MM:SS", and RunList relies on it when it cuts the
// seconds off by character count.
std::string FormatDate(RecorderTime time) {
  const RecorderDateTime d = RecorderTimeToDate(time);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.m_year, d.m_month, d.m_day,
                d.m_hour, d.m_minute, d.m_second);
  return text;
}

std::string PrintJson(const Json& json) {
  return json.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Connects and finds the recording named by positional argument `index`.
bool FindPositional(CommandContext& context, std::size_t index, const char* command,
                    const CatalogueEntry*& entry, ExitCode& exit_code) {
  std::string error;
  // The index is not checked here, so callers run NeedArguments first. On success `entry` points
  // into the session's catalogue and stays valid only until LoadCatalogue fills that vector again.
  if (!context.m_session.FindArgument(context.m_args.Positionals()[index], entry, error)) {
    exit_code = Fail(std::string(command) + ": " + error);
    return false;
  }
  return true;
}

// A name given for a new recording: converted to CP932, within the field that carries it, and
// not the title of another recording.
bool NewTitle(CommandContext& context, const std::string& utf8, std::size_t max_bytes,
              const char* command, std::string& title, ExitCode& exit_code) {
  std::string error;
  if (!TitleFromArgument(utf8, max_bytes, title, error)) {
    exit_code = Fail(std::string(command) + ": " + error);
    return false;
  }
  // Find searches only what has been loaded and returns nullptr on an empty catalogue, so the
  // caller must have loaded the catalogue first or a duplicate title would pass.
  if (context.m_session.Find(title) != nullptr) {
    exit_code = Fail(std::string(command) + ": a recording titled " + Quoted(title) +
                     " already exists on the recorder");
    return false;
  }
  return true;
}

// "90", "1:30" or "0:01:30": seconds. False when it is none of them.
bool ParsePosition(const std::string& text, std::uint32_t& seconds) {
  // `total` holds the finished fields and `part` the one being read. For "1:30" the colon makes
  // total (0 + 1) * 60 = 60, and the last field adds 30 to give 90. For "0:01:30" the colons give
  // 0, then 60, and the result is again 90.
  std::uint64_t total = 0;
  std::uint64_t part = 0;
  int fields = 1;
  bool digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      part = part * 10 + static_cast<unsigned>(c - '0');
      digit = true;
      // Stopping each field at 32 bits also keeps the 64-bit arithmetic from overflowing, however
      // many digits the text has.
      if (part > 0xFFFFFFFFull) return false;
    } else if (c == ':' && digit && fields < 3) {
      total = (total + part) * 60;
      part = 0;
      // Clearing the flag demands a digit after each colon, so "1::30" and "1:" are refused.
      digit = false;
      ++fields;
    } else {
      return false;
    }
  }
  // An empty text has no digit and fails here. A lone field may exceed 59, so "90" passes, while
  // the last field after a colon may not, so "1:75" is refused.
  if (!digit || (fields > 1 && part > 59)) return false;
  total += part;
  // Fields that each fit 32 bits can still exceed them once multiplied: "71582789:00" is
  // 4294967340 seconds, above the limit of 4294967295.
  if (total > 0xFFFFFFFFull) return false;
  seconds = static_cast<std::uint32_t>(total);
  return true;
}

// Waits for the recorder's work that an operation started: a status of 2 or more is the
// progress of a copy (per mille, shifted by 2), polled until it is 0 or negative.
std::int32_t WaitForRecorderWork(CommandContext& context, std::int32_t status,
                                 const std::string& label) {
  // A status below 2 means there is nothing to follow: 0 is success, and Report turns the other
  // values into an error text.
  if (status < 2) return status;
  CProgressLine progress(!context.m_quiet);
  // The total of 1000 matches the per mille scale of the status, so the values passed to Update
  // need no conversion.
  progress.Start(label, 1000, true);
  while (status >= 1) {
    // The progress scale starts at status 2: 502 shows as 500 of 1000, half done. The cap keeps a
    // larger status from running past the total. A status of 1 leaves the line as it is and the
    // wait goes on.
    if (status >= 2) progress.Update(std::min<std::int32_t>(status - 2, 1000));
    std::this_thread::sleep_for(kCopyPollInterval);
    status = context.m_session.Link().ReadStatus();
  }
  progress.Finish();
  // A status pipe that failed says -1 here; the link has recorded why.
  return status;
}

// Reports the result of a recorder-side operation.
ExitCode Report(CommandContext& context, std::int32_t status, const std::string& what,
                const std::string& done) {
  // Any status other than 0 counts as a failure. ResultText goes by the sign: a negative status
  // gets the recorder's own text, a positive one the link's last error.
  if (status != 0) return Fail(what + ": " + context.m_session.ResultText(status));
  if (!context.m_quiet) std::printf("%s\n", done.c_str());
  return ExitCode::kSuccess;
}

// The count must match exactly. Commands call this before they touch the session, so a mistyped
// command ends with a usage error without waiting for a connection.
bool NeedArguments(CommandContext& context, std::size_t count, const char* command,
                   ExitCode& exit_code) {
  const std::size_t given = context.m_args.Positionals().size();
  if (given == count) return true;
  exit_code = UsageError(std::string(command) + ": " +
                         (given < count ? "missing arguments" : "too many arguments"));
  return false;
}

// The recording named by the first of the `arguments` arguments of a command.
bool TakeRecording(CommandContext& context, const char* command, std::size_t arguments,
                   const CatalogueEntry*& entry, ExitCode& exit_code) {
  // The order matters: FindPositional reads argument 0 unchecked and may connect to the recorder,
  // so the count has to be confirmed first.
  return NeedArguments(context, arguments, command, exit_code) &&
         FindPositional(context, 0, command, entry, exit_code);
}

// TITLE NEW: the recording and a name for a new one, at most `max_bytes` in CP932.
bool TakeRecordingAndName(CommandContext& context, const char* command, std::size_t max_bytes,
                          const CatalogueEntry*& entry, std::string& name, ExitCode& exit_code) {
  // TakeRecording must come first: it makes sure that argument 1 exists and that the catalogue is
  // loaded, which NewTitle needs to notice a title already in use.
  return TakeRecording(context, command, 2, entry, exit_code) &&
         NewTitle(context, context.m_args.Positionals()[1], max_bytes, command, name, exit_code);
}

Json EntryJson(const CatalogueEntry& e, std::size_t index) {
  Json j;
  // Counts from 1, like the first column of the plain list.
  j["index"] = index + 1;
  j["title"] = Cp932ToUtf8(e.m_title);
  // The title's exact CP932 bytes, for a caller that needs them independently of the conversion to
  // UTF-8.
  j["title_cp932"] = Hex(e.m_title);
  j["size_units"] = e.m_size;
  // Sizes are in units of 512 bytes. Widening before the multiplication matters from 8388608 units
  // on, where the result reaches 4294967296 and no longer fits 32 bits.
  j["size_bytes"] = std::uint64_t{e.m_size} * 512;
  // Two units make one KiB and an odd unit is dropped: 5 units give 2.
  j["size_kib"] = e.m_size / 2;
  j["duration"] = e.m_duration;
  j["packets"] = e.m_packets;
  j["bit_rate"] = e.m_bitRate;
  j["peak_rate"] = e.m_peakRate;
  j["value_a"] = e.m_valueA;
  j["recorded_at"] = e.m_recordedAt;
  j["recorded_at_text"] = FormatDate(e.m_recordedAt);
  j["value_b"] = e.m_valueB;
  j["locked"] = e.m_locked != 0;
  return j;
}

}  // namespace

ExitCode RunList(CommandContext& context) {
  ExitCode exit_code = ExitCode::kSuccess;
  if (!NeedArguments(context, 0, "list", exit_code)) return exit_code;
  std::string error;
  if (!context.m_session.LoadCatalogue(error)) return Fail("list: " + error);
  const auto& catalogue = context.m_session.Catalogue();
  if (context.m_args.Has("json")) {
    Json list = Json::array();
    for (std::size_t i = 0; i < catalogue.size(); ++i) list.push_back(EntryJson(catalogue[i], i));
    std::printf("%s\n", PrintJson(list).c_str());
    return ExitCode::kSuccess;
  }
  std::printf("  #  recorded          length    size      Mbit/s  lock  title\n");
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const CatalogueEntry& e = catalogue[i];
    // The first 16 characters are "YYYY-MM-DD HH:MM", without the seconds.
    const std::string date = FormatDate(e.m_recordedAt).substr(0, 16);
    // A peak rate of 0 is left out, so the column shows either "8" or a pair such as "8/15".
    const std::string rate = e.m_peakRate != 0
                                 ? std::to_string(e.m_bitRate) + "/" + std::to_string(e.m_peakRate)
                                 : std::to_string(e.m_bitRate);
    // The title stands last, so its varying width cannot push another column out of line.
    std::printf("%3zu  %s  %8s  %-8s  %-6s  %-4s  %s\n", i + 1, date.c_str(),
                FormatClock(e.m_duration).c_str(),
                FormatBytes(static_cast<double>(e.m_size) * 512).c_str(), rate.c_str(),
                e.m_locked != 0 ? "yes" : "", Cp932ToUtf8(e.m_title).c_str());
  }
  return ExitCode::kSuccess;
}

ExitCode RunInfo(CommandContext& context) {
  ExitCode exit_code = ExitCode::kSuccess;
  if (!NeedArguments(context, 0, "info", exit_code)) return exit_code;
  std::string error;
  if (!context.m_session.LoadCatalogue(error)) return Fail("info: " + error);
  CRecorderLink& link = context.m_session.Link();
  // LoadCatalogue has already connected the link. A negative value is a failure, not an amount,
  // and must not reach the output.
  const std::int32_t free_kib = link.ReadFreeSpace();
  if (free_kib < 0) {
    return Fail("info: cannot read the free space: " + context.m_session.LinkErrorText());
  }
  char model[16];
  std::snprintf(model, sizeof model, "0x%08X", link.ModelInformation());
  char firmware[16];
  // The minor number is padded to two digits, so 1, 5 and 2 read "1.05.2".
  std::snprintf(firmware, sizeof firmware, "%u.%02u.%u", link.FirmwareMajor(), link.FirmwareMinor(),
                link.FirmwareThird());
  const std::size_t count = context.m_session.Catalogue().size();
  if (context.m_args.Has("json")) {
    Json j;
    j["model_information"] = link.ModelInformation();
    j["generation"] = link.Generation();
    j["firmware"] = firmware;
    j["high_speed"] = link.IsHighSpeed();
    j["free_kib"] = free_kib;
    j["recordings"] = count;
    j["max_recordings"] = context.m_session.MaxRecordings();
    std::printf("%s\n", PrintJson(j).c_str());
    return ExitCode::kSuccess;
  }
  std::printf("model:       %s (generation %d)\n", model, link.Generation());
  std::printf("firmware:    %s\n", firmware);
  std::printf("USB:         %s speed\n", link.IsHighSpeed() ? "high" : "full");
  std::printf("recordings:  %zu of at most %zu\n", count, context.m_session.MaxRecordings());
  // The conversion to double comes before the multiplication, because from 2097152 KiB (2 GiB) on
  // the byte count would overflow a 32-bit int.
  std::printf("free space:  %s (%d KiB)\n",
              FormatBytes(static_cast<double>(free_kib) * 1024).c_str(), free_kib);
  return ExitCode::kSuccess;
}

ExitCode RunFree(CommandContext& context) {
  ExitCode exit_code = ExitCode::kSuccess;
  if (!NeedArguments(context, 0, "free", exit_code)) return exit_code;
  std::string error;
  // Connecting is enough here; unlike info, this command shows nothing from the catalogue and so
  // does not read it.
  if (!context.m_session.Connect(error)) return Fail("free: " + error);
  const std::int32_t free_kib = context.m_session.Link().ReadFreeSpace();
  if (free_kib < 0) return Fail("free: " + context.m_session.LinkErrorText());
  if (context.m_args.Has("json")) {
    std::printf("{\"free_kib\": %d}\n", free_kib);
  } else {
    std::printf("%d KiB (%s)\n", free_kib,
                FormatBytes(static_cast<double>(free_kib) * 1024).c_str());
  }
  return ExitCode::kSuccess;
}

// Checks everything that can be checked first (file, title, room for one more recording), then
// lets the link's worker send the file while FollowWorker shows progress. Success is reported only
// when the worker returned 0 and a freshly read catalogue lists the title.
ExitCode RunSend(CommandContext& context) {
  ExitCode exit_code = ExitCode::kSuccess;
  if (!NeedArguments(context, 1, "send", exit_code)) return exit_code;
  const std::string& path = context.m_args.Positionals()[0];
  std::string title_utf8;
  if (const std::string* given = context.m_args.Value("title")) {
    title_utf8 = *given;
  } else {
    // The file's name without its folder and extension.
    const std::size_t slash = path.rfind('/');
    title_utf8 = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = title_utf8.rfind('.');
    // Only the last extension goes: "/rec/a.b.m2t" gives "a.b". A dot in first place is kept,
    // since cutting there would leave an empty title.
    if (dot != std::string::npos && dot > 0) title_utf8.resize(dot);
  }
  // This needs only the local file, so an unsuitable one is refused before any connection is made.
  if (!M2tHeader::IsRecorderFile(path)) {
    return Fail("send: " + path +
                " is not a recording file (it cannot be read, or its 256-byte header does not "
                "match its size)");
  }
  std::string error;
  // The catalogue has to be loaded before NewTitle looks for a duplicate and before the recordings
  // are counted.
  if (!context.m_session.LoadCatalogue(error)) return Fail("send: " + error);
  std::string title;
  if (!NewTitle(context, title_utf8, kTitleMaxBytes, "send", title, exit_code)) return exit_code;
  // MaxRecordings depends on the link's generation, so it is asked only after LoadCatalogue has
  // connected.
  if (context.m_session.Catalogue().size() >= context.m_session.MaxRecordings()) {
    return Fail("send: the recorder already holds " +
                std::to_string(context.m_session.Catalogue().size()) + " recordings, its most");
  }

  CRecorderLink& link = context.m_session.Link();
  std::string file_error;
  link.SetFileErrorReporter([&file_error](const FileException& f) { file_error = f.what(); });
  CProgressLine progress(!context.m_quiet);
  progress.Start(Cp932ToUtf8(title), 0);
  // A result of 0 means only that the sending has started; its outcome comes from WorkerResult
  // after the worker has ended.
  if (link.SendFile(path, title) != 0) {
    return Fail("send " + Quoted(title) + ": " + context.m_session.LinkErrorText());
  }
  // The total is only known once the worker has read the header; the file size stands in.
  FILE* file = std::fopen(path.c_str(), "rb");
  // Used for the progress line alone. If the file cannot be opened or measured, the total stays 0
  // and the sending goes on.
  std::int64_t total = 0;
  if (file != nullptr) {
    // The 256-byte header is not counted as data: a file of 1000256 bytes gives 1000000. The lower
    // bound of 0 also catches ftell's -1 on failure.
    if (std::fseek(file, 0, SEEK_END) == 0) total = std::max<long>(std::ftell(file) - 256, 0);
    std::fclose(file);
  }
  progress.Start(Cp932ToUtf8(title), total);
  // An interrupt does not end the wait: FollowWorker asks the worker to abort and returns once it
  // has stopped, so the result read next is final.
  const bool interrupted = context.m_session.FollowWorker(progress, {});
  const int result = link.WorkerResult();
  if (result != 0) {
    // For -99 the text caught by the file error reporter is preferred, if there is one; otherwise
    // the link's last error is used. An interrupt replaces both in the message, but only when the
    // worker failed: with result 0 the command goes on to the check below.
    const std::string reason =
        result == -99 && !file_error.empty() ? file_error : context.m_session.LinkErrorText();
    return Fail("send " + Quoted(title) + ": " + (interrupted ? "interrupted" : reason));
  }
  // The catalogue in memory dates from before the transfer, so it must be read again for Find to
  // see the new title. This refills the vector and ends the validity of any entry pointer taken
  // earlier.
  if (!context.m_session.LoadCatalogue(error)) return Fail("send " + Quoted(title) + ": " + error);
  if (context.m_session.Find(title) == nullptr) {
    return Fail("send " + Quoted(title) + ": the recorder does not list the recording afterwards");
  }
  if (!context.m_quiet) std::printf("sent %s -> %s\n", path.c_str(), Quoted(title).c_str());
  return ExitCode::kSuccess;
}

ExitCode RunDelete(CommandContext& context) {
  ExitCode exit_code = ExitCode::kSuccess;
  const CatalogueEntry* entry = nullptr;
  if (!TakeRecording(context, "delete", 1, entry, exit_code)) return exit_code;
  const std::string title = entry->m_title;
  // Delete, rename and lock do not go through WaitForRecorderWork: the returned status is taken as
  // final, and Report treats anything but 0 as a failure.
  const std::int32_t status = context.m_session.Link().DeleteFile(title);
  return Report(context, status, "delete " + Quoted(title), "deleted " + Quoted(title));
}

ExitCode RunRename(CommandContext& context) {
  ExitCode exit_code = ExitCode::kSuccess;
  const CatalogueEntry* entry = nullptr;
  std::string new_title;
  // The limit is one byte below that of send, so a 32-byte title that can be sent cannot be given
  // by renaming. Renaming a recording to its present title is refused too, because NewTitle finds
  // the recording itself.
  if (!TakeRecordingAndName(context, "rename", kRenameMaxBytes, entry, new_title, exit_code)) {
    return exit_code;
  }
  const std::string old_title = entry->m_title;
  const std::int32_t status = context.m_session.Link().RenameFile(old_title, new_title);
  return Report(context, status, "rename " + Quoted(old_title),
                "renamed " + Quoted(old_title) + " to " + Quoted(new_title));
}

namespace {

// Serves both lock and unlock. The present lock state is not looked at, so the request also goes
// out when the recording is already in the wanted state.
ExitCode SetLock(CommandContext& context, bool lock) {
  const char* command = lock ? "lock" : "unlock";
  ExitCode exit_code = ExitCode::kSuccess;
  const CatalogueEntry* entry = nullptr;
  if (!TakeRecording(context, command, 1, entry, exit_code)) return exit_code;
  const std::string title = entry->m_title;
  const std::int32_t status = context.m_session.Link().SetLock(title, lock);
  return Report(context, status, std::string(command) + " " + Quoted(title),
                std::string(lock ? "locked " : "unlocked ") + Quoted(title));
}

// Splits or truncates at a position inside the recording.
bool ReadPosition(CommandContext& context, const CatalogueEntry& entry, const char* command,
                  std::uint32_t& seconds, ExitCode& exit_code) {
  // Argument 1 exists because AtPosition has already asked TakeRecording for two arguments.
  const std::string& text = context.m_args.Positionals()[1];
  if (!ParsePosition(text, seconds)) {
    exit_code = UsageError(std::string(command) + ": bad position \"" + text +
                           "\" (seconds, M:SS or H:MM:SS)");
    return false;
  }
  // Both ends are excluded, so that something remains on either side of the position: a recording
  // of 90 seconds accepts 1 to 89. Text that cannot be parsed is a usage error, while a position
  // out of range is an ordinary failure.
  if (seconds == 0 || seconds >= entry.m_duration) {
    exit_code = Fail(std::string(command) + " " + Quoted(entry.m_title) + ": the position " +
                     FormatClock(seconds) + " is not inside the recording (length " +
                     FormatClock(entry.m_duration) + ")");
    return false;
  }
  return true;
}

}  // namespace

ExitCode RunLock(CommandContext& context) {
  return SetLock(context, true);
}

ExitCode RunUnlock(CommandContext& context) {
  return SetLock(context, false);
}

ExitCode RunCopy(CommandContext& context) {
  ExitCode exit_code = ExitCode::kSuccess;
  const CatalogueEntry* entry = nullptr;
  std::string copy;
  if (!TakeRecordingAndName(context, "copy", kSecondNameMaxBytes, entry, copy, exit_code)) {
    return exit_code;
  }
  const std::string source = entry->m_title;
  // The returned status may already be a progress value, so it has to pass through
  // WaitForRecorderWork before Report, which would take a progress value for a failure.
  std::int32_t status = context.m_session.Link().CopyFile(source, copy);
  status = WaitForRecorderWork(context, status, "copy " + Cp932ToUtf8(source));
  return Report(context, status, "copy " + Quoted(source),
                "copied " + Quoted(source) + " to " + Quoted(copy));
}

ExitCode RunJoin(CommandContext& context) {
  ExitCode exit_code = ExitCode::kSuccess;
  if (!NeedArguments(context, 2, "join", exit_code)) return exit_code;
  const CatalogueEntry* first = nullptr;
  const CatalogueEntry* second = nullptr;
  // Both arguments name existing recordings, so neither goes through NewTitle. The second search
  // does not reload the catalogue once it is loaded, which keeps `first` valid.
  if (!FindPositional(context, 0, "join", first, exit_code) ||
      !FindPositional(context, 1, "join", second, exit_code)) {
    return exit_code;
  }
  // Comparing pointers is enough: Find returns the first entry with a title, so equal titles lead
  // to the same entry.
  if (first == second) return Fail("join: a recording cannot be joined to itself");
  const std::string first_title = first->m_title;
  const std::string second_title = second->m_title;
  // Only the second title travels in the shorter name stage. A 30-byte title can therefore be the
  // first recording of a join but not the second.
  if (second_title.size() > kSecondNameMaxBytes) {
    return Fail("join: the title " + Quoted(second_title) + " is longer than the " +
                std::to_string(kSecondNameMaxBytes) + " bytes the recorder takes for it");
  }
  std::int32_t status = context.m_session.Link().JoinFiles(first_title, second_title);
  status = WaitForRecorderWork(context, status, "join " + Cp932ToUtf8(first_title));
  return Report(context, status, "join " + Quoted(first_title) + " and " + Quoted(second_title),
                "joined " + Quoted(second_title) + " onto " + Quoted(first_title));
}

namespace {

// split and truncate: a recording and a position inside it. `operation` (title, seconds,
// status, exit code) starts the work; false when it failed before reaching the recorder.
template <typename Operation>
ExitCode AtPosition(CommandContext& context, const char* command, const char* done,
                    Operation operation) {
  // The recording is found before the position is read, because the position is checked against
  // its length. Only then does `operation` run, and its status takes the same path through waiting
  // and reporting as that of a copy.
  ExitCode exit_code = ExitCode::kSuccess;
  const CatalogueEntry* entry = nullptr;
  if (!TakeRecording(context, command, 2, entry, exit_code)) return exit_code;
  std::uint32_t seconds = 0;
  if (!ReadPosition(context, *entry, command, seconds, exit_code)) return exit_code;
  const std::string title = entry->m_title;
  std::int32_t status = 0;
  // On false the operation has already set `exit_code` and nothing was started, so there is no
  // status to wait for or report.
  if (!operation(title, seconds, status, exit_code)) return exit_code;
  const std::string what = std::string(command) + " " + Quoted(title);
  // The parentheses build a std::string first; without them two plain character pointers would be
  // added, which does not compile.
  status = WaitForRecorderWork(context, status, command + (" " + Cp932ToUtf8(title)));
  return Report(context, status, what,
                done + (" " + Quoted(title)) + " at " + FormatClock(seconds));
}

}  // namespace

ExitCode RunSplit(CommandContext& context) {
  return AtPosition(context, "split", "split",
                    [&](const std::string& title, std::uint32_t seconds, std::int32_t& status,
                        ExitCode& exit_code) {
                      // Without --name the recorder names the second part itself.
                      std::string second;
                      const std::string* name = context.m_args.Value("name");
                      // The name is checked here, after AtPosition has loaded the catalogue and
                      // accepted the position. A name that is too long or already taken stops the
                      // command before SplitFile is called.
                      if (name != nullptr && !NewTitle(context, *name, kSecondNameMaxBytes, "split",
                                                       second, exit_code)) {
                        return false;
                      }
                      status = context.m_session.Link().SplitFile(title, seconds, second);
                      return true;
                    });
}

ExitCode RunTruncate(CommandContext& context) {
  return AtPosition(
      context, "truncate", "truncated",
      [&](const std::string& title, std::uint32_t seconds, std::int32_t& status, ExitCode&) {
        // Nothing can fail before the call, so the operation returns true in every case and leaves
        // the exit code parameter unnamed; a failure shows in `status`.
        status = context.m_session.Link().TruncateFile(title, seconds);
        return true;
      });
}

ExitCode RunMarkers(CommandContext& context) {
  ExitCode exit_code = ExitCode::kSuccess;
  const CatalogueEntry* entry = nullptr;
  if (!TakeRecording(context, "markers", 1, entry, exit_code)) return exit_code;
  MarkerBlock block;
  if (context.m_session.Link().ReadMarkers(entry->m_title, block.m_bytes.data()) != 0) {
    return Fail("markers " + Quoted(entry->m_title) + ": " + context.m_session.LinkErrorText());
  }
  std::uint32_t words[kMarkerWords];
  block.ToWords(words);
  // The count comes from the recorder: never more positions than the table holds.
  const std::size_t count = std::min<std::size_t>(words[0], kMaxMarkerPositions);
  if (context.m_args.Has("json")) {
    Json j;
    j["title"] = Cp932ToUtf8(entry->m_title);
    j["markers"] = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
      // Each marker carries the converted seconds and the recorder's own units, so that nothing is
      // lost in the conversion.
      j["markers"].push_back(
          {{"seconds", RecorderUnitsToSeconds(words[7 + i])}, {"units", words[7 + i]}});
    }
    std::printf("%s\n", PrintJson(j).c_str());
    return ExitCode::kSuccess;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::printf("%3zu  %8s  (%u units)\n", i + 1,
                FormatClock(RecorderUnitsToSeconds(words[7 + i])).c_str(), words[7 + i]);
  }
  return ExitCode::kSuccess;
}

ExitCode RunThumbnail(CommandContext& context) {
  ExitCode exit_code = ExitCode::kSuccess;
  if (!NeedArguments(context, 2, "thumbnail", exit_code)) return exit_code;
  const std::string& out = context.m_args.Positionals()[1];
  // The name check sits between counting the arguments and finding the recording, which is why
  // TakeRecording is not used: an unsupported ending is refused without connecting.
  if (PictureFormatOf(out) == PictureFormat::kUnknown) {
    return UsageError("thumbnail: " + out + ": the name must end in .bmp or .png");
  }
  const CatalogueEntry* entry = nullptr;
  if (!FindPositional(context, 0, "thumbnail", entry, exit_code)) return exit_code;
  CRecorderLink& link = context.m_session.Link();
  // The picture the recorder keeps for the recording, else one decoded from its first
  // megabyte (the recorder's copy is left as it is).
  std::vector<std::uint8_t> picture(kStoredPictureSize, 0);
  ThumbnailBitmap bitmap;
  // The stored picture counts only if it can be both read and parsed; if either step fails, the
  // recording itself is tried.
  bool found = link.ReadStoredFile(picture.data(), picture.size(), entry->m_title) == 0 &&
               ReadThumbnailBitmap(picture.data(), picture.size(), &bitmap);
  if (!found) {
    std::vector<std::uint8_t> head(kRecordingHeadSize, 0);
    ReplyHeader header;
    if (link.ReadRecordingHead(head.data(), static_cast<std::uint32_t>(head.size()), entry->m_title,
                               &header) != 0) {
      return Fail("thumbnail " + Quoted(entry->m_title) +
                  ": cannot read the recording: " + context.m_session.LinkErrorText());
    }
    // The header's byte count limits what the decoder may use. A negative count becomes 0 and one
    // larger than the buffer becomes the buffer's size; for a short recording the zero filling
    // behind the data is left out.
    const std::size_t available = static_cast<std::size_t>(
        std::clamp<std::int64_t>(header.ByteCount(), 0, static_cast<std::int64_t>(head.size())));
    // The buffer may still hold a stored picture that could not be parsed; clearing it keeps those
    // bytes from mixing with the decoder's output.
    std::fill(picture.begin(), picture.end(), 0);
    found = DecodeThumbnail(head.data(), available, picture.data(), picture.size()) == 0 &&
            ReadThumbnailBitmap(picture.data(), picture.size(), &bitmap);
  }
  if (!found) {
    return Fail("thumbnail " + Quoted(entry->m_title) +
                ": no picture could be decoded from the recording");
  }
  std::string error;
  // The output file is first touched here, so a failure in any earlier step leaves an existing
  // file of that name unchanged.
  if (!WritePictureFile(out, bitmap, error)) {
    return Fail("thumbnail " + Quoted(entry->m_title) + ": " + error);
  }
  if (!context.m_quiet) {
    std::printf("%s: %d x %d\n", out.c_str(), bitmap.m_width, bitmap.m_height);
  }
  return ExitCode::kSuccess;
}
