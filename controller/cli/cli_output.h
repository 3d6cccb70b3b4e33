#pragma once
// How tavictl ends and reports: exit codes, and failures as one line on standard error.

#include <string>
#include <string_view>

enum class ExitCode : int {
  kSuccess = 0,
  kFailure = 1,  // the operation failed; one line on standard error says what and why
  kUsage = 2,    // the command line is wrong
};

// The text on one line: line breaks (the link's texts end in "\r\n") become single blanks and
// blanks at either end go.
std::string OneLine(std::string_view text);

// Prints "tavictl: TEXT" as one line on standard error and returns kFailure.
ExitCode Fail(std::string_view text);
// Prints "tavictl: TEXT (see tavictl --help)" as one line and returns kUsage.
ExitCode UsageError(std::string_view text);

// "\"TITLE\"" with the title (CP932 bytes) shown in UTF-8.
std::string Quoted(std::string_view title_cp932);
