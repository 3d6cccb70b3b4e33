// Every packet, whatever its bytes, is classified without reading outside it, and the useful
// bytes it reports lie inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ts_packet_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TsPacketReader thumbnail(TsReaderConfig::Thumbnail);
  TsPacketReader converter(TsReaderConfig::Converter);
  thumbnail.Reset(1);
  converter.Reset(1);
  for (std::size_t pos = 0; pos + kTsPacketSize <= size; pos += kTsPacketSize) {
    // A heap copy of exactly one packet, so that the sanitizer sees any read past it.
    std::unique_ptr<std::uint8_t[]> packet(new std::uint8_t[kTsPacketSize]);
    std::memcpy(packet.get(), data + pos, kTsPacketSize);
    for (TsPacketReader* reader : {&thumbnail, &converter}) {
      reader->Classify(packet.get());
      if (reader->UsefulOffset() + reader->UsefulLength() > kTsPacketSize) std::abort();
      if (reader->PayloadOffset() + reader->PayloadLength() > kTsPacketSize) std::abort();
    }
  }
  return 0;
}
