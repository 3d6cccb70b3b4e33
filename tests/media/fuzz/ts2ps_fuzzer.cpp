// ts2ps on arbitrary input (as a plain transport stream and behind a recording header).
#include <cstdint>
#include <cstdio>

#include "convert_state.h"
#include "fuzz_file.h"
#include "ts2ps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetConvertInputComplete(1);
  const std::string in = FuzzInputFile(data, size, "ts2ps-fuzz");
  const bool header = size > 0 && (data[0] & 1) != 0;
  const char* argv[] = {"ts2ps", in.c_str(), "/dev/null", "1", "1", "0", header ? "1" : "0"};
  ts2ps(7, argv);
  std::remove(in.c_str());
  return 0;
}
