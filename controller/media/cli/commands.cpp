#include "commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mpg_splitter.h"
#include "ps_to_ts_mux.h"
#include "ts2ps.h"

namespace {

bool IsReadableFile(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// True when `output` names the input file itself: creating it would destroy the input.
bool IsSameFile(const char* input, const std::string& output) {
  struct stat a {
  }, b{};
  return ::stat(input, &a) == 0 && ::stat(output.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool RefuseSameFile(const char* input, const std::string& output) {
  if (!IsSameFile(input, output)) return false;
  std::fprintf(stderr, "tavi-media: %s would overwrite the input\n", output.c_str());
  return true;
}

// A failed conversion leaves no output that could pass for a complete one.
void RemovePartial(const char* path) {
  std::remove(path);
}

}  // namespace

void PrintUsage() {
  std::fprintf(stderr,
               "usage: tavi-media ts2ps IN.m2t OUT.mpg [--no-header]\n"
               "       tavi-media ps2ts IN.mpg OUT.m2t\n"
               "       tavi-media split IN.mpg OUTBASE\n"
               "       tavi-media thumbnail ...\n"
               "\n"
               "ts2ps      converts a recording (.m2t) into an MPEG-2 program stream; with\n"
               "           --no-header the input is a plain transport stream\n"
               "ps2ts      converts an MPEG-2 program stream into the recorder's .m2t format\n"
               "split      cuts a program stream at every program end code into\n"
               "           OUTBASE0.mpg, OUTBASE1.mpg, ...\n");
}

int RunTs2PsCommand(int argc, char** argv) {
  const bool no_header = argc == 4 && std::strcmp(argv[3], "--no-header") == 0;
  if (argc != 3 && !no_header) {
    PrintUsage();
    return 1;
  }
  if (!IsReadableFile(argv[1])) {
    std::fprintf(stderr, "tavi-media: cannot open %s\n", argv[1]);
    return 1;
  }
  if (RefuseSameFile(argv[1], argv[2])) return 1;
  const char* args[] = {"ts2ps", argv[1], argv[2], "1", "1", "0", no_header ? "0" : "1"};
  if (ts2ps(7, args) != 0) {
    RemovePartial(argv[2]);
    std::fprintf(stderr, "tavi-media: conversion of %s to %s failed\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}

int RunPs2TsCommand(int argc, char** argv) {
  if (argc != 3) {
    PrintUsage();
    return 1;
  }
  if (!IsReadableFile(argv[1])) {
    std::fprintf(stderr, "tavi-media: cannot open %s\n", argv[1]);
    return 1;
  }
  if (RefuseSameFile(argv[1], argv[2])) return 1;
  if (PsToTsMux(argv[1], argv[2], "", "", 0, 0) != 0) {
    RemovePartial(argv[2]);
    std::fprintf(stderr, "tavi-media: conversion of %s to %s failed\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}

int RunSplitCommand(int argc, char** argv) {
  if (argc != 3 || argv[2][0] == '\0') {
    PrintUsage();
    return 1;
  }
  if (!IsReadableFile(argv[1])) {
    std::fprintf(stderr, "tavi-media: cannot open %s\n", argv[1]);
    return 1;
  }
  // The pieces are OUTBASE0.mpg, OUTBASE1.mpg, ...: none of them may be the input. Only names
  // that exist can be the input, so the check stops at the first free one.
  for (int i = 0;; ++i) {
    const std::string piece = std::string(argv[2]) + std::to_string(i) + ".mpg";
    struct stat st {};
    if (::stat(piece.c_str(), &st) != 0) break;
    if (RefuseSameFile(argv[1], piece)) return 1;
  }
  if (MpgSplitter(argv[1], argv[2], 0, 0) != 0) {
    std::fprintf(stderr, "tavi-media: splitting %s failed\n", argv[1]);
    return 1;
  }
  return 0;
}
