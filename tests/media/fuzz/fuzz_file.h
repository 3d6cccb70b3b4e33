#pragma once
// Writes a fuzzer's input to a file of this process's own, for the converters that read files.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string FuzzInputFile(const std::uint8_t* data, std::size_t size, const char* name) {
  const std::string path = "/tmp/" + std::string(name) + "-" + std::to_string(::getpid());
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}
