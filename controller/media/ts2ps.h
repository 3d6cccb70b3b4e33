#pragma once
// Converts a recording (.m2t: a 256-byte recording header and an MPEG-2 transport stream) into
// an MPEG-2 program stream of 2,048-byte sectors whose pack headers carry the transport stream's
// PCRs as SCRs. It follows an input that is still being written while ConvertInputComplete is 0.
//
// Arguments, in the shape of a command-line tool:
//   argv[0] program name, argv[1] input path, argv[2] output path,
//   argv[3] program_number to select, argv[4] fixed_flag of the system header (non-zero: 1),
//   argv[5] verbose (non-zero: a trace on standard output),
//   argv[6] optional: 0 means the input has no 256-byte header,
//   argv[7] optional: greater than 0 also creates the empty files "TS_EXTRACT.M2A" and
//           "TS_EXTRACT.M2V" in the current directory.
// argc must be 6 to 8. Returns 0 on success and -1 otherwise. Holds ConvertMutex while it runs.
int ts2ps(int argc, const char* const argv[]);

struct ConvertReport;
// The same conversion, telling in `report` how many PES packets it wrote (0: the input held no
// transport stream with an I picture to start from) and the error of a failed read or write.
int Ts2PsWithReport(int argc, const char* const argv[], ConvertReport& report);
