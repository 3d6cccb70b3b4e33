/*
 * Lists the tavictl commands in one constant table and finds a row by name. Each row ties a name
 * to its argument text, its help, the options it takes and the function that runs it. A new
 * command therefore needs a row here and a Run function, plus an option array if it has options.
 */
#include "tavictl_commands.h"

namespace {

// In these arrays true means that the option needs a value. With false, CCommandLine::Parse
// refuses an inline one: "--json=1" fails with "takes no value".
constexpr OptionDef kJson[] = {{"json", false}};
// One array for both forms of receive, so parsing alone cannot tell them apart: "--convert" and
// "--since DATE" are accepted side by side, and combinations that make no sense have to be caught
// after parsing.
constexpr OptionDef kReceive[] = {
    {"overwrite", false},     {"convert", false}, {"all", false},
    {"since", true},          {"until", true},    {"channel", true},
    {"title-contains", true}, {"any", false},     {"into", true},
};
constexpr OptionDef kSend[] = {{"title", true}};
// Split calls its new title "name" where send says "title"; these strings are also the keys for
// Has and Value, so renaming one here means changing its lookups too.
constexpr OptionDef kSplit[] = {{"name", true}};
// Shared by list, export and import. The subcommand is a positional argument, so Parse accepts
// "--merge" after "list" as well.
constexpr OptionDef kReservations[] = {{"json", false}, {"merge", false}, {"yes", false}};

// The fields are filled by position: name, argument text, help, options, function. Parsing works
// from the option array and not from the argument text, so a new option must be entered in both.
// An empty option list makes Parse refuse each option as unknown. The two receive rows must keep
// the same options and function, because a lookup by name reaches only the first; the second adds
// its own argument text and help.
constexpr CommandRow kCommands[] = {
    {"list", "[--json]",
     "The recordings: number, date, length, size, bit rate, lock and title. With --json\n"
     "every catalogue field, the title in UTF-8 and as hex of its CP932 bytes.",
     kJson, RunList},
    {"info", "[--json]", "The recorder: model, generation, firmware, free space.", kJson, RunInfo},
    {"free", "[--json]", "The free space on the recorder in KiB.", kJson, RunFree},
    {"receive", "TITLE [FILE|DIR] [--overwrite] [--convert]",
     "Receives one recording to FILE (default: the title as file name, .m2t, in DIR or\n"
     "here). An existing file is kept unless --overwrite. --convert also writes an .mpg\n"
     "program stream beside it while the recording arrives.",
     kReceive, RunReceive},
    {"receive",
     "--all|--since DATE|--until DATE|--channel KIND[:N]|--title-contains TEXT\n"
     "        [--any] --into DIR [--overwrite] [--convert]",
     "Receives every recording that meets the conditions (all of them, or with --any one)\n"
     "into DIR, skipping those whose files exist unless --overwrite. DATE is YYYY-MM-DD\n"
     "[HH:MM[:SS]] local time (--until a date includes that day); KIND is tv:N, catv:N,\n"
     "s-video or video.",
     kReceive, RunReceive},
    {"send", "FILE [--title TITLE]",
     "Sends an .m2t recording file to the recorder (default title: the file's name).", kSend,
     RunSend},
    {"delete", "TITLE", "Deletes a recording on the recorder.", {}, RunDelete},
    {"rename", "TITLE NEW", "Renames a recording (at most 31 bytes in CP932).", {}, RunRename},
    {"lock", "TITLE", "Protects a recording against deletion and overwriting.", {}, RunLock},
    {"unlock", "TITLE", "Removes the protection.", {}, RunUnlock},
    {"copy",
     "TITLE NEW",
     "Copies a recording on the recorder (NEW: at most 28 bytes).",
     {},
     RunCopy},
    {"join", "FIRST SECOND", "Appends the recording SECOND to FIRST; SECOND goes.", {}, RunJoin},
    {"split", "TITLE SECONDS [--name NEW]",
     "Splits a recording at a position (seconds, M:SS or H:MM:SS); the second part is\n"
     "named NEW, or by the recorder.",
     kSplit, RunSplit},
    {"truncate", "TITLE SECONDS", "Cuts a recording off at a position.", {}, RunTruncate},
    {"markers", "TITLE [--json]", "The markers of a recording.", kJson, RunMarkers},
    {"thumbnail",
     "TITLE OUT.bmp|OUT.png",
     "Writes the picture of a recording (the recorder's stored one, else one decoded from\n"
     "the recording) as BMP or PNG.",
     {},
     RunThumbnail},
    {"reservations", "list [--json] | export FILE.json | import FILE.json [--merge] [--yes]",
     "The timer recordings. import replaces the recorder's list with the file's (with\n"
     "--merge adds them), after checking each by the reservation rules; an overlap with\n"
     "another reservation is refused unless --yes.",
     kReservations, RunReservations},
};

}  // namespace

// In table order, with receive appearing twice. The table is constant and lives as long as the
// program, so the span and pointers to its rows can be kept.
std::span<const CommandRow> Commands() {
  return kCommands;
}

// The name must match exactly, including letter case, and shortened names are not found. An
// unknown name gives nullptr, which the caller has to test before using the row.
const CommandRow* FindCommand(std::string_view name) {
  for (const CommandRow& row : kCommands) {
    if (row.m_name == name) return &row;
  }
  return nullptr;
}
