#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "test_streams.h"
#include "thumbnail_decoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Offsets of the picture start codes (00 00 01 00) in an elementary stream.
std::vector<std::size_t> PictureStarts(const Bytes& es) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 6 <= es.size(); ++i) {
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0) starts.push_back(i);
  }
  return starts;
}

Bytes LoadEs() {
  Bytes es = ReadFileBytes(StreamPath("es.m2v"));
  EXPECT_GT(es.size(), 100000u) << "missing generated stream es.m2v";
  return es;
}

class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      m_acc = static_cast<std::uint8_t>((m_acc << 1) | ((value >> i) & 1));
      if (++m_count == 8) {
        m_bytes.push_back(m_acc);
        m_count = 0;
        m_acc = 0;
      }
    }
  }
  void Align() {
    while (m_count) Put(0, 1);
  }
  Bytes Finish() {
    Align();
    return m_bytes;
  }

 private:
  Bytes m_bytes;
  std::uint8_t m_acc = 0;
  int m_count = 0;
};

// --- Comparison with ffmpeg -------------------------------------------------------------------

struct StreamCase {
  const char* m_name;
  int m_displayedIndex;  // which of ffmpeg's displayed pictures is the fourth one we deliver
};

// The fourth delivered picture: from the start of a stream (I P B B P ...) it is the first P
// picture (displayed third after I B B); without B pictures likewise the fourth picture; from
// the middle of an open GOP (I B B P B ...) it is the B picture after the P picture, which ffmpeg
// shows as its second picture because it drops the leading B pictures it cannot reconstruct.
const StreamCase kStreamCases[] = {
    {"progressive", 3}, {"interlaced", 3}, {"fields", 3},      {"mpeg1", 3},
    {"yuv422", 3},      {"altscan", 3},    {"intravlc", 3},    {"nonlinear", 3},
    {"closedgop", 3},   {"nob", 3},        {"dcprecision", 3}, {"middle", 1},
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.m_name;
}

class AgainstFfmpeg : public ::testing::TestWithParam<StreamCase> {};

TEST_P(AgainstFfmpeg, ThumbnailMatchesTheSameDisplayedPicture) {
  const StreamCase& c = GetParam();
  const Bytes ts = ReadFileBytes(StreamPath(std::string(c.m_name) + ".ts"));
  const Bytes ref = ReadFileBytes(StreamPath(std::string(c.m_name) + ".ref"));
  ASSERT_EQ(ts.size(), kThumbnailInputSize) << "missing generated stream " << c.m_name;
  ASSERT_FALSE(ref.empty());

  const DecodeOutcome exact = Decode(ts, ExactIdct);
  const DecodeOutcome fast = Decode(ts, IntegerIdct);
  ASSERT_EQ(exact.m_result, 0);
  ASSERT_EQ(fast.m_result, 0);
  ASSERT_TRUE(exact.m_hasPicture);
  ASSERT_TRUE(fast.m_hasPicture);
  EXPECT_EQ(fast.m_width, 360);
  EXPECT_EQ(fast.m_height, 240);
  const double exact_psnr = ThumbnailPsnr(exact, ref, c.m_displayedIndex);
  const double fast_psnr = ThumbnailPsnr(fast, ref, c.m_displayedIndex);
  std::printf("[ PSNR     ] %-12s exact IDCT %6.2f dB, thumbnail IDCT %6.2f dB\n", c.m_name,
              exact_psnr, fast_psnr);
  EXPECT_GE(exact_psnr, 45.0);
  EXPECT_GE(fast_psnr, 30.0);
}

TEST_P(AgainstFfmpeg, PassingOverUnshownPicturesChangesNothing) {
  const Bytes ts = ReadFileBytes(StreamPath(std::string(GetParam().m_name) + ".ts"));
  ASSERT_EQ(ts.size(), kThumbnailInputSize);
  Bytes quick(kThumbnailOutputCapacity, 0);
  Bytes full(kThumbnailOutputCapacity, 0);
  ASSERT_EQ(DecodeThumbnailWithIdct(ts.data(), ts.size(), quick.data(), quick.size(), IntegerIdct),
            0);
  ASSERT_EQ(
      DecodeThumbnailWithIdct(ts.data(), ts.size(), full.data(), full.size(), IntegerIdct, true),
      0);
  EXPECT_EQ(quick, full);
}

INSTANTIATE_TEST_SUITE_P(Streams, AgainstFfmpeg, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.m_name); });

// --- Results and output extent -----------------------------------------------------------------

TEST(DecodeThumbnail, OnlyPAndBPicturesGatherNothing) {
  Bytes es = LoadEs();
  for (std::size_t at : PictureStarts(es)) {
    const int type = (es[at + 5] >> 3) & 7;
    if (type == 1) es[at + 5] = static_cast<std::uint8_t>((es[at + 5] & ~0x38) | (2 << 3));
  }
  const Bytes ts = PacketizeVideo(es);
  Bytes out(kThumbnailOutputCapacity, 0x5A);
  EXPECT_EQ(DecodeThumbnail(ts.data(), ts.size(), out.data(), out.size()), -1);
  EXPECT_EQ(out, Bytes(kThumbnailOutputCapacity, 0x5A));
}

TEST(DecodeThumbnail, FourDeliveredPicturesAreNeeded) {
  const Bytes es = LoadEs();
  const std::vector<std::size_t> starts = PictureStarts(es);
  ASSERT_GE(starts.size(), 6u);
  // I P B B delivers I, B, B and, at the end, P: four pictures. I P B delivers three.
  struct Case {
    std::size_t m_pictures;
    bool m_expectPicture;
  } cases[] = {{3, false}, {4, true}};
  for (const Case& c : cases) {
    const Bytes cut(es.begin(), es.begin() + static_cast<long>(starts[c.m_pictures]));
    const Bytes ts = PacketizeVideo(cut);
    Bytes out(kThumbnailOutputCapacity, 0x5A);
    EXPECT_EQ(DecodeThumbnail(ts.data(), ts.size(), out.data(), out.size()), 0);
    if (c.m_expectPicture) {
      ThumbnailBitmap bitmap;
      EXPECT_TRUE(ReadThumbnailBitmap(out.data(), out.size(), &bitmap)) << c.m_pictures;
    } else {
      EXPECT_EQ(out, Bytes(kThumbnailOutputCapacity, 0x5A)) << c.m_pictures;
    }
  }
}

TEST(DecodeThumbnail, FullSizeStreamWritesExactlyTheHalfSizeRaster) {
  const Bytes ts = ReadFileBytes(StreamPath("progressive.ts"));
  ASSERT_FALSE(ts.empty());
  // Bytes the decoder wrote are equal whatever the buffer held before; the others are not.
  Bytes zeros(kThumbnailOutputCapacity, 0x00);
  Bytes ones(kThumbnailOutputCapacity, 0xFF);
  ASSERT_EQ(DecodeThumbnail(ts.data(), ts.size(), zeros.data(), zeros.size()), 0);
  ASSERT_EQ(DecodeThumbnail(ts.data(), ts.size(), ones.data(), ones.size()), 0);
  std::size_t written = 0;
  while (written < zeros.size() && zeros[written] == ones[written]) ++written;
  EXPECT_EQ(written, 259208u);
  for (std::size_t i = written; i < zeros.size(); ++i) ASSERT_NE(zeros[i], ones[i]) << i;
  ThumbnailBitmap bitmap;
  ASSERT_TRUE(ReadThumbnailBitmap(zeros.data(), zeros.size(), &bitmap));
  EXPECT_EQ(bitmap.m_width, 360);
  EXPECT_EQ(bitmap.m_height, 240);
}

TEST(DecodeThumbnail, SmallOutputReceivesWhatFits) {
  const Bytes ts = ReadFileBytes(StreamPath("progressive.ts"));
  ASSERT_FALSE(ts.empty());
  Bytes full(kThumbnailOutputCapacity, 0);
  ASSERT_EQ(DecodeThumbnail(ts.data(), ts.size(), full.data(), full.size()), 0);
  for (std::size_t capacity :
       {std::size_t{0}, std::size_t{5}, std::size_t{8}, std::size_t{108}, std::size_t{259207}}) {
    Bytes out(kThumbnailOutputCapacity, 0x5A);
    ASSERT_EQ(DecodeThumbnail(ts.data(), ts.size(), out.data(), capacity), 0) << capacity;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(capacity), full.begin()))
        << capacity;
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(capacity), out.end(),
                            [](std::uint8_t b) { return b == 0x5A; }))
        << capacity;
  }
  // Eight bytes: width 360 and height 240, little-endian.
  const std::uint8_t header[8] = {0x68, 0x01, 0, 0, 0xF0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(full.data(), header, 8), 0);
}

TEST(DecodeThumbnail, SpatialScalableSequenceGivesNoPicture) {
  const Bytes es = LoadEs();
  // After the sequence extension (00 00 01 B5, identifier 1, 10 bytes in all) insert a sequence
  // scalable extension with scalable_mode "spatial scalability".
  std::size_t at = 0;
  for (std::size_t i = 0; i + 5 < es.size(); ++i) {
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0xB5 &&
        (es[i + 4] >> 4) == 1) {
      at = i + 10;
      break;
    }
  }
  ASSERT_NE(at, 0u);
  BitWriter w;
  w.Put(0x000001B5, 32);
  w.Put(5, 4);     // sequence_scalable_extension
  w.Put(1, 2);     // scalable_mode: spatial scalability
  w.Put(0, 4);     // layer_id
  w.Put(360, 14);  // lower_layer_prediction_horizontal_size
  w.Put(1, 1);     // marker
  w.Put(240, 14);  // lower_layer_prediction_vertical_size
  w.Put(1, 5);
  w.Put(2, 5);
  w.Put(1, 5);
  w.Put(2, 5);
  const Bytes extension = w.Finish();
  Bytes scalable = es;
  scalable.insert(scalable.begin() + static_cast<long>(at), extension.begin(), extension.end());

  const DecodeOutcome plain = Decode(PacketizeVideo(es));
  EXPECT_EQ(plain.m_result, 0);
  EXPECT_TRUE(plain.m_hasPicture);
  const Bytes ts = PacketizeVideo(scalable);
  Bytes out(kThumbnailOutputCapacity, 0x5A);
  EXPECT_EQ(DecodeThumbnail(ts.data(), ts.size(), out.data(), out.size()), 0);
  EXPECT_EQ(out, Bytes(kThumbnailOutputCapacity, 0x5A));
}

// A 16 x 16 MPEG-1 sequence built by hand: one I picture, then D pictures (DC coefficients
// only, each macroblock closed by end_of_macroblock), each picture one flat grey level.
Bytes FlatPicturesStream(const std::vector<int>& levels) {
  BitWriter w;
  w.Put(0x000001B3, 32);  // sequence header: 16 x 16, 30 Hz, no matrices
  w.Put(16, 12);
  w.Put(16, 12);
  w.Put(1, 4);
  w.Put(5, 4);
  w.Put(0x3FFFF, 18);
  w.Put(1, 1);
  w.Put(16, 10);
  w.Put(0, 3);
  w.Put(0x000001B8, 32);  // group of pictures, closed
  w.Put(0, 25);
  w.Put(2, 2);
  w.Put(0, 5);
  // dct_dc_size_luminance codes for sizes 0..8.
  const std::pair<int, int> luma_size[] = {{0x4, 3}, {0x0, 2},  {0x1, 2},  {0x5, 3}, {0x6, 3},
                                           {0xE, 4}, {0x1E, 5}, {0x3E, 6}, {0x7E, 7}};
  for (std::size_t k = 0; k < levels.size(); ++k) {
    const bool d_picture = k > 0;
    w.Put(0x00000100, 32);
    w.Put(static_cast<std::uint32_t>(k), 10);
    w.Put(d_picture ? 4 : 1, 3);
    w.Put(0xFFFF, 16);
    w.Put(0, 1);            // extra_bit_picture
    w.Put(0, 2);            // up to the byte boundary
    w.Put(0x00000101, 32);  // slice 1
    w.Put(8, 5);            // quantizer_scale
    w.Put(0, 1);            // extra_bit_slice
    w.Put(1, 1);            // macroblock_address_increment 1
    w.Put(1, 1);            // macroblock_type: intra
    for (int b = 0; b < 6; ++b) {
      const int diff = b == 0 ? levels[k] - 128 : 0;
      if (b < 4) {
        int size = 0;
        while ((1 << size) <= std::abs(diff)) ++size;
        w.Put(static_cast<std::uint32_t>(luma_size[size].first), luma_size[size].second);
        if (size) w.Put(static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
      } else {
        w.Put(0, 2);  // dct_dc_size_chrominance 0
      }
      if (!d_picture) w.Put(0x2, 2);  // end of block
    }
    if (d_picture) w.Put(1, 1);  // end_of_macroblock
    w.Align();                   // zero stuffing before the next start code
  }
  Bytes es = w.Finish();
  const std::uint8_t end[4] = {0, 0, 1, 0xB7};
  es.insert(es.end(), end, end + 4);
  return es;
}

TEST(DecodeThumbnail, DPicturesShowTheirDcLevels) {
  // Delivered: the I picture when the first D arrives, then each D when the next one arrives;
  // the fourth delivered picture is the third D picture.
  const std::vector<int> levels = {40, 70, 100, 130, 160, 190};
  const DecodeOutcome outcome = Decode(PacketizeVideo(FlatPicturesStream(levels)), ExactIdct);
  ASSERT_EQ(outcome.m_result, 0);
  ASSERT_TRUE(outcome.m_hasPicture);
  ASSERT_EQ(outcome.m_width, 8);
  ASSERT_EQ(outcome.m_height, 8);
  const int y = levels[3];
  const int expected[3] = {(256 * y + 454) >> 8, (256 * y - 88 - 182) >> 8, (256 * y + 359) >> 8};
  for (int i = 0; i < 64; ++i) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(outcome.m_output[8 + 3 * i + c], expected[c])
          << "pixel " << i << " component " << c;
    }
  }
}

// A 16 x 32 interlaced MPEG-2 sequence of field pictures built by hand, one macroblock per
// field. Frame 0: an I field pair with two grey levels per field (upper and lower 8 lines).
// Every later frame: the top field is predicted with 16x8 motion compensation (upper half from
// the lower half of the previous bottom field, lower half from the upper half of the previous
// top field), the bottom field with dual-prime prediction (the previous bottom field averaged
// with the top field just decoded).
Bytes FieldPredictionStream(const int levels[4], int frames) {
  BitWriter w;
  w.Put(0x000001B3, 32);  // sequence header: 16 x 32, 29.97 Hz
  w.Put(16, 12);
  w.Put(32, 12);
  w.Put(2, 4);
  w.Put(4, 4);
  w.Put(0x3FFFF, 18);
  w.Put(1, 1);
  w.Put(16, 10);
  w.Put(0, 3);
  w.Put(0x000001B5, 32);  // sequence extension: main profile, interlaced, 4:2:0
  w.Put(1, 4);
  w.Put(0x48, 8);
  w.Put(0, 1);  // progressive_sequence
  w.Put(1, 2);  // chroma_format 4:2:0
  w.Put(0, 4);
  w.Put(0, 12);
  w.Put(1, 1);
  w.Put(0, 8);
  w.Put(0, 1);
  w.Put(0, 7);
  const std::pair<int, int> luma_size[] = {{0x4, 3}, {0x0, 2},  {0x1, 2},  {0x5, 3}, {0x6, 3},
                                           {0xE, 4}, {0x1E, 5}, {0x3E, 6}, {0x7E, 7}};
  auto put_dc = [&](int diff) {
    int size = 0;
    while ((1 << size) <= std::abs(diff)) ++size;
    w.Put(static_cast<std::uint32_t>(luma_size[size].first), luma_size[size].second);
    if (size) w.Put(static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
  };
  for (int frame = 0; frame < frames; ++frame) {
    for (int field = 0; field < 2; ++field) {
      const bool intra = frame == 0;
      w.Put(0x00000100, 32);  // picture header
      w.Put(static_cast<std::uint32_t>(frame), 10);
      w.Put(intra ? 1 : 2, 3);
      w.Put(0xFFFF, 16);
      if (!intra) w.Put(0xF, 4);  // full_pel_forward_vector 0, forward_f_code 7
      w.Put(0, 1);
      w.Align();
      w.Put(0x000001B5, 32);  // picture coding extension
      w.Put(8, 4);
      w.Put(intra ? 0xFF : 0x22, 8);  // f_code[0][0], f_code[0][1]
      w.Put(0xFF, 8);                 // f_code[1][*]: unused
      w.Put(0, 2);                    // intra_dc_precision: 8 bits
      w.Put(field == 0 ? 1 : 2, 2);   // picture_structure: top, bottom
      w.Put(0, 10);  // top_field_first .. progressive_frame, composite_display_flag
      w.Align();
      w.Put(0x00000101, 32);  // slice 1
      w.Put(8, 5);
      w.Put(0, 1);
      w.Put(1, 1);  // macroblock_address_increment 1
      if (intra) {
        w.Put(1, 1);  // intra
        const int upper = levels[2 * field];
        const int lower = levels[2 * field + 1];
        const int diffs[6] = {upper - 128, 0, lower - upper, 0, 0, 0};
        for (int b = 0; b < 6; ++b) {
          if (b < 4) {
            put_dc(diffs[b]);
          } else {
            w.Put(0, 2);  // chroma dc size 0
          }
          w.Put(0x2, 2);  // end of block
        }
      } else if (field == 0) {
        w.Put(1, 3);      // MC, not coded
        w.Put(2, 2);      // field_motion_type 16x8
        w.Put(1, 1);      // upper half from the bottom field,
        w.Put(1, 1);      // horizontal 0,
        w.Put(0x16, 10);  // vertical +16 half lines: motion_code 8,
        w.Put(1, 1);      // residual 1
        w.Put(0, 1);      // lower half from the top field,
        w.Put(1, 1);
        w.Put(0x17, 10);  // vertical -16: motion_code -8,
        w.Put(1, 1);      // residual 1
      } else {
        w.Put(1, 3);  // MC, not coded
        w.Put(3, 2);  // field_motion_type dual prime
        w.Put(1, 1);  // motion_code 0
        w.Put(0, 1);  // dmvector 0
        w.Put(1, 1);  // motion_code 0
        w.Put(3, 2);  // dmvector -1: with the +1 for the bottom field, a full-sample vector
      }
      w.Align();
    }
  }
  Bytes es = w.Finish();
  const std::uint8_t end[4] = {0, 0, 1, 0xB7};
  es.insert(es.end(), end, end + 4);
  return es;
}

TEST(DecodeThumbnail, FieldPictures16x8AndDualPrimePrediction) {
  const int levels[4] = {40, 90, 160, 220};  // top upper, top lower, bottom upper, bottom lower
  // The frames as the prediction rules make them, line by line within each field.
  int top[16];
  int bottom[16];
  for (int t = 0; t < 16; ++t) {
    top[t] = levels[t < 8 ? 0 : 1];
    bottom[t] = levels[t < 8 ? 2 : 3];
  }
  // Delivered: frame 0 when frame 1 is complete, and so on: the fourth is frame 3.
  for (int frame = 1; frame <= 3; ++frame) {
    int next_top[16];
    for (int t = 0; t < 16; ++t) next_top[t] = t < 8 ? bottom[t + 8] : top[t - 8];
    for (int t = 0; t < 16; ++t) bottom[t] = (bottom[t] + next_top[t] + 1) >> 1;
    std::copy(next_top, next_top + 16, top);
  }
  const DecodeOutcome outcome = Decode(PacketizeVideo(FieldPredictionStream(levels, 5)), ExactIdct);
  ASSERT_EQ(outcome.m_result, 0);
  ASSERT_TRUE(outcome.m_hasPicture);
  ASSERT_EQ(outcome.m_width, 8);
  ASSERT_EQ(outcome.m_height, 16);
  // Thumbnail row y is frame line 2y: top field line y.
  for (int y = 0; y < 16; ++y) {
    const int lum = 256 * top[y];
    const int expected[3] = {(lum + 454) >> 8, (lum - 270) >> 8, (lum + 359) >> 8};
    for (int x = 0; x < 8; ++x) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(outcome.m_output[8 + 3 * (8 * y + x) + c], expected[c]) << "row " << y;
      }
    }
  }
}

TEST(DecodeThumbnail, MissingBuffersAndUnalignedInput) {
  const Bytes ts = ReadFileBytes(StreamPath("progressive.ts"));
  ASSERT_FALSE(ts.empty());
  Bytes out(kThumbnailOutputCapacity, 0);
  EXPECT_EQ(DecodeThumbnail(nullptr, 0, out.data(), out.size()), -1);
  EXPECT_EQ(DecodeThumbnail(ts.data(), ts.size(), nullptr, 0), -1);
  EXPECT_EQ(DecodeThumbnail(ts.data(), 0, out.data(), out.size()), -1);
  EXPECT_EQ(DecodeThumbnail(ts.data(), 187, out.data(), out.size()), -1);
  // Not beginning with a sync byte: packets are read at the wrong places and ignored.
  EXPECT_EQ(DecodeThumbnail(ts.data() + 1, ts.size() - 1, out.data(), out.size()), -1);
}

// --- Conversion ---------------------------------------------------------------------------------

TEST(WriteThumbnailBitmap, MidGreyBecomes129_126_129) {
  for (int format : {1, 2, 3}) {
    const int w = 32, h = 32;
    const int cw = format == 3 ? w : w / 2;
    const int ch = format == 1 ? h / 2 : h;
    Bytes luma(w * h, 128), cb(cw * ch, 128), cr(cw * ch, 128);
    DecodedPicture pic{luma.data(), cb.data(), cr.data(), w, h, cw, ch, format};
    Bytes out(8 + 16 * 16 * 3, 0);
    WriteThumbnailBitmap(pic, out.data(), out.size());
    for (std::size_t i = 8; i < out.size(); i += 3) {
      ASSERT_EQ(out[i], 129) << format;
      ASSERT_EQ(out[i + 1], 126) << format;
      ASSERT_EQ(out[i + 2], 129) << format;
    }
  }
}

TEST(WriteThumbnailBitmap, SamplesTheChromaUnderEachOutputPixel) {
  // Chroma rows numbered by their value: output row y must use the chroma row that covers luma
  // row 2y (row y in 4:2:0, row 2y in 4:2:2 and 4:4:4), and likewise for columns in 4:4:4.
  for (int format : {1, 2, 3}) {
    const int w = 32, h = 32;
    const int cw = format == 3 ? w : w / 2;
    const int ch = format == 1 ? h / 2 : h;
    Bytes luma(w * h, 0), cb(cw * ch), cr(cw * ch, 127);
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) cb[y * cw + x] = static_cast<std::uint8_t>(127 + y);
    }
    DecodedPicture pic{luma.data(), cb.data(), cr.data(), w, h, cw, ch, format};
    Bytes out(8 + 16 * 16 * 3, 0);
    WriteThumbnailBitmap(pic, out.data(), out.size());
    for (int y = 0; y < 16; ++y) {
      const int row = format == 1 ? y : 2 * y;
      const int expected_blue = std::min(255, (454 * row) >> 8);
      ASSERT_EQ(out[8 + (y * 16 + 5) * 3], expected_blue) << "format " << format << " row " << y;
    }
  }
}

TEST(WriteThumbnailBitmap, EveryPixelFollowsTheColourMatrix) {
  std::mt19937 random(99);
  for (int format : {1, 2, 3}) {
    const int w = 96, h = 32;
    const int cw = format == 3 ? w : w / 2;
    const int ch = format == 1 ? h / 2 : h;
    Bytes luma(w * h), cb(cw * ch), cr(cw * ch);
    for (auto* plane : {&luma, &cb, &cr}) {
      for (std::uint8_t& b : *plane) b = static_cast<std::uint8_t>(random());
    }
    DecodedPicture pic{luma.data(), cb.data(), cr.data(), w, h, cw, ch, format};
    Bytes out(8 + (w / 2) * (h / 2) * 3, 0);
    WriteThumbnailBitmap(pic, out.data(), out.size());
    for (int y = 0; y < h / 2; ++y) {
      for (int x = 0; x < w / 2; ++x) {
        const int crow = format == 1 ? y : 2 * y;
        const int ccol = format == 3 ? 2 * x : x;
        const int lum = 256 * luma[2 * y * w + 2 * x];
        const int u = cb[crow * cw + ccol] - 127;
        const int v = cr[crow * cw + ccol] - 127;
        const int expected[3] = {std::clamp((lum + 454 * u) >> 8, 0, 255),
                                 std::clamp((lum - 88 * u - 182 * v) >> 8, 0, 255),
                                 std::clamp((lum + 359 * v) >> 8, 0, 255)};
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(out[8 + (y * (w / 2) + x) * 3 + c], expected[c])
              << "format " << format << " at " << x << "," << y << " component " << c;
        }
      }
    }
  }
}

// --- Damaged input and concurrency ---------------------------------------------------------------

TEST(DecodeThumbnail, DamagedStreamsNeverFail) {
  const Bytes clean = PacketizeVideo(LoadEs());
  std::mt19937 random(12345);
  for (int round = 0; round < 40; ++round) {
    Bytes damaged = clean;
    const int changes = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < changes; ++i) {
      damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
    }
    const DecodeOutcome outcome = Decode(damaged);
    EXPECT_TRUE(outcome.m_result == 0 || outcome.m_result == -1) << round;
    if (outcome.m_hasPicture) {
      EXPECT_EQ(outcome.m_width, 360) << round;
      EXPECT_EQ(outcome.m_height, 240) << round;
    }
  }
  // Pieces of every length class, including ones that end inside a packet or a picture.
  for (std::size_t length : {std::size_t{188}, std::size_t{1880}, std::size_t{30000},
                             std::size_t{60001}, clean.size() - 1}) {
    const Bytes cut(clean.begin(),
                    clean.begin() + static_cast<long>(std::min(length, clean.size())));
    const DecodeOutcome outcome = Decode(cut);
    EXPECT_TRUE(outcome.m_result == 0 || outcome.m_result == -1) << length;
  }
}

TEST(DecodeThumbnail, ConcurrentCallersGetTheSamePicture) {
  const Bytes ts = ReadFileBytes(StreamPath("interlaced.ts"));
  ASSERT_FALSE(ts.empty());
  const DecodeOutcome alone = Decode(ts);
  ASSERT_TRUE(alone.m_hasPicture);
  std::vector<Bytes> outputs(4, Bytes(kThumbnailOutputCapacity, 0));
  std::vector<std::thread> threads;
  for (Bytes& out : outputs) {
    threads.emplace_back(
        [&ts, &out] { DecodeThumbnail(ts.data(), ts.size(), out.data(), out.size()); });
  }
  for (std::thread& t : threads) t.join();
  for (const Bytes& out : outputs) EXPECT_EQ(out, alone.m_output);
}

}  // namespace

namespace {

// The thumbnail transform written out as given: row pass, arithmetic shift by 8, column pass,
// shift, clamp to -255..255.
void ReferenceIntegerIdct(std::int16_t* block) {
  const auto& c = IntegerIdctTable();
  int tmp[64];
  for (int r = 0; r < 8; ++r) {
    for (int n = 0; n < 8; ++n) {
      int sum = 0;
      for (int k = 0; k < 8; ++k) sum += c[k][n] * block[8 * r + k];
      tmp[8 * r + n] = sum >> 8;
    }
  }
  for (int n = 0; n < 8; ++n) {
    for (int m = 0; m < 8; ++m) {
      int sum = 0;
      for (int k = 0; k < 8; ++k) sum += c[k][m] * tmp[8 * k + n];
      block[8 * m + n] = static_cast<std::int16_t>(std::clamp(sum >> 8, -255, 255));
    }
  }
}

TEST(IntegerIdct, CoefficientTable) {
  const auto& c = IntegerIdctTable();
  const int first_row[8] = {90, 90, 90, 90, 90, 90, 90, 90};
  const int second_row[8] = {125, 106, 71, 24, -24, -71, -106, -125};
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(c[0][n], first_row[n]);
    EXPECT_EQ(c[1][n], second_row[n]);
  }
}

TEST(IntegerIdct, MatchesTheTransformAsWrittenOnEveryKindOfBlock) {
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::int16_t block[64] = {};
    std::uint64_t mask = 0;
    const int kind = round % 5;
    // DC only, DC with the mismatch coefficient, a few, many, all.
    const int count = kind == 0 ? 1 : (kind == 1 ? 2 : (kind == 2 ? 3 : (kind == 3 ? 12 : 64)));
    for (int i = 0; i < count; ++i) {
      const int pos = kind <= 1 ? (i == 0 ? 0 : 63) : static_cast<int>(random() % 64);
      const int range = round % 3 == 0 ? 4096 : 200;
      block[pos] = static_cast<std::int16_t>(static_cast<int>(random() % range) - range / 2);
      if (kind == 1 && i == 1) block[pos] = (round & 8) ? 1 : -1;  // the mismatch coefficient
      mask |= std::uint64_t{1} << pos;
    }
    std::int16_t expected[64];
    std::copy(block, block + 64, expected);
    ReferenceIntegerIdct(expected);
    // Written into a picture (stride 16): intra blocks replace, others add to the prediction.
    std::uint8_t put[8 * 16];
    std::uint8_t add[8 * 16];
    std::uint8_t prediction[8 * 16];
    for (std::uint8_t& p : prediction) p = static_cast<std::uint8_t>(random());
    std::copy(prediction, prediction + 128, add);
    std::int16_t put_block[64];
    std::int16_t add_block[64];
    std::copy(block, block + 64, put_block);
    std::copy(block, block + 64, add_block);
    IntegerIdctPut(put_block, mask, put, 16);
    IntegerIdctAdd(add_block, mask, add, 16);
    std::int16_t baseline[64];
    std::copy(block, block + 64, baseline);
    IntegerIdctBaseline(baseline, mask);
    IntegerIdct(block, mask);
    ASSERT_TRUE(std::equal(block, block + 64, expected)) << "round " << round;
    ASSERT_TRUE(std::equal(baseline, baseline + 64, expected)) << "round " << round;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int v = expected[8 * y + x];
        ASSERT_EQ(put[16 * y + x], std::clamp(v, 0, 255)) << round;
        ASSERT_EQ(add[16 * y + x], std::clamp(prediction[16 * y + x] + v, 0, 255)) << round;
      }
    }
    ASSERT_TRUE(std::all_of(put_block, put_block + 64, [](std::int16_t c) { return c == 0; }));
    ASSERT_TRUE(std::all_of(add_block, add_block + 64, [](std::int16_t c) { return c == 0; }));
  }
}

}  // namespace
