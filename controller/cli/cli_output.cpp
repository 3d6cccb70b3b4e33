/*
 * Prints failures as one line on standard error and returns the matching exit code, so a command
 * can report and end in one return statement.
 */
#include "cli_output.h"

#include <cstdio>

#include "cp932.h"

std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  bool blank_pending = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      // A break only notes that a blank is due: "a\r\nb" gives "a b" with one blank, and breaks
      // before the first character add nothing.
      blank_pending = !line.empty();
      continue;
    }
    if (blank_pending && c != ' ') line += ' ';
    blank_pending = false;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

ExitCode Fail(std::string_view text) {
  std::fprintf(stderr, "tavictl: %s\n", OneLine(text).c_str());
  return ExitCode::kFailure;
}

ExitCode UsageError(std::string_view text) {
  std::fprintf(stderr, "tavictl: %s (see tavictl --help)\n", OneLine(text).c_str());
  return ExitCode::kUsage;
}

std::string Quoted(std::string_view title_cp932) {
  std::string quoted(1, '"');
  quoted += Cp932ToUtf8(title_cp932);
  quoted += '"';
  return quoted;
}
