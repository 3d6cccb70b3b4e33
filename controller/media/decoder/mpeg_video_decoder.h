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
  const uint8_t* luma = nullptr;
  const uint8_t* cb = nullptr;
  const uint8_t* cr = nullptr;
  int width = 0;   // coded width (luma samples per line)
  int height = 0;  // coded height (luma lines)
  int chroma_width = 0;
  int chroma_height = 0;
  int chroma_format = 1;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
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
    uint8_t* planes[3];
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
  bool m_window_started = false;

  // Sequence (as last read).
  bool m_have_sequence = false;
  bool m_mpeg2 = false;
  bool m_scalable = false;
  int m_horizontal_size = 0;
  int m_vertical_size = 0;
  int m_progressive_sequence = 1;
  int m_chroma_format = 1;
  uint8_t m_matrix[4][64] = {};  // intra, non-intra, chroma intra, chroma non-intra (raster)

  // Geometry fixed at initialisation.
  bool m_initialised = false;
  bool m_failed = false;
  int m_mb_width = 0;
  int m_mb_height = 0;
  int m_width = 0;
  int m_height = 0;
  int m_chroma_width = 0;
  int m_chroma_height = 0;
  int m_format = 1;
  int m_block_count = 6;
  int m_vertical_size_at_init = 0;
  std::unique_ptr<uint8_t[]> m_frames;
  Store m_stores[3] = {};
  int m_forward = 0;
  int m_backward = 1;
  int m_aux = 2;

  // Picture header and coding extension.
  bool m_picture_pending = false;
  Use m_use = Use::kShowAll;
  int m_coding_type = 0;
  int m_structure = 3;
  int m_f_code[2][2] = {{15, 15}, {15, 15}};
  bool m_full_pel[2] = {false, false};
  int m_intra_dc_precision = 0;
  bool m_top_field_first = true;
  bool m_frame_pred_frame_dct = true;
  bool m_concealment = false;
  bool m_q_scale_type = false;
  bool m_intra_vlc_format = false;
  bool m_alternate_scan = false;

  // Current picture.
  int m_current = 0;
  bool m_second_field = false;
  int m_mb_count = 0;
  int m_quantiser_scale = 2;
  int m_dc_pred[3] = {};
  int m_pmv[2][2][2] = {};  // [r][s][t]
  int m_field_select[2][2] = {};
  int m_dmvector[2] = {};
  int m_last_flags = 0;
  int m_last_motion_type = 0;
  alignas(16) int16_t m_block[64] = {};
  // Quantiser matrices multiplied by the quantiser scale they were made for, in the order of
  // the scan they were made for (so that a coefficient's weight does not wait for its position).
  uint16_t m_weights[4][64] = {};
  int m_weights_scale = -1;
  bool m_weights_alternate = false;

  // Display order.
  bool m_ref_pending = false;          // the backward store holds a reference not yet delivered
  bool m_first_field_pending = false;  // a first field waits for its second
  int m_first_field_structure = 0;
  bool m_first_field_is_b = false;
  bool m_only_first_field = false;  // the last reference so far has only its first field
};
