#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg_codes.h"
// Converts an MPEG-2 program stream of 2,048-byte packs into the recorder's .m2t format: the
// 256-byte M2tHeader, then a transport stream with fixed PIDs (PAT 0x0000, PMT 0x0010, video and
// PCR 0x0021, audio 0x0031) in which every PES starts at a packet boundary, PAT, PMT and PCR
// follow every pack header, and video is regrouped so that each picture starts a new PES.
//
// With `extract` set, the payload of every video and audio PES is also written to the two
// elementary-stream files, which must then both be given. `verbose` prints a trace. Returns 0 or
// -1. Holds ConvertMutex while it runs.
int PsToTsMux(const char* input_path, const char* output_path, const char* video_es_path,
              const char* audio_es_path, int extract, int verbose);

struct ConvertReport;
// The same conversion, telling in `report` how many video and audio PES packets it took (0: the
// input held no MPEG-2 program stream) and the error of a failed read or write.
int PsToTsMuxWithReport(const char* input_path, const char* output_path, const char* video_es_path,
                        const char* audio_es_path, int extract, int verbose, ConvertReport& report);

// The fixed packets the muxer writes (exposed for tests and tools).
void BuildFixedPatPacket(std::uint8_t out[kTsPacketSize]);
void BuildFixedPmtPacket(std::uint8_t out[kTsPacketSize]);
void BuildPcrPacket(std::uint8_t out[kTsPacketSize], std::uint64_t pcr27, bool discontinuity);

// The MPEG-2 section CRC (ISO/IEC 13818-1 Annex A): polynomial 0x04C11DB7, initial value
// 0xFFFFFFFF, most significant bit first, no final inversion.
std::uint32_t MpegCrc32(const std::uint8_t* data, std::size_t length);
