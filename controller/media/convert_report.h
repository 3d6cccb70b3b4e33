#pragma once
// What one run of a converter met and wrote, for callers that judge the run beyond its result
// of 0 or -1 (the command-line program tells an input with nothing to convert from a good one,
// and names the error of a failed read or write).

#include <cstdint>

struct ConvertReport {
  // Input bytes read, a skipped recording header included.
  std::int64_t m_bytesRead = 0;
  // What the converter recognised as stream content: ts2ps the PES packets written (nothing
  // before the first I picture counts), ps2ts the video and audio PES packets taken, the
  // splitter the units that hold an MPEG-2 pack header. 0 means the input held nothing to
  // convert.
  std::int64_t m_streamItems = 0;
  // Output files the splitter named (pieces 0 to m_outputs - 1); 1 for the converters.
  int m_outputs = 0;
  // A piece that could not be created (its units are lost): the first such counter, else -1.
  int m_missedOutput = -1;
  // errno of the first failed read and of the first failed create or write; 0 when none.
  int m_readError = 0;
  int m_writeError = 0;
};
