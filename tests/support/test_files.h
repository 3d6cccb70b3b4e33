#pragma once
// Whole files and shell commands for tests.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
// Replaces the file with `bytes`; false when it cannot be written completely.
bool WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// The same for text, or bytes kept in a string.
std::string ReadFileText(const std::filesystem::path& path);
bool WriteFileText(const std::filesystem::path& path, const std::string& text);

// A long transport stream for a benchmark: whole 188-byte packets of the clip at `clip_path`,
// copied one after the other until `path` holds at least `bytes`; false for an empty clip or a
// failed write.
bool WriteRepeatedClip(const std::filesystem::path& clip_path, const std::filesystem::path& path,
                       std::uint64_t bytes);

// Writes an executable script at `path` that stands in for a program the code under test starts:
// it writes the number of its arguments and then each argument, one a line, into
// "player-args.txt" beside itself, complete once it appears.
bool WriteArgumentRecorder(const std::filesystem::path& path);

// Runs a shell command (test-controlled text only) and returns what it wrote to its standard
// output; its exit status goes to *status (-1 when it did not exit normally).
std::string RunCommand(const std::string& command, int* status = nullptr);
