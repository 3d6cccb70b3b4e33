// Decodes the same 1 MiB transport-stream pieces with DecodeThumbnail, with libavcodec (one
// thread) and with libmpeg2, four displayed pictures each, and prints our time relative to the
// faster peer for every piece. The peers get the elementary stream gathered by a plain packet
// walk; that walk is part of their time, as gathering is part of ours.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <mpeg2dec/mpeg2.h>
}

#include "mpeg_codes.h"
#include "test_files.h"
#include "thumbnail_decoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each name serves twice: as the stem of the .ts file that Load opens, and as the suffix of the
// benchmark names that PrintRatios looks up again.
const char* const kPieces[] = {"progressive", "interlaced", "fields", "mpeg1", "yuv422", "middle"};
constexpr int kPictures = 4;

Bytes Load(const std::string& name) {
  return ReadFileBytes(std::string(TAVI_DECODER_STREAMS) + "/" + name + ".ts");
}

// Video payload of PID 0x0021 without PES headers.
size_t GatherEs(const Bytes& ts, std::uint8_t* es, size_t capacity) {
  // n never exceeds capacity, because every copy is clamped to capacity - n. A trailing partial
  // packet is ignored.
  size_t n = 0;
  for (size_t off = 0; off + 188 <= ts.size(); off += 188) {
    const std::uint8_t* p = ts.data() + off;
    if (p[0] != kTsSyncByte || TsPid(p) != kRecorderVideoPid || !(p[3] & kTsHasPayload)) continue;
    size_t start = 4;
    // An adaptation field adds its length byte plus p[4] bytes: with p[4] = 7 the payload starts
    // at 4 + 1 + 7 = 12. With p[4] = 183 it would start at 188, so the packet carries no payload
    // and is skipped.
    if (p[3] & 0x20) start += 1 + p[4];
    if (start >= 188) continue;
    // A set unit-start bit means a PES header comes first: 9 fixed bytes, then pes[8] more. With
    // start = 4 and pes[8] = 5 the video begins at 18, leaving 170 bytes. A packet without the 00
    // 00 01 prefix is dropped whole.
    if (p[1] & 0x40) {
      const std::uint8_t* pes = p + start;
      if (188 - start < 9 || pes[0] || pes[1] || pes[2] != 1) continue;
      start += 9 + pes[8];
      if (start >= 188) continue;
    }
    const size_t len = std::min(188 - start, capacity - n);
    std::memcpy(es + n, p + start, len);
    n += len;
  }
  return n;
}

// The file is read before the loop, so only decoding is timed.
void BM_DecodeThumbnail(benchmark::State& state, const char* name) {
  const Bytes ts = Load(name);
  Bytes out(kThumbnailOutputCapacity);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeThumbnail(ts.data(), ts.size(), out.data(), out.size()));
  }
  // Checked once, on the output of the last iteration; a failed decode would otherwise count as a
  // very fast one.
  ThumbnailBitmap bitmap;
  if (!ReadThumbnailBitmap(out.data(), out.size(), &bitmap)) state.SkipWithError("no picture");
}

void BM_Libavcodec(benchmark::State& state, const char* name) {
  const Bytes ts = Load(name);
  // libavcodec may read past the end of its input, so the buffer has zeroed padding. GatherEs gets
  // ts.size() as its capacity and so cannot write into it.
  Bytes es(ts.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int pictures = 0;
  for (auto _ : state) {
    const size_t es_size = GatherEs(ts, es.data(), ts.size());
    // A fresh context and parser per iteration keep decoder state from carrying over; their setup
    // and release are timed too.
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    pictures = 0;
    const std::uint8_t* data = es.data();
    size_t left = es_size;
    while (pictures < kPictures) {
      std::uint8_t* pkt_data = nullptr;
      int pkt_size = 0;
      // The parser may consume bytes without yielding a packet, until it has seen the end of a
      // picture. Once left is 0, the call makes it hand out the picture it still holds.
      const int used = av_parser_parse2(parser, ctx, &pkt_data, &pkt_size, data,
                                        static_cast<int>(left), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      data += used;
      left -= static_cast<size_t>(used);
      if (pkt_size) {
        // The packet only borrows the parser's memory and owns no buffer, so the final
        // av_packet_free does not free that data.
        packet->data = pkt_data;
        packet->size = pkt_size;
        avcodec_send_packet(ctx, packet);
        while (pictures < kPictures && avcodec_receive_frame(ctx, frame) == 0) ++pictures;
      } else if (left == 0) {
        // The input is used up and the parser is empty: a null packet makes the decoder release
        // the pictures it held back for reordering.
        avcodec_send_packet(ctx, nullptr);
        while (pictures < kPictures && avcodec_receive_frame(ctx, frame) == 0) ++pictures;
        break;
      }
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
  }
  if (pictures < kPictures) state.SkipWithError("fewer than four pictures");
  av_frame_free(&frame);
  av_packet_free(&packet);
}

void BM_Libmpeg2(benchmark::State& state, const char* name) {
  const Bytes ts = Load(name);
  Bytes es(ts.size());
  int pictures = 0;
  for (auto _ : state) {
    const size_t es_size = GatherEs(ts, es.data(), es.size());
    mpeg2dec_t* dec = mpeg2_init();
    // info points into the decoder, and mpeg2_parse updates it in place, so it is fetched once per
    // decoder.
    const mpeg2_info_t* info = mpeg2_info(dec);
    mpeg2_buffer(dec, es.data(), es.data() + es_size);
    pictures = 0;
    bool more = true;
    while (more && pictures < kPictures) {
      switch (mpeg2_parse(dec)) {
        // The whole stream was handed over in one buffer, so a request for more data means the
        // end.
        case STATE_BUFFER:
          more = false;
          break;
        case STATE_SLICE:
        case STATE_END:
        case STATE_INVALID_END:
          // display_fbuf is null while no picture is due for display, as after the first reference
          // picture, so displayed pictures are counted rather than decoded ones.
          if (info->display_fbuf) ++pictures;
          break;
        default:
          break;
      }
    }
    mpeg2_close(dec);
  }
  if (pictures < kPictures) state.SkipWithError("fewer than four pictures");
}

// Console output plus the mean time of every run, kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Plain runs, or the median when repetitions are asked for.
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // run_name lacks the "_median" suffix, so a median reported after the single repetitions
      // replaces their time under the same key.
      m_times[run.run_name.str()] = run.GetAdjustedRealTime();
    }
  }
  void PrintRatios() const {
    std::printf("\nDecodeThumbnail time / faster peer (below 1.00: faster than both peers)\n");
    for (const char* piece : kPieces) {
      const std::string p(piece);
      const double ours = Get("DecodeThumbnail/" + p);
      const double av = Get("libavcodec/" + p);
      const double m2 = Get("libmpeg2/" + p);
      // Get returns -1 for a benchmark that was filtered out or failed; the piece is then left
      // out. Otherwise 6 ms against 8 and 10 ms gives 6 / 8 = 0.75.
      if (ours <= 0 || av <= 0 || m2 <= 0) continue;
      std::printf("  %-12s ours %7.2f ms  libavcodec %7.2f ms  libmpeg2 %7.2f ms  ratio %.2f\n",
                  piece, ours, av, m2, ours / std::min(av, m2));
    }
  }

 private:
  double Get(const std::string& name) const {
    const auto it = m_times.find(name);
    return it == m_times.end() ? -1 : it->second;
  }
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_QUIET);
  for (const char* piece : kPieces) {
    // The prefixes here must match those in PrintRatios, or no ratio is printed. The shared
    // millisecond unit matters as well, since the stored times are in the unit of their run.
    benchmark::RegisterBenchmark((std::string("DecodeThumbnail/") + piece).c_str(),
                                 BM_DecodeThumbnail, piece)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("libavcodec/") + piece).c_str(), BM_Libavcodec, piece)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("libmpeg2/") + piece).c_str(), BM_Libmpeg2, piece)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // Passing the reporter replaces the default console one; it must have seen all runs before the
  // ratios are printed.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
