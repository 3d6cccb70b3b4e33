#pragma once
// The local file name a recording's title becomes (UTF-8, without an extension), so that a
// title can never name a file outside the folder it is saved in: path separators, NUL and
// control characters become "_", blanks at either end go, and a name that is then empty, "." or
// ".." becomes "recording".

#include <string>
#include <string_view>

std::string TitleToFileName(std::string_view title_cp932);
