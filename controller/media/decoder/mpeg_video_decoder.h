#pragma once
// An MPEG-1 and MPEG-2 video decoder (ISO/IEC 11172-2, ISO/IEC 13818-2 main profile features:
// I, P, B and D pictures, frame and field pictures, frame, field, 16x8 and dual-prime
// prediction, 4:2:0, 4:2:2 and 4:4:4) that hands out pictures in display order. It is made for
// thumbnails: it decodes a handful of pictures from a buffer and keeps no state beyond the
// object. Damaged data only degrades pictures; no input makes it read outside its buffers or
// loop without consuming input.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bit_reader.h"
#include "idct.h"

// A picture as the decoder delivers it: pointers into the decoder's frame stores, valid until the
// next call of NextPicture.
struct DecodedPicture {
  const uint8_t* m_luma = nullptr;
  const uint8_t* m_cb = nullptr;
  const uint8_t* m_cr = nullptr;
  int m_width = 0;   // coded width (luma samples per line)
  int m_height = 0;  // coded height (luma lines)
  int m_chromaWidth = 0;
  int m_chromaHeight = 0;
  int m_chromaFormat = 1;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
};

class CMpegVideoDecoder final {
 public:
  // Stream bytes the decoder holds at once.
  static constexpr size_t kWindowSize = 0x40000;
  // Largest coded picture accepted; larger sequences are refused.
  static constexpr int kMaxDimension = 2048;

  explicit CMpegVideoDecoder(IdctFunction idct = IntegerIdct);
  ~CMpegVideoDecoder();
  CMpegVideoDecoder(const CMpegVideoDecoder&) = delete;
  CMpegVideoDecoder& operator=(const CMpegVideoDecoder&) = delete;

  // Allocates the input window. False when memory is short.
  bool Open();

  // What the caller will do with the picture NextPicture delivers. Pictures that nothing will
  // be shown from or predicted from are passed over instead of decoded; the pictures delivered
  // and their order are the same.
  enum class Use {
    kShowAll,    // every delivered picture is looked at
    kCountOnly,  // this one is only counted: B pictures (never references) are passed over
    kShowLast,   // this one is looked at and nothing after it: a reference picture whose
                 // arrival only releases the previous reference is passed over
  };

  // Takes as much of `data` as fits into the window (the count in *taken) and decodes until the
  // next picture in display order is ready. False when there is none: the data ran out with
  // nothing left to show, or the sequence cannot be decoded.
  bool NextPicture(const uint8_t* data, size_t left, size_t* taken, DecodedPicture* picture,
                   Use use = Use::kShowAll);

 private:
  struct Store {
    uint8_t* m_planes[3];
  };
  enum class SliceResult { kContinue, kEndPicture };

  // Stream layer.
  int FindStartCode();
  void ParseSequenceHeader();
  void ParseExtension();
  void ParsePictureHeader();
  bool InitSequence();
  bool DecodePicture(int first_slice_code, DecodedPicture* picture);
  SliceResult DecodeSlice(int code);
  bool DecodeMacroblock(int address, bool* end_picture);
  void SkipMacroblock(int address);

  // Macroblock layer.
  bool ParseMotionVectors(int s, int motion_vector_count, bool field_format, bool dual_prime);
  bool ParseMotionVector(int r, int s, bool dual_prime, bool field_in_frame);
  void FormPredictions(int mb_x, int mb_y, int flags, int motion_type);
  void PredictFromStore(int store, int field_select, bool dest_field_mode, int dest_parity, int bx,
                        int by, int w, int h, int mvx, int mvy, bool average);
  bool DecodeIntraBlock(int cc, uint64_t* nonzero);
  bool DecodeNonIntraBlock(int cc, uint64_t* nonzero);
  template <bool kMpeg2, bool kIntra>
  bool DecodeCoefficients(int first_index, int table, const uint16_t* weights, uint64_t* mask,
                          int* parity);
  void UpdateWeights();
  void PlaceBlock(int block_index, int mb_x, int mb_y, bool intra, bool field_dct,
                  uint64_t nonzero);
  void DeliverStore(int store, DecodedPicture* picture) const;

  IdctFunction m_idct;
  const struct VlcTables* m_tables;
  BitReader m_br;
  std::unique_ptr<uint8_t[]> m_window;
  size_t m_fill = 0;
  bool m_windowStarted = false;

  // Sequence (as last read).
  bool m_haveSequence = false;
  bool m_mpeg2 = false;
  bool m_scalable = false;
  int m_horizontalSize = 0;
  int m_verticalSize = 0;
  int m_progressiveSequence = 1;
  int m_chromaFormat = 1;
  uint8_t m_matrix[4][64] = {};  // intra, non-intra, chroma intra, chroma non-intra (raster)

  // Geometry fixed at initialisation.
  bool m_initialised = false;
  bool m_failed = false;
  int m_mbWidth = 0;
  int m_mbHeight = 0;
  int m_width = 0;
  int m_height = 0;
  int m_chromaWidth = 0;
  int m_chromaHeight = 0;
  int m_format = 1;
  int m_blockCount = 6;
  int m_verticalSizeAtInit = 0;
  std::unique_ptr<uint8_t[]> m_frames;
  Store m_stores[3] = {};
  int m_forward = 0;
  int m_backward = 1;
  int m_aux = 2;

  // Picture header and coding extension.
  bool m_picturePending = false;
  Use m_use = Use::kShowAll;
  int m_codingType = 0;
  int m_structure = 3;
  int m_fCode[2][2] = {{15, 15}, {15, 15}};
  bool m_fullPel[2] = {false, false};
  int m_intraDcPrecision = 0;
  bool m_topFieldFirst = true;
  bool m_framePredFrameDct = true;
  bool m_concealment = false;
  bool m_qScaleType = false;
  bool m_intraVlcFormat = false;
  bool m_alternateScan = false;

  // Current picture.
  int m_current = 0;
  bool m_secondField = false;
  int m_mbCount = 0;
  int m_quantiserScale = 2;
  int m_dcPred[3] = {};
  int m_pmv[2][2][2] = {};  // [r][s][t]
  int m_fieldSelect[2][2] = {};
  int m_dmvector[2] = {};
  int m_lastFlags = 0;
  alignas(16) int16_t m_block[64] = {};
  // Quantiser matrices multiplied by the quantiser scale they were made for, in the order of
  // the scan they were made for (so that a coefficient's weight does not wait for its position).
  uint16_t m_weights[4][64] = {};
  int m_weightsScale = -1;
  bool m_weightsAlternate = false;

  // Display order.
  bool m_refPending = false;         // the backward store holds a reference not yet delivered
  bool m_firstFieldPending = false;  // a first field waits for its second
  int m_firstFieldStructure = 0;
  bool m_firstFieldIsB = false;
  bool m_onlyFirstField = false;  // the last reference so far has only its first field
};
