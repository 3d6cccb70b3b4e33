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

// Runs a shell command (test-controlled text only) and returns what it wrote to its standard
// output; its exit status goes to *status (-1 when it did not exit normally).
std::string RunCommand(const std::string& command, int* status = nullptr);
