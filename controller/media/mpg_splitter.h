#pragma once
// Cuts an MPEG-2 program stream of 2,048-byte units into several files behind every unit that
// holds a program end code (00 00 01 B9), copying the input unchanged. The files are named
// "%s%d.mpg": the base path followed by a counter from 0.
//
// Returns -1 when a path is missing, the input cannot be opened, the first output cannot be
// created or the buffer cannot be allocated, or when writing an output failed; 0 otherwise.
// A later output that cannot be created is skipped (its units are lost) and the split goes on.
// `verbose` prints the walk's messages. Holds ConvertMutex while it runs.
int MpgSplitter(const char* input_path, const char* output_base, int verbose, int trace);

struct ConvertReport;
// The same split, telling in `report` how many pieces it named, which piece could not be created,
// how many units held an MPEG-2 pack header and the error of a failed read or write.
int MpgSplitterWithReport(const char* input_path, const char* output_base, int verbose, int trace,
                          ConvertReport& report);
