/*
 * Moves whole files through binary streams, so line ends and zero bytes pass unchanged, and runs
 * shell commands through popen. The clip and script writers build on the plain readers and writers
 * above them. A file that does not open reads as empty, the same as a file with nothing in it.
 */
#include "test_files.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFileText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

bool WriteRepeatedClip(const std::filesystem::path& clip_path, const std::filesystem::path& path,
                       std::uint64_t bytes) {
  std::vector<std::uint8_t> clip = ReadFileBytes(clip_path);
  // Integer division drops a partial packet at the end: 400 bytes become 2 * 188 = 376, so each
  // copy starts on a packet boundary. Under 188 bytes nothing is left, and the loop below would
  // never advance.
  clip.resize(clip.size() / 188 * 188);
  if (clip.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Only whole copies are written, so the file may grow past `bytes`: for 1000, a 376-byte clip
  // goes in three times, 1128 bytes.
  for (std::uint64_t written = 0; written < bytes && out; written += clip.size()) {
    out.write(reinterpret_cast<const char*>(clip.data()),
              static_cast<std::streamsize>(clip.size()));
  }
  return static_cast<bool>(out);
}

bool WriteArgumentRecorder(const std::filesystem::path& path) {
  if (!WriteFileText(path,
                     "#!/bin/sh\n"
                     "out=\"$(dirname \"$0\")/player-args.txt\"\n"
                     "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > "
                     "\"$out.tmp\"\n"
                     "mv \"$out.tmp\" \"$out\"\n")) {
    return false;
  }
  // The stream creates the file without execute permission, and the script could not be started
  // directly.
  std::error_code error;
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(0755), error);
  return !error;
}

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = ::pclose(pipe);
  // pclose gives a wait status, not an exit code: on Linux, exit 3 arrives as 768.
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}
