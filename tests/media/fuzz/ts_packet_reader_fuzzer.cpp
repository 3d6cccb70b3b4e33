// Every packet, whatever its bytes, is classified without reading outside it, and the useful
// bytes it reports lie inside it. A reader that tries the video-continuation shortcut first
// reports exactly what the general path reports.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ts_packet_reader.h"

namespace {

bool SameResults(const TsPacketReader& a, const TsPacketReader& b) {
  return a.Kind() == b.Kind() && a.UsefulOffset() == b.UsefulOffset() &&
         a.UsefulLength() == b.UsefulLength() && a.HeaderByte1() == b.HeaderByte1() &&
         a.AdaptationFieldLength() == b.AdaptationFieldLength() &&
         a.PcrPresent() == b.PcrPresent() && a.IsPcr() == b.IsPcr() &&
         a.Discontinuity() == b.Discontinuity() &&
         a.StickyDiscontinuity() == b.StickyDiscontinuity() && a.PayloadKind() == b.PayloadKind() &&
         a.PayloadOffset() == b.PayloadOffset() && a.PayloadLength() == b.PayloadLength() &&
         a.Pids().m_pmt == b.Pids().m_pmt && a.Pids().m_video == b.Pids().m_video &&
         a.Pids().m_audio == b.Pids().m_audio && a.Pids().m_pcr == b.Pids().m_pcr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TsPacketReader thumbnail(TsReaderConfig::Thumbnail);
  TsPacketReader converter(TsReaderConfig::Converter);
  TsPacketReader thumbnail_fast(TsReaderConfig::Thumbnail);
  TsPacketReader converter_fast(TsReaderConfig::Converter);
  thumbnail.Reset(1);
  converter.Reset(1);
  thumbnail_fast.Reset(1);
  converter_fast.Reset(1);
  for (std::size_t pos = 0; pos + kTsPacketSize <= size; pos += kTsPacketSize) {
    // A heap copy of exactly one packet, so that the sanitizer sees any read past it.
    std::unique_ptr<std::uint8_t[]> packet(new std::uint8_t[kTsPacketSize]);
    std::memcpy(packet.get(), data + pos, kTsPacketSize);
    for (TsPacketReader* reader : {&thumbnail, &converter}) {
      reader->Classify(packet.get());
      if (reader->UsefulOffset() + reader->UsefulLength() > kTsPacketSize) std::abort();
      if (reader->PayloadOffset() + reader->PayloadLength() > kTsPacketSize) std::abort();
    }
    for (TsPacketReader* reader : {&thumbnail_fast, &converter_fast}) {
      if (!reader->ClassifyVideoContinuation(packet.get())) reader->Classify(packet.get());
    }
    if (!SameResults(thumbnail, thumbnail_fast) || !SameResults(converter, converter_fast)) {
      std::abort();
    }
  }
  return 0;
}
