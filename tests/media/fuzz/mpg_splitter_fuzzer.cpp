// MpgSplitter on arbitrary input; the pieces go to a folder of this process's own.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "convert_state.h"
#include "fuzz_file.h"
#include "mpg_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetConvertInputComplete(1);
  const std::string in = FuzzInputFile(data, size, "split-fuzz");
  const std::string dir = "/tmp/split-fuzz-out-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  MpgSplitter(in.c_str(), (dir + "/piece").c_str(), 0, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::remove(in.c_str());
  return 0;
}
