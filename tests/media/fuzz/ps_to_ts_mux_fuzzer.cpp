// PsToTsMux on arbitrary input.
#include <cstdint>
#include <cstdio>

#include "convert_state.h"
#include "fuzz_file.h"
#include "ps_to_ts_mux.h"

// Each input goes through a temporary file named by process id, output is discarded, and the file
// is removed before returning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetConvertInputComplete(1);
  const std::string in = FuzzInputFile(data, size, "ps2ts-fuzz");
  PsToTsMux(in.c_str(), "/dev/null", "", "", 0, 0);
  std::remove(in.c_str());
  return 0;
}
