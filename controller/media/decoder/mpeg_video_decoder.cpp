/*
 * Turns an MPEG-1 or MPEG-2 video stream into planar pictures, handing out at most one per
 * NextPicture call. Open must come first, since NextPicture works in the window it allocates.
 * Header parsers leave their values in members; the first slice after a picture header starts
 * DecodePicture, which goes slice by slice and macroblock by macroblock through prediction,
 * coefficient decoding and inverse transform into one of three frame stores. Bit reader, vector
 * and DC predictors, quantiser scale and the coefficient block are shared by these steps, so they
 * must run in bitstream order. Reference pictures come out one reference late, which restores
 * display order.
 */
#include "mpeg_video_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_order.h"
#include "motion_compensation.h"
#include "mpeg_codes.h"
#include "vlc_tables.h"

namespace {

// Bytes of sequence_end_code pattern behind the window data: running dry ends the sequence. A
// macroblock reads at most about 2.5 KiB, so the decoder always meets the pattern before the
// reader reaches the end of the buffer.
constexpr size_t kPadBytes = 8192;
// Bytes the reader may consume past the data before a picture is abandoned.
constexpr size_t kOverrunBytes = 4096;

// Values of the two structure bits in the picture coding extension. The remaining value 1 is a top
// field, and DecodePicture refuses 0.
constexpr int kBottomField = 2;
constexpr int kFramePicture = 3;

// Motion types (frame_motion_type / field_motion_type).
constexpr int kMcField = 1;  // field prediction
constexpr int kMcFrame = 2;  // frame prediction in frame pictures, 16x8 in field pictures
constexpr int kMcDualPrime = 3;

// The pattern repeats with a period of four bytes, so a search that enters the padding at any
// offset meets a complete end code within a few bytes.
constexpr uint8_t kSequenceEndPattern[4] = {0x00, 0x00, 0x01, kSequenceEndCode};

// Needed by the scalar path of PlaceBlock; the SSE2 path gets the same clipping from saturating
// packs, which leaves this function without a caller there.
[[maybe_unused]] inline uint8_t Clip255(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Rounds half away from zero, as the dual-prime arithmetic requires.
inline int HalfAwayFromZero(int v) {
  // The right shift rounds down, so adding 1 to positive values alone makes both signs round
  // outwards: 3 gives 4 >> 1 = 2, and -3 gives -3 >> 1 = -2.
  return (v + (v > 0 ? 1 : 0)) >> 1;
}

// Adds one coded difference to a vector component and writes the sum back as the next predictor.
// With r_size 1, code 3 and residual 1 the difference is (2 << 1) + 1 + 1 = 6. Full-sample vectors
// are computed in whole samples but stored doubled, so prediction can treat them as half-sample
// vectors too.
void DecodeVector(int* pred, int r_size, int code, int residual, bool full_pel) {
  const int limit = 16 << r_size;
  int vec = full_pel ? (*pred >> 1) : *pred;
  if (code > 0) {
    vec += ((code - 1) << r_size) + residual + 1;
    // Vectors live in -limit..limit - 1 and wrap around, which lets a short code reach the far end
    // of the range. With limit 32, a predictor of 30 plus 6 is 36 and becomes -28.
    if (vec >= limit) vec -= limit + limit;
  } else if (code < 0) {
    vec -= ((-code - 1) << r_size) + residual + 1;
    if (vec < -limit) vec += limit + limit;
  }
  *pred = full_pel ? vec * 2 : vec;
}

}  // namespace

// Without a caller's transform the integer one is used; PlaceBlock compares this pointer to choose
// its combined transform-and-write path.
CMpegVideoDecoder::CMpegVideoDecoder(IdctFunction idct)
    : m_idct(idct ? idct : IntegerIdct), m_tables(&GetVlcTables()) {}

CMpegVideoDecoder::~CMpegVideoDecoder() = default;

// The 16 bytes beyond kPadBytes are not announced to the bit reader; they keep wide loads near its
// end inside the allocation. Returns false when the memory cannot be had, and NextPicture then
// returns false as well.
bool CMpegVideoDecoder::Open() {
  m_window.reset(new (std::nothrow) uint8_t[kWindowSize + kPadBytes + 16]);
  m_windowStarted = false;
  m_fill = 0;
  return m_window != nullptr;
}

// Tops up the window, then parses until a picture is ready. `taken` tells how many bytes of `data`
// were copied, so the caller goes on behind them even when the result is false. The data up to the
// next finished picture has to fit in the window, because the padding behind it reads as the end
// of the sequence.
bool CMpegVideoDecoder::NextPicture(const uint8_t* data, size_t left, size_t* taken,
                                    DecodedPicture* picture, Use use) {
  *taken = 0;
  m_use = use;
  if (!m_window) return false;
  uint8_t* window = m_window.get();
  size_t copied;
  if (!m_windowStarted) {
    copied = std::min(left, kWindowSize);
    if (copied) std::memcpy(window, data, copied);
    m_fill = copied;
    m_windowStarted = true;
  } else {
    // Whole bytes are enough here, as parsing resumes with a byte-aligned start-code search. The
    // position can lie in the padding after the data ran dry; nothing is left to keep then.
    const size_t pos = m_br.BitPosition() >> 3;
    const size_t rest = pos < m_fill ? m_fill - pos : 0;
    // Source and destination may overlap, hence memmove.
    if (rest) std::memmove(window, window + pos, rest);
    copied = std::min(left, kWindowSize - rest);
    if (copied) std::memcpy(window + rest, data, copied);
    m_fill = rest + copied;
  }
  *taken = copied;
  // m_fill moves with each refill, so the end pattern is written anew directly behind the data.
  // Otherwise old window contents could be parsed as stream.
  for (size_t i = 0; i < kPadBytes + 16; ++i) window[m_fill + i] = kSequenceEndPattern[i & 3];
  m_br.Reset(window, m_fill + kPadBytes);

  while (!m_failed) {
    const int code = FindStartCode();
    m_br.Skip(32);
    // Only the first slice after a picture header gets here with a picture pending; DecodePicture
    // reads the following ones itself. Slices left over from a picture that was broken off are
    // passed over.
    if (IsSliceStartCode(static_cast<uint8_t>(code))) {
      if (!m_picturePending) continue;
      m_picturePending = false;
      if (DecodePicture(code, picture)) return true;
      continue;
    }
    switch (code) {
      case kSequenceHeaderCode:
        ParseSequenceHeader();
        break;
      case kExtensionStartCode:
        ParseExtension();
        break;
      case kPictureStartCode:
        ParsePictureHeader();
        break;
      case kSequenceEndCode: {
        m_picturePending = false;
        m_firstFieldPending = false;
        if (m_refPending && !m_onlyFirstField) {
          m_refPending = false;
          DeliverStore(m_backward, picture);
          return true;
        }
        m_refPending = false;
        // Tells a real end code from the padding. A real one that ends exactly at the data end
        // leaves the position equal to m_fill, so parsing continues, possibly with another
        // sequence; a padding code leaves it past m_fill and ends the call.
        if ((m_br.BitPosition() >> 3) > m_fill) return false;
        break;
      }
      default:  // group of pictures, user data and anything else: nothing to keep
        break;
    }
  }
  return false;
}

// Returns the byte after the 00 00 01 prefix and leaves the reader on the prefix, not behind it.
// The caller can thus look at the code and either take it with Skip(32) or leave it for the next
// search.
int CMpegVideoDecoder::FindStartCode() {
  m_br.AlignToByte();
  const uint8_t* w = m_window.get();
  size_t pos = m_br.BitPosition() >> 3;
  // Stops four bytes early so that w[pos + 3] stays inside the padded data.
  const size_t end = m_fill + kPadBytes - 4;
  while (pos < end) {
    // A third byte above 1 cannot belong to a prefix starting at any of these three positions, so
    // all three are skipped. After 00 00 05 the search goes on behind the 05; a third byte of 0 or
    // 1 allows a step of one.
    if (w[pos + 2] > 1) {
      pos += 3;
    } else if (w[pos] == 0 && w[pos + 1] == 0 && w[pos + 2] == 1) {
      m_br.SetBytePosition(pos);
      return w[pos + 3];
    } else {
      ++pos;
    }
  }
  // Unreachable with the sequence_end pattern in place; kept so that the search is bounded.
  m_br.SetBytePosition(m_fill + kPadBytes - 4);
  return kSequenceEndCode;
}

// Stores the values and resets the stream to MPEG-1 rules; a sequence extension must therefore
// follow this header to have effect. The frame stores are laid out later, in InitSequence, when
// the extension has been seen.
void CMpegVideoDecoder::ParseSequenceHeader() {
  m_horizontalSize = static_cast<int>(m_br.Get(12));
  m_verticalSize = static_cast<int>(m_br.Get(12));
  m_br.Skip(4 + 4 + 18 + 1 + 10 + 1);  // aspect, frame rate, bit rate, marker, vbv, constrained
  if (m_br.Get1()) {
    // Matrices are sent in scan order 0, whatever scan the pictures use, and kept in raster order.
    // Index 0 is intra luma, 1 non-intra luma, 2 intra chroma and 3 non-intra chroma.
    for (int i = 0; i < 64; ++i) m_matrix[0][kScanOrder[0][i]] = static_cast<uint8_t>(m_br.Get(8));
  } else {
    std::memcpy(m_matrix[0], kDefaultIntraMatrix, 64);
  }
  if (m_br.Get1()) {
    for (int i = 0; i < 64; ++i) m_matrix[1][kScanOrder[0][i]] = static_cast<uint8_t>(m_br.Get(8));
  } else {
    // With a flat 16 the non-intra formula (2 * level + 1) * 16 * q >> 5 reduces to (2 * level +
    // 1) * q >> 1.
    std::memset(m_matrix[1], 16, 64);
  }
  // Chroma blocks read entries 2 and 3 in every chroma format, so these must be filled even when
  // no chroma matrix is sent.
  std::memcpy(m_matrix[2], m_matrix[0], 64);
  std::memcpy(m_matrix[3], m_matrix[1], 64);
  // MPEG-1 until a sequence extension says otherwise.
  m_mpeg2 = false;
  m_progressiveSequence = 1;
  m_chromaFormat = 1;
  m_scalable = false;
  m_haveSequence = true;
  // No quantiser scale is negative, so -1 forces UpdateWeights before the next coefficients. Any
  // change to m_matrix needs this, because m_weights holds products of it.
  m_weightsScale = -1;
}

// Reads just the fields the decoder uses; the next start-code search passes over the rest of the
// extension.
void CMpegVideoDecoder::ParseExtension() {
  const unsigned id = m_br.Get(4);
  switch (id) {
    case kSequenceExtensionId: {
      m_br.Skip(8);  // profile_and_level_indication
      m_progressiveSequence = m_br.Get1() ? 1 : 0;
      m_chromaFormat = static_cast<int>(m_br.Get(2));
      // Value 0 is reserved and is treated as 4:2:0, which keeps the plane sizes defined.
      if (m_chromaFormat == 0) m_chromaFormat = 1;
      const int h_ext = static_cast<int>(m_br.Get(2));
      const int v_ext = static_cast<int>(m_br.Get(2));
      // The header carries the low 12 bits and the extension two more: 1 with a header value of
      // 128 gives 4096 + 128 = 4224. The mask lets a repeated extension replace the upper bits
      // instead of adding to them.
      m_horizontalSize = (h_ext << 12) | (m_horizontalSize & 0xFFF);
      m_verticalSize = (v_ext << 12) | (m_verticalSize & 0xFFF);
      m_mpeg2 = true;
      break;
    }
    case kQuantMatrixExtensionId: {
      for (int w = 0; w < 4; ++w) {
        if (!m_br.Get1()) continue;
        for (int i = 0; i < 64; ++i) {
          m_matrix[w][kScanOrder[0][i]] = static_cast<uint8_t>(m_br.Get(8));
        }
        // A luma matrix also stands for the chroma one until that is loaded itself.
        if (w < 2) std::memcpy(m_matrix[w + 2], m_matrix[w], 64);
      }
      m_weightsScale = -1;
      break;
    }
    case kSequenceScalableExtensionId:  // every scalable mode needs a base layer we lack
      // Makes InitSequence refuse the stream.
      m_scalable = true;
      break;
    case kPictureCodingExtensionId: {
      for (int s = 0; s < 2; ++s) {
        // First index is the direction, 0 forward and 1 backward; second is the component, 0
        // horizontal and 1 vertical.
        for (int t = 0; t < 2; ++t) m_fCode[s][t] = static_cast<int>(m_br.Get(4));
      }
      m_intraDcPrecision = static_cast<int>(m_br.Get(2));
      m_structure = static_cast<int>(m_br.Get(2));
      m_topFieldFirst = m_br.Get1();
      m_framePredFrameDct = m_br.Get1();
      m_concealment = m_br.Get1();
      m_qScaleType = m_br.Get1();
      m_intraVlcFormat = m_br.Get1();
      m_alternateScan = m_br.Get1();
      // Full-sample vectors exist in MPEG-1 only, so whatever the picture header put into these
      // flags is dropped.
      m_fullPel[0] = m_fullPel[1] = false;
      break;
    }
    default:  // display, picture display, spatial and temporal scalable, copyright
      break;
  }
}

// Records the picture's parameters without decoding anything. It has to run before the picture
// coding extension, since it overwrites the same members with defaults.
void CMpegVideoDecoder::ParsePictureHeader() {
  m_br.Skip(10);  // temporal_reference
  m_codingType = static_cast<int>(m_br.Get(3));
  m_br.Skip(16);  // vbv_delay
  // Defaults of an MPEG-1 picture; a picture coding extension overrides them.
  m_structure = kFramePicture;
  m_intraDcPrecision = 0;
  m_topFieldFirst = true;
  m_framePredFrameDct = true;
  m_concealment = false;
  m_qScaleType = false;
  m_intraVlcFormat = false;
  m_alternateScan = false;
  m_fullPel[0] = m_fullPel[1] = false;
  m_fCode[0][0] = m_fCode[0][1] = m_fCode[1][0] = m_fCode[1][1] = 15;
  if (m_codingType == kPictureP || m_codingType == kPictureB) {
    m_fullPel[0] = m_br.Get1();
    // MPEG-1 has one f_code per direction, shared by both components.
    m_fCode[0][0] = m_fCode[0][1] = static_cast<int>(m_br.Get(3));
  }
  if (m_codingType == kPictureB) {
    m_fullPel[1] = m_br.Get1();
    m_fCode[1][0] = m_fCode[1][1] = static_cast<int>(m_br.Get(3));
  }
  // extra_information_picture is skipped by the start-code search.
  m_picturePending = true;
}

// Fixes the picture geometry and allocates the stores, on the first picture rather than at the
// sequence header. DecodePicture treats false as final and sets m_failed, which ends the loop in
// NextPicture.
bool CMpegVideoDecoder::InitSequence() {
  if (m_scalable) return false;
  if (m_horizontalSize <= 0 || m_verticalSize <= 0) return false;
  if (m_horizontalSize > kMaxDimension || m_verticalSize > kMaxDimension) return false;
  m_format = m_mpeg2 ? m_chromaFormat : 1;
  m_mbWidth = (m_horizontalSize + 15) / 16;
  // Interlaced MPEG-2 rounds up to an even number of rows so that both fields get whole
  // macroblocks: 240 lines make 15 rows when progressive, but 2 * (271 / 32) = 16 when interlaced.
  m_mbHeight = (!m_mpeg2 || m_progressiveSequence) ? (m_verticalSize + 15) / 16
                                                   : 2 * ((m_verticalSize + 31) / 32);
  m_width = 16 * m_mbWidth;
  m_height = 16 * m_mbHeight;
  m_chromaWidth = m_format == 3 ? m_width : m_width / 2;
  m_chromaHeight = m_format == 1 ? m_height / 2 : m_height;
  // Four luma blocks plus two, four or eight chroma blocks for 4:2:0, 4:2:2 and 4:4:4.
  m_blockCount = m_format == 1 ? 6 : (m_format == 2 ? 8 : 12);
  // DecodeSlice tests this copy, so a later header with another height does not change how slices
  // are read while the stores keep their size.
  m_verticalSizeAtInit = m_verticalSize;
  const size_t luma = static_cast<size_t>(m_width) * m_height;
  const size_t chroma = static_cast<size_t>(m_chromaWidth) * m_chromaHeight;
  const size_t store = luma + 2 * chroma;
  // One allocation holds three stores of consecutive Y, Cb and Cr planes without gaps between
  // lines. For 720 x 576 in 4:2:0 a store is 414720 + 2 * 103680 = 622080 bytes. The trailing ()
  // zeroes the memory, so predicting from a reference that was not decoded yet reads defined
  // samples.
  m_frames.reset(new (std::nothrow) uint8_t[3 * store]());
  if (!m_frames) return false;
  for (int s = 0; s < 3; ++s) {
    uint8_t* base = m_frames.get() + s * store;
    m_stores[s].m_planes[0] = base;
    m_stores[s].m_planes[1] = base + luma;
    m_stores[s].m_planes[2] = base + luma + chroma;
  }
  // The roles are store numbers; exchanging them avoids copying frames.
  m_forward = 0;
  m_backward = 1;
  m_aux = 2;
  m_initialised = true;
  return true;
}

// Hands out pointers into the stores, not copies. The samples last until a later picture is
// decoded into the same store, so the caller must be done with them before asking for the next
// picture. The sizes are rounded up to whole macroblocks: 1080 lines are reported as 1088.
void CMpegVideoDecoder::DeliverStore(int store, DecodedPicture* picture) const {
  picture->m_luma = m_stores[store].m_planes[0];
  picture->m_cb = m_stores[store].m_planes[1];
  picture->m_cr = m_stores[store].m_planes[2];
  picture->m_width = m_width;
  picture->m_height = m_height;
  picture->m_chromaWidth = m_chromaWidth;
  picture->m_chromaHeight = m_chromaHeight;
  picture->m_chromaFormat = m_format;
}

// Decodes one frame or field, starting with the slice whose start code was just read. True means
// `picture` was filled, which for a reference is the previous one. False is also the normal result
// of a first field and of the first reference.
bool CMpegVideoDecoder::DecodePicture(int first_slice_code, DecodedPicture* picture) {
  if (!m_haveSequence) return false;
  if (!m_initialised && !InitSequence()) {
    m_failed = true;
    return false;
  }
  if (m_codingType < kPictureI || m_codingType > kPictureD) return false;
  if (m_structure == 0) return false;
  // Keeps a stray picture coding extension from switching an MPEG-1 stream to field decoding.
  if (!m_mpeg2) m_structure = kFramePicture;

  const bool is_b = m_codingType == kPictureB;
  const bool field = m_structure != kFramePicture;
  m_secondField = field && m_firstFieldPending && m_firstFieldStructure != m_structure &&
                  m_firstFieldIsB == is_b;
  if (!m_secondField) {
    if (is_b) {
      m_current = m_aux;
    } else {
      std::swap(m_forward, m_backward);
      m_current = m_backward;
    }
  }
  m_mbCount = m_mbWidth * (field ? m_mbHeight / 2 : m_mbHeight);

  // Slices that nothing will be shown or predicted from are passed over: a B picture that is
  // only counted, or a frame (or the second field of one) whose arrival only releases the
  // previous reference as the last picture wanted. (A first field may still be followed by
  // pictures predicted from it, so it is always decoded.)
  const bool pass_over =
      (m_use == Use::kCountOnly && is_b) ||
      (m_use == Use::kShowLast && !is_b && m_refPending && (!field || m_secondField));
  int code = first_slice_code;
  for (;;) {
    // With pass_over the slices are merely searched through, while the reference bookkeeping below
    // still runs, so the number and order of delivered pictures do not change.
    if (!pass_over && DecodeSlice(code) == SliceResult::kEndPicture) break;
    code = FindStartCode();
    // The picture ends at any other start code.
    if (!IsSliceStartCode(static_cast<uint8_t>(code))) break;
    // Reached for slice codes alone. Any other code stays unread, so that NextPicture finds and
    // parses it.
    m_br.Skip(32);
  }

  if (field && !m_secondField) {
    m_firstFieldPending = true;
    m_firstFieldStructure = m_structure;
    m_firstFieldIsB = is_b;
    // A reference with only its first field is not shown at the sequence end; the reference
    // it replaced is delivered when the second field completes the frame.
    if (!is_b) m_onlyFirstField = true;
    return false;
  }
  m_firstFieldPending = false;
  if (is_b) {
    DeliverStore(m_current, picture);
    return true;
  }
  m_onlyFirstField = false;
  // The swap above made the previous reference m_forward, and this is its turn to be shown. Coded
  // order I0 P3 B1 B2 P6 comes out as I0 when P3 is done, then B1, B2, and P3 when P6 is done.
  const bool deliver = m_refPending;
  m_refPending = true;
  if (deliver) {
    DeliverStore(m_forward, picture);
    return true;
  }
  return false;
}

// Decodes macroblocks until the next start code, an error or the end of the picture. kContinue
// sends DecodePicture on to the next slice, so damage costs the rest of one slice; kEndPicture
// stops the picture.
CMpegVideoDecoder::SliceResult CMpegVideoDecoder::DecodeSlice(int code) {
  int mb_row = code - 1;
  // One-byte slice codes reach 175 rows, or 2800 lines. Taller pictures send three more row bits:
  // extension 1 with code 1 is row 128.
  if (m_verticalSizeAtInit > 2800) mb_row += static_cast<int>(m_br.Get(3)) << 7;
  const int qcode = static_cast<int>(m_br.Get(5));
  m_quantiserScale = m_qScaleType ? kNonLinearQuantScale[qcode] : 2 * qcode;
  // intra_slice_flag with intra_slice and reserved bits, then extra_information_slice: all of
  // the form "1 + 8 bits" until a 0.
  while (m_br.Get1() && !m_br.AtLimit()) m_br.Skip(8);

  // The reset value stands for mid-grey at each precision: 128 at precision 0 and 1024 at
  // precision 3 both become 1024 once DecodeIntraBlock has scaled them.
  const int reset_dc = 1 << (7 + (m_mpeg2 ? m_intraDcPrecision : 0));
  m_dcPred[0] = m_dcPred[1] = m_dcPred[2] = reset_dc;
  std::memset(m_pmv, 0, sizeof(m_pmv));
  m_lastFlags = 0;

  const VlcTables& tables = *m_tables;
  // One before the first macroblock of the row, as increments start at 1: row 2 at 45 macroblocks
  // per row starts at 89, and an increment of 1 gives 90.
  int address = mb_row * m_mbWidth - 1;
  bool first = true;
  for (;;) {
    // Testing once per macroblock is enough: the 4096 bytes of padding left beyond this limit
    // exceed what a single macroblock can read.
    if ((m_br.BitPosition() >> 3) > m_fill + kOverrunBytes) return SliceResult::kEndPicture;
    if (!first && m_br.Peek(23) == 0) return SliceResult::kContinue;  // next start code
    int increment = 0;
    for (;;) {
      const VlcEntry& e = tables.m_mbAddress[m_br.Peek(11)];
      if (e.m_length == 0) return SliceResult::kContinue;  // invalid: abandon the slice
      m_br.Skip(e.m_length);
      if (e.m_value == kMbaEscape) {
        // Escapes add up before the final code: one escape followed by 2 means an increment of 35.
        increment += 33;
      } else if (e.m_value == kMbaStuffing) {
        // Stuffing may repeat without bound, so this loop needs its own check against the reader's
        // limit.
        if (m_br.AtLimit()) return SliceResult::kEndPicture;
      } else {
        increment += e.m_value;
        break;
      }
    }
    // The first increment sets the column where the slice starts and skips nothing. Later ones
    // imply skipped macroblocks: 3 means two skipped and the third one coded.
    if (first) {
      address += increment;
      first = false;
    } else {
      for (int i = 1; i < increment; ++i) {
        ++address;
        if (address >= m_mbCount) return SliceResult::kEndPicture;
        if (address >= 0) SkipMacroblock(address);
      }
      ++address;
    }
    if (address >= m_mbCount) return SliceResult::kEndPicture;
    if (address < 0) return SliceResult::kContinue;
    bool end_picture = false;
    // After an invalid code the start of the next macroblock is unknown, so decoding resumes at a
    // start code. The store keeps its earlier samples in the gap.
    if (!DecodeMacroblock(address, &end_picture)) return SliceResult::kContinue;
    if (end_picture) return SliceResult::kEndPicture;
  }
}

// Rebuilds a macroblock that was not sent from prediction alone, with the same predictor resets
// the encoder applies. P uses a zero vector; B repeats the directions and vectors of the last
// coded macroblock.
void CMpegVideoDecoder::SkipMacroblock(int address) {
  const int mb_x = address % m_mbWidth;
  const int mb_y = address / m_mbWidth;
  const int reset_dc = 1 << (7 + (m_mpeg2 ? m_intraDcPrecision : 0));
  m_dcPred[0] = m_dcPred[1] = m_dcPred[2] = reset_dc;
  const bool frame = m_structure == kFramePicture;
  int flags;
  if (m_codingType == kPictureP) {
    std::memset(m_pmv[0][0], 0, sizeof(m_pmv[0][0]));
    std::memset(m_pmv[1][0], 0, sizeof(m_pmv[1][0]));
    flags = kMbForward;
  } else if (m_codingType == kPictureB) {
    // m_lastFlags is not changed here, so a whole run of skipped macroblocks keeps the same
    // directions.
    flags = m_lastFlags & (kMbForward | kMbBackward);
    if (flags == 0) return;  // after an intra macroblock: nothing to predict from
  } else {
    return;  // skipped macroblocks exist only in P and B pictures
  }
  if (!frame) {
    const int parity = m_structure == kBottomField ? 1 : 0;
    // In field pictures a skipped macroblock refers to the field of its own parity, not to the one
    // selected by an earlier macroblock.
    m_fieldSelect[0][0] = m_fieldSelect[0][1] = parity;
  }
  FormPredictions(mb_x, mb_y, flags, frame ? kMcFrame : kMcField);
}

// Reads one macroblock and reconstructs it in the current store. The reads down to the coded block
// pattern follow the syntax order and cannot be rearranged. False means an invalid code, on which
// DecodeSlice gives up the slice.
bool CMpegVideoDecoder::DecodeMacroblock(int address, bool* end_picture) {
  const VlcTables& tables = *m_tables;
  const int mb_x = address % m_mbWidth;
  const int mb_y = address / m_mbWidth;
  const bool frame = m_structure == kFramePicture;

  int flags;
  switch (m_codingType) {
    case kPictureI: {
      const VlcEntry& e = tables.m_mbTypeI[m_br.Peek(2)];
      if (e.m_length == 0) return false;
      m_br.Skip(e.m_length);
      flags = e.m_value;
      break;
    }
    case kPictureP: {
      const VlcEntry& e = tables.m_mbTypeP[m_br.Peek(6)];
      if (e.m_length == 0) return false;
      m_br.Skip(e.m_length);
      flags = e.m_value;
      break;
    }
    case kPictureB: {
      const VlcEntry& e = tables.m_mbTypeB[m_br.Peek(6)];
      if (e.m_length == 0) return false;
      m_br.Skip(e.m_length);
      flags = e.m_value;
      break;
    }
    default:  // D picture
      if (!m_br.Get1()) return false;
      flags = kMbIntra;
      break;
  }

  int motion_type = 0;
  if (flags & (kMbForward | kMbBackward)) {
    // When the picture promises frame prediction and frame DCT, no type is sent and frame motion
    // is implied. The MPEG-1 defaults set that promise, so these bits are not read there. A sent
    // value of 0 is invalid.
    motion_type = (frame && m_framePredFrameDct) ? kMcFrame : static_cast<int>(m_br.Get(2));
    if (motion_type == 0) return false;
  } else if ((flags & kMbIntra) && m_concealment) {
    // Concealment vectors come without a motion type, so the picture structure decides how they
    // are read.
    motion_type = frame ? kMcFrame : kMcField;
  }
  const bool field_dct =
      frame && !m_framePredFrameDct && (flags & (kMbIntra | kMbPattern)) ? m_br.Get1() : false;
  if (flags & kMbQuant) {
    // The new scale stays in force for later macroblocks until another one or a slice header
    // replaces it.
    const int qcode = static_cast<int>(m_br.Get(5));
    m_quantiserScale = m_qScaleType ? kNonLinearQuantScale[qcode] : 2 * qcode;
  }

  // Motion vectors (ISO/IEC 13818-2 6.2.5.2, tables 6-17 and 6-18).
  int mv_count = 1;
  bool field_format = !frame;
  bool dual_prime = false;
  if (frame) {
    if (motion_type == kMcField) {
      mv_count = 2;
      field_format = true;
    } else if (motion_type == kMcDualPrime) {
      field_format = true;
      dual_prime = true;
    }
  } else {
    // The same code value means 16x8 in a field picture: two vectors, for the upper and lower
    // half.
    if (motion_type == kMcFrame) {
      mv_count = 2;  // 16x8
    } else if (motion_type == kMcDualPrime) {
      dual_prime = true;
    }
  }
  // Since dual prime ends here for B pictures, the backward branches of FormPredictions need not
  // handle it.
  if (dual_prime && m_codingType != kPictureP) return false;
  // Concealment vectors are parsed like forward ones. They update the predictors, but the intra
  // branch below forms no prediction from them.
  if ((flags & kMbForward) || ((flags & kMbIntra) && m_concealment)) {
    if (!ParseMotionVectors(0, mv_count, field_format, dual_prime)) return false;
  }
  if (flags & kMbBackward) {
    if (!ParseMotionVectors(1, mv_count, field_format, dual_prime)) return false;
  }
  if ((flags & kMbIntra) && m_concealment) m_br.Skip(1);  // marker bit

  // An intra macroblock breaks the vector prediction chain unless it carried concealment vectors,
  // which then remain as predictors.
  if ((flags & kMbIntra) && !m_concealment) std::memset(m_pmv, 0, sizeof(m_pmv));
  if (m_codingType == kPictureP && !(flags & (kMbForward | kMbIntra))) {
    // No motion compensation: zero vector from the field of the same parity.
    std::memset(m_pmv, 0, sizeof(m_pmv));
    motion_type = frame ? kMcFrame : kMcField;
    m_fieldSelect[0][0] = m_structure == kBottomField ? 1 : 0;
  }

  uint32_t pattern = 0;
  if (flags & kMbPattern) {
    const VlcEntry& e = tables.m_codedPattern[m_br.Peek(9)];
    if (e.m_length == 0) return false;
    m_br.Skip(e.m_length);
    pattern = static_cast<uint8_t>(e.m_value);
    if (m_format == 2) {
      // Appending the extra chroma bits at the low end keeps block 0 in the top bit. With six
      // blocks, pattern 100001 codes block 0 and block 5.
      pattern = (pattern << 2) | m_br.Get(2);
    } else if (m_format == 3) {
      pattern = (pattern << 6) | m_br.Get(6);
    }
  } else if (flags & kMbIntra) {
    pattern = (1u << m_blockCount) - 1;
  }

  if (flags & kMbIntra) {
    for (int b = 0; b < m_blockCount; ++b) {
      // Blocks from 4 on alternate between the chroma planes: even ones are Cb (1), odd ones Cr
      // (2).
      const int cc = b < 4 ? 0 : (b & 1) + 1;
      uint64_t nonzero = 0;
      if (!DecodeIntraBlock(cc, &nonzero)) return false;
      // m_block is shared by all blocks, so each has to be transformed and written before the next
      // is decoded.
      PlaceBlock(b, mb_x, mb_y, true, field_dct, nonzero);
    }
    if (m_codingType == kPictureD) m_br.Skip(1);  // end_of_macroblock
  } else {
    const int reset_dc = 1 << (7 + (m_mpeg2 ? m_intraDcPrecision : 0));
    m_dcPred[0] = m_dcPred[1] = m_dcPred[2] = reset_dc;
    // The prediction must be in the store first, because PlaceBlock adds the residual to it in
    // place. Blocks without a pattern bit remain pure prediction.
    FormPredictions(mb_x, mb_y, flags, motion_type);
    for (int b = 0; b < m_blockCount; ++b) {
      if (!(pattern & (1u << (m_blockCount - 1 - b)))) continue;
      const int cc = b < 4 ? 0 : (b & 1) + 1;
      uint64_t nonzero = 0;
      if (!DecodeNonIntraBlock(cc, &nonzero)) return false;
      PlaceBlock(b, mb_x, mb_y, false, field_dct, nonzero);
    }
  }
  m_lastFlags = flags;
  *end_picture = false;
  return true;
}

// Reads the vectors of direction s, each preceded by its field select bit where one is sent. False
// means an invalid motion code.
bool CMpegVideoDecoder::ParseMotionVectors(int s, int motion_vector_count, bool field_format,
                                           bool dual_prime) {
  const bool field_in_frame = field_format && m_structure == kFramePicture;
  if (motion_vector_count == 1) {
    if (field_format && !dual_prime) {
      m_fieldSelect[0][s] = m_fieldSelect[1][s] = m_br.Get1() ? 1 : 0;
    }
    if (!ParseMotionVector(0, s, dual_prime, field_in_frame)) return false;
    // A single vector also fills the second predictor, so a later macroblock with two vectors
    // predicts both from it.
    m_pmv[1][s][0] = m_pmv[0][s][0];
    m_pmv[1][s][1] = m_pmv[0][s][1];
  } else {
    // Both two-vector forms, field motion in frame pictures and 16x8 in field pictures, refer to
    // fields, so the select bit is read without a test.
    m_fieldSelect[0][s] = m_br.Get1() ? 1 : 0;
    if (!ParseMotionVector(0, s, false, field_in_frame)) return false;
    m_fieldSelect[1][s] = m_br.Get1() ? 1 : 0;
    if (!ParseMotionVector(1, s, false, field_in_frame)) return false;
  }
  return true;
}

bool CMpegVideoDecoder::ParseMotionVector(int r, int s, bool dual_prime, bool field_in_frame) {
  const VlcTables& tables = *m_tables;
  for (int t = 0; t < 2; ++t) {
    const VlcEntry& e = tables.m_motionCode[m_br.Peek(11)];
    if (e.m_length == 0) return false;
    m_br.Skip(e.m_length);
    // An f_code of 1 to 9 gives 0 to 8 residual bits. The clamp holds other values, such as the
    // default 15, within that range.
    const int r_size = std::clamp(m_fCode[s][t] - 1, 0, 8);
    // No residual bits are sent for a zero motion code or for f_code 1.
    const int residual = (r_size != 0 && e.m_value != 0) ? static_cast<int>(m_br.Get(r_size)) : 0;
    int* pred = &m_pmv[r][s][t];
    const bool halve = t == 1 && field_in_frame;
    // Predictors are kept in frame lines, while a field vector in a frame picture counts field
    // lines. A stored 10 becomes 5, a difference of 2 gives 7, and 14 is stored; FormPredictions
    // halves it again.
    if (halve) *pred >>= 1;
    DecodeVector(pred, r_size, e.m_value, residual, m_fullPel[s]);
    if (halve) *pred *= 2;
    if (dual_prime) {
      const VlcEntry& d = tables.m_dmvector[m_br.Peek(2)];
      m_br.Skip(d.m_length);
      m_dmvector[t] = d.m_value;
    }
  }
  return true;
}

// Predicts one luma rectangle and the matching chroma rectangles from a store into the current
// one. Position, size and vector are in luma units of the chosen view: with dest_field_mode, `by`,
// `h` and `mvy` count the lines of one field. `average` merges with samples already written.
void CMpegVideoDecoder::PredictFromStore(int store, int field_select, bool dest_field_mode,
                                         int dest_parity, int bx, int by, int w, int h, int mvx,
                                         int mvy, bool average) {
  // Source and destination views: the whole frame, or one field of it (every second line).
  const bool src_field = dest_field_mode;
  const Store& src = m_stores[store];
  const Store& dst = m_stores[m_current];
  for (int c = 0; c < 3; ++c) {
    int pw = c == 0 ? m_width : m_chromaWidth;
    int ph = c == 0 ? m_height : m_chromaHeight;
    int x = bx, y = by, bw = w, bh = h, dx = mvx, dy = mvy;
    if (c != 0) {
      if (m_format != 3) {
        x >>= 1;
        bw >>= 1;
        // Division truncates towards zero, so -3 becomes -1 where a shift would give -2. The
        // result is again in half samples, of the smaller plane.
        dx /= 2;
      }
      if (m_format == 1) {
        y >>= 1;
        bh >>= 1;
        dy /= 2;
      }
    }
    PlaneView ref;
    ref.m_width = pw;
    if (src_field) {
      // A field is viewed in place: starting one line down selects the bottom field, and the
      // doubled stride steps over the other field's lines.
      ref.m_base = src.m_planes[c] + (field_select ? pw : 0);
      ref.m_stride = 2 * pw;
      ref.m_height = ph / 2;
    } else {
      ref.m_base = src.m_planes[c];
      ref.m_stride = pw;
      ref.m_height = ph;
    }
    const int dst_stride = dest_field_mode ? 2 * pw : pw;
    uint8_t* d = dst.m_planes[c] + (dest_field_mode && dest_parity ? pw : 0) +
                 static_cast<long>(y) * dst_stride + x;
    PredictBlock(ref, d, dst_stride, bw, bh, x, y, dx, dy, average);
  }
}

// Writes the forward prediction first and then merges the backward one, if both exist. `average`
// becomes true once something has been written, so a lone backward prediction overwrites the old
// samples instead of mixing with them.
void CMpegVideoDecoder::FormPredictions(int mb_x, int mb_y, int flags, int motion_type) {
  const int bx = 16 * mb_x;
  const int by = 16 * mb_y;
  bool average = false;
  if (m_structure == kFramePicture) {
    if ((flags & kMbForward) || m_codingType == kPictureP) {
      // A P macroblock without the forward flag also comes here; its vectors were zeroed
      // beforehand, so it copies the block from the forward store.
      if (motion_type == kMcFrame || !(flags & kMbForward)) {
        PredictFromStore(m_forward, 0, false, 0, bx, by, 16, 16, m_pmv[0][0][0], m_pmv[0][0][1],
                         false);
      } else if (motion_type == kMcField) {
        // Field motion in a frame: two 16x8 blocks, one for each destination field, with
        // independent vectors and source fields. Rows and vertical vectors are halved to count
        // field lines.
        PredictFromStore(m_forward, m_fieldSelect[0][0], true, 0, bx, by / 2, 16, 8, m_pmv[0][0][0],
                         m_pmv[0][0][1] >> 1, false);
        PredictFromStore(m_forward, m_fieldSelect[1][0], true, 1, bx, by / 2, 16, 8, m_pmv[1][0][0],
                         m_pmv[1][0][1] >> 1, false);
      } else {  // dual prime
        const int mvx = m_pmv[0][0][0];
        const int mvy = m_pmv[0][0][1] >> 1;
        int dmv[2][2];
        // The sent vector spans two field periods. The opposite-parity reference is one or three
        // periods away, depending on which field comes first, hence factors of 1/2 and 3/2. With
        // the top field first and mvx 5, the top field uses 3 and the bottom field 8, before the
        // small correction is added.
        if (m_topFieldFirst) {
          dmv[0][0] = HalfAwayFromZero(mvx) + m_dmvector[0];
          // The -1 here and the +1 for the bottom field make up for the vertical offset between
          // lines of opposite parity.
          dmv[0][1] = HalfAwayFromZero(mvy) + m_dmvector[1] - 1;
          dmv[1][0] = HalfAwayFromZero(3 * mvx) + m_dmvector[0];
          dmv[1][1] = HalfAwayFromZero(3 * mvy) + m_dmvector[1] + 1;
        } else {
          dmv[0][0] = HalfAwayFromZero(3 * mvx) + m_dmvector[0];
          dmv[0][1] = HalfAwayFromZero(3 * mvy) + m_dmvector[1] - 1;
          dmv[1][0] = HalfAwayFromZero(mvx) + m_dmvector[0];
          dmv[1][1] = HalfAwayFromZero(mvy) + m_dmvector[1] + 1;
        }
        // For each destination field the same-parity prediction is written first and the
        // opposite-parity one averaged in. Swapping the two calls would lose the averaged result.
        PredictFromStore(m_forward, 0, true, 0, bx, by / 2, 16, 8, mvx, mvy, false);
        PredictFromStore(m_forward, 1, true, 0, bx, by / 2, 16, 8, dmv[0][0], dmv[0][1], true);
        PredictFromStore(m_forward, 1, true, 1, bx, by / 2, 16, 8, mvx, mvy, false);
        PredictFromStore(m_forward, 0, true, 1, bx, by / 2, 16, 8, dmv[1][0], dmv[1][1], true);
      }
      average = true;
    }
    if (flags & kMbBackward) {
      if (motion_type == kMcFrame) {
        PredictFromStore(m_backward, 0, false, 0, bx, by, 16, 16, m_pmv[0][1][0], m_pmv[0][1][1],
                         average);
      } else {
        PredictFromStore(m_backward, m_fieldSelect[0][1], true, 0, bx, by / 2, 16, 8,
                         m_pmv[0][1][0], m_pmv[0][1][1] >> 1, average);
        PredictFromStore(m_backward, m_fieldSelect[1][1], true, 1, bx, by / 2, 16, 8,
                         m_pmv[1][1][0], m_pmv[1][1][1] >> 1, average);
      }
    }
    return;
  }

  // Field picture: the destination is the current field; `by` counts field lines.
  const int parity = m_structure == kBottomField ? 1 : 0;
  // The second field of a P frame may refer to the first field of the same frame. That field has
  // the opposite parity and lies in m_backward, which is also the store being written; the
  // same-parity field comes from m_forward.
  const bool p_second = m_codingType == kPictureP && m_secondField;
  if ((flags & kMbForward) || m_codingType == kPictureP) {
    int store = (p_second && parity != m_fieldSelect[0][0]) ? m_backward : m_forward;
    if (motion_type == kMcField || !(flags & kMbForward)) {
      PredictFromStore(store, m_fieldSelect[0][0], true, parity, bx, by, 16, 16, m_pmv[0][0][0],
                       m_pmv[0][0][1], false);
    } else if (motion_type == kMcFrame) {  // 16x8
      PredictFromStore(store, m_fieldSelect[0][0], true, parity, bx, by, 16, 8, m_pmv[0][0][0],
                       m_pmv[0][0][1], false);
      // The lower half has its own field select, so its store must be chosen again.
      store = (p_second && parity != m_fieldSelect[1][0]) ? m_backward : m_forward;
      PredictFromStore(store, m_fieldSelect[1][0], true, parity, bx, by + 8, 16, 8, m_pmv[1][0][0],
                       m_pmv[1][0][1], false);
    } else {  // dual prime
      const int mvx = m_pmv[0][0][0];
      const int mvy = m_pmv[0][0][1];
      const int dmvx = HalfAwayFromZero(mvx) + m_dmvector[0];
      // One vector serves the whole field here. In a bottom field, mvy 6 with a correction of 1
      // gives 3 + 1 + 1 = 5; in a top field it gives 3.
      const int dmvy = HalfAwayFromZero(mvy) + m_dmvector[1] + (parity ? 1 : -1);
      const int opposite = m_secondField ? m_backward : m_forward;
      PredictFromStore(m_forward, parity, true, parity, bx, by, 16, 16, mvx, mvy, false);
      PredictFromStore(opposite, 1 - parity, true, parity, bx, by, 16, 16, dmvx, dmvy, true);
    }
    average = true;
  }
  if (flags & kMbBackward) {
    if (motion_type == kMcFrame) {  // 16x8
      PredictFromStore(m_backward, m_fieldSelect[0][1], true, parity, bx, by, 16, 8, m_pmv[0][1][0],
                       m_pmv[0][1][1], average);
      PredictFromStore(m_backward, m_fieldSelect[1][1], true, parity, bx, by + 8, 16, 8,
                       m_pmv[1][1][0], m_pmv[1][1][1], average);
    } else {
      PredictFromStore(m_backward, m_fieldSelect[0][1], true, parity, bx, by, 16, 16,
                       m_pmv[0][1][0], m_pmv[0][1][1], average);
    }
  }
}

// Precomputes matrix entry times quantiser scale, in scan order, so the coefficient loop can index
// by scan position. At the largest linear scale the product is at most 255 * 62 = 15810, well
// inside 16 bits. The scale and scan are recorded so that callers can tell when to rebuild.
void CMpegVideoDecoder::UpdateWeights() {
  const int q = m_quantiserScale;
  const uint8_t* scan = kScanOrder[m_alternateScan ? 1 : 0];
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 64; ++i) m_weights[w][i] = static_cast<uint16_t>(m_matrix[w][scan[i]] * q);
  }
  m_weightsScale = q;
  m_weightsAlternate = m_alternateScan;
}

// Decodes DCT coefficients up to the end of block (ISO/IEC 13818-2 7.2.2, 7.4; ISO/IEC 11172-2
// 2.4.4.2 for MPEG-1 escapes and oddification), dequantised, into m_block in raster order.
// Reads at most 64 codes of up to 28 bits each; the caller's overrun check before every
// macroblock and the window padding keep that inside the buffer.
template <bool kMpeg2, bool kIntra>
bool CMpegVideoDecoder::DecodeCoefficients(int first_index, int table, const uint16_t* weights,
                                           uint64_t* mask_out, int* parity_out) {
  // Instantiated per standard and block kind, so these choices cost nothing inside the loop. It
  // writes coded positions only, which requires m_block to be zero on entry.
  const VlcTables& tables = *m_tables;
  const DctSignedEntry* short_table = tables.m_dctShortSigned[table];
  const DctSignedEntry* long_table = tables.m_dctLongSigned[table];
  const uint8_t* scan = kScanOrder[m_alternateScan ? 1 : 0];
  int16_t* block = m_block;
  // A 64-bit cache of the next bits, most significant first; refilled whenever fewer bits are
  // left than the longest code needs (28 bits: an MPEG-1 escape with a 16-bit level).
  const uint8_t* data = m_br.Data();
  size_t pos = m_br.BitPosition();
  uint64_t cache;
  int avail;
  auto refill = [&] {
    // Loads from the byte holding the next bit and shifts out the bits already used, leaving 57 to
    // 64 valid ones. At bit 13 it loads from byte 1, shifts by 5 and has 59.
    cache = LoadBe64(data + (pos >> 3)) << (pos & 7);
    avail = 64 - static_cast<int>(pos & 7);
  };
  auto consume = [&](int n) {
    cache <<= n;
    avail -= n;
    pos += static_cast<size_t>(n);
  };
  refill();
  uint64_t mask = *mask_out;
  int parity = *parity_out;
  int i = first_index;
  // Dequantises and stores one coefficient; false when the run leaves the block.
  auto store = [&](int run, int level, int sign) {
    // `i` is the position of the last coefficient, so the first index is 0 for intra blocks, whose
    // DC is already placed, and -1 for the others. A run of 0 then lands on 1 or 0.
    i += run + 1;
    if (i > 63) return false;
    const int j = scan[i];
    // Works on the magnitude, so the shift truncates towards zero for both signs. With level 3 and
    // weight 160, intra gives 480 >> 4 = 30 and non-intra 1120 >> 5 = 35.
    int value = kIntra ? (level * weights[i]) >> 4 : ((2 * level + 1) * weights[i]) >> 5;
    if constexpr (!kMpeg2) {
      // Even values drop by one and odd ones stay: 30 becomes 29, 35 remains 35.
      value -= (value & 1) ^ 1;  // oddification towards zero (0 stays: -1 is fixed below)
      if (value < 0) value = 0;
    }
    value = std::min(value, 2047 - sign);  // saturation to -2048..2047
    // `sign` is 0 or -1, so this negates without a branch: 29 ^ -1 is -30, and subtracting -1
    // gives -29.
    const int signed_value = (value ^ sign) - sign;
    block[j] = static_cast<int16_t>(signed_value);
    // Bit 0 of the running exclusive-or is the parity of the coefficient sum, which the callers
    // need for MPEG-2 mismatch control.
    parity ^= signed_value;
    mask |= uint64_t{1} << j;
    return true;
  };
  if constexpr (!kIntra) {
    // The first coefficient of a non-intra block may be "1s": run 0, level 1. (Any other first
    // code begins with 0, so it cannot be the end of block "10".)
    const uint32_t word = static_cast<uint32_t>(cache >> 32);
    if (word >> 31) {
      consume(2);
      store(0, 1, -static_cast<int>((word >> 30) & 1));
    }
  }
  for (;;) {
    if (avail < 32) refill();
    const uint32_t word = static_cast<uint32_t>(cache >> 32);
    // Codes with a bit set among the first six are looked up by 9 bits. The rest start with six
    // zeros, so the following 11 bits are enough to tell them apart.
    const DctSignedEntry& e =
        (word >> 26) ? short_table[word >> 23] : long_table[(word >> 15) & 0x7FF];
    if (__builtin_expect(e.m_run < kRunEndOfBlock, 1)) {
      consume(e.m_length);
      if (!store(e.m_run, e.m_level, e.m_sign)) return false;
      continue;
    }
    if (e.m_run == kRunEndOfBlock) {
      consume(e.m_length);
      break;
    }
    // A zero length marks a bit pattern that is no code; what remains is the escape.
    if (e.m_length == 0) return false;
    // Escape: 6-bit run, then the level.
    const int run = static_cast<int>((word >> 20) & 63);
    int level;
    int sign;
    if constexpr (kMpeg2) {
      // The 12-bit level is in two's complement: 4093 means sign -1 and level 4096 - 4093 = 3.
      const int v = static_cast<int>((word >> 8) & 0xFFF);
      if ((v & 0x7FF) == 0) return false;  // level 0 and -2048 are forbidden
      sign = v >= 2048 ? -1 : 0;
      level = v >= 2048 ? 4096 - v : v;
      consume(24);
    } else {
      const int v = static_cast<int>((word >> 12) & 0xFF);
      // Must be taken from the cache before consume shifts it.
      const uint32_t next = static_cast<uint32_t>((cache << 20) >> 56);  // the 8 bits after
      consume(20);
      // An 8-bit level of 0 or 128 announces a second byte for larger magnitudes: 0 then 200 is
      // +200, and 128 then 56 is -(256 - 56) = -200.
      if (v == 0) {
        level = static_cast<int>(next);
        sign = 0;
        consume(8);
      } else if (v == 128) {
        level = 256 - static_cast<int>(next);
        sign = -1;
        consume(8);
      } else {
        sign = v > 128 ? -1 : 0;
        level = v > 128 ? 256 - v : v;
      }
      if (level == 0) return false;
    }
    if (!store(run, level, sign)) return false;
  }
  // The shared reader advances only on success. After an error it stays at the first coefficient,
  // from where DecodePicture searches for the next start code.
  m_br.SetBitPosition(pos);
  *mask_out = mask;
  *parity_out = parity;
  return true;
}

// Decodes the DC difference and then the AC coefficients into m_block, ready for PlaceBlock. On
// failure after the DC was stored, the block is cleared again, since the next decoder relies on
// finding zeros.
bool CMpegVideoDecoder::DecodeIntraBlock(int cc, uint64_t* nonzero) {
  const VlcTables& tables = *m_tables;
  // DC coefficient.
  int size;
  if (cc == 0) {
    const VlcEntry& e = tables.m_dcSizeLuma[m_br.Peek(9)];
    if (e.m_length == 0) return false;
    m_br.Skip(e.m_length);
    size = e.m_value;
  } else {
    const VlcEntry& e = tables.m_dcSizeChroma[m_br.Peek(10)];
    if (e.m_length == 0) return false;
    m_br.Skip(e.m_length);
    size = e.m_value;
  }
  int diff = 0;
  if (size) {
    const int bits = static_cast<int>(m_br.Get(size));
    // Codes with a leading 0 are negative. For size 3, the bits 101 mean 5, and 010 mean 2 + 1 - 8
    // = -5.
    diff = bits < (1 << (size - 1)) ? bits + 1 - (1 << size) : bits;
  }
  const int precision = m_mpeg2 ? m_intraDcPrecision : 0;
  // Damaged streams could drive the predictor ever further; the bound keeps this sum and the
  // scaling below from overflowing.
  const int pred = std::clamp(m_dcPred[cc] + diff, -65536, 65536);
  m_dcPred[cc] = pred;
  const int dc = std::clamp(pred * (8 >> precision), -2048, 2047);
  m_block[0] = static_cast<int16_t>(dc);
  uint64_t mask = 1;
  int parity = dc;
  // D pictures carry DC coefficients alone.
  if (m_codingType != kPictureD) {
    if (m_weightsScale != m_quantiserScale || m_weightsAlternate != m_alternateScan) {
      UpdateWeights();
    }
    const uint16_t* weights = m_weights[cc == 0 ? 0 : 2];
    const bool ok = m_mpeg2 ? DecodeCoefficients<true, true>(0, m_intraVlcFormat ? 1 : 0, weights,
                                                             &mask, &parity)
                            : DecodeCoefficients<false, true>(0, 0, weights, &mask, &parity);
    if (!ok) {
      std::memset(m_block, 0, sizeof(m_block));
      return false;
    }
  }
  // MPEG-2 mismatch control: when the coefficient sum is even, the lowest bit of the last
  // coefficient is flipped to make it odd. The mask must gain bit 63 too, or the transform could
  // overlook that coefficient.
  if (m_mpeg2 && !(parity & 1)) {
    m_block[63] ^= 1;
    mask |= uint64_t{1} << 63;
  }
  *nonzero = mask;
  return true;
}

// Like the intra case but without a DC predictor: the scan starts at -1, so the first coefficient
// may land on position 0, and code table 0 is used throughout.
bool CMpegVideoDecoder::DecodeNonIntraBlock(int cc, uint64_t* nonzero) {
  if (m_weightsScale != m_quantiserScale || m_weightsAlternate != m_alternateScan) {
    UpdateWeights();
  }
  const uint16_t* weights = m_weights[cc == 0 ? 1 : 3];
  uint64_t mask = 0;
  int parity = 0;
  const bool ok = m_mpeg2 ? DecodeCoefficients<true, false>(-1, 0, weights, &mask, &parity)
                          : DecodeCoefficients<false, false>(-1, 0, weights, &mask, &parity);
  if (!ok) {
    std::memset(m_block, 0, sizeof(m_block));
    return false;
  }
  if (m_mpeg2 && !(parity & 1)) {
    m_block[63] ^= 1;
    mask |= uint64_t{1} << 63;
  }
  *nonzero = mask;
  return true;
}

// Finds where block b lies in the current store, transforms m_block and writes it (intra) or adds
// it to the prediction. m_block has to be zero again afterwards for the next block.
void CMpegVideoDecoder::PlaceBlock(int b, int mb_x, int mb_y, bool intra, bool field_dct,
                                   uint64_t nonzero) {
  const bool frame = m_structure == kFramePicture;
  const bool bottom = m_structure == kBottomField;
  uint8_t* dst;
  int stride;
  if (b < 4) {
    const int bx = 16 * mb_x + ((b & 1) << 3);
    const int by = 16 * mb_y;
    uint8_t* plane = m_stores[m_current].m_planes[0];
    const int w = m_width;
    if (frame) {
      if (field_dct) {
        // Field DCT: blocks 0 and 1 hold the even lines of the macroblock, 2 and 3 the odd ones,
        // so the lower pair starts one line down and the stride is doubled. Otherwise it starts
        // eight lines down.
        dst = plane + static_cast<long>(w) * (by + ((b & 2) >> 1)) + bx;
        stride = 2 * w;
      } else {
        dst = plane + static_cast<long>(w) * (by + ((b & 2) << 2)) + bx;
        stride = w;
      }
    } else {
      // In a field picture the rows count field lines, so the stride covers two frame lines and a
      // bottom field starts on the second.
      dst = plane + (bottom ? w : 0) + static_cast<long>(2 * w) * (by + ((b & 2) << 2)) + bx;
      stride = 2 * w;
    }
  } else {
    const int cc = (b & 1) + 1;
    // Bit 3 of b is set for blocks 8 to 11, the right-hand chroma column that exists in 4:4:4.
    const int bx = (m_format != 3 ? 8 * mb_x : 16 * mb_x) + (b & 8);
    const int by = m_format == 1 ? 8 * mb_y : 16 * mb_y;
    uint8_t* plane = m_stores[m_current].m_planes[cc];
    const int w = m_chromaWidth;
    if (frame) {
      // In 4:2:0 a single chroma block covers the macroblock's full height, so it stays in frame
      // order even with field DCT.
      if (field_dct && m_format != 1) {
        dst = plane + static_cast<long>(w) * (by + ((b & 2) >> 1)) + bx;
        stride = 2 * w;
      } else {
        dst = plane + static_cast<long>(w) * (by + ((b & 2) << 2)) + bx;
        stride = w;
      }
    } else {
      dst = plane + (bottom ? w : 0) + static_cast<long>(2 * w) * (by + ((b & 2) << 2)) + bx;
      stride = 2 * w;
    }
  }
  int16_t* block = m_block;
  // These routines transform and write in one step. The early return passes by the memset at the
  // end, so they have to leave the block zeroed themselves.
  if (m_idct == IntegerIdct) {
    if (intra) {
      IntegerIdctPut(block, nonzero, dst, stride);
    } else {
      IntegerIdctAdd(block, nonzero, dst, stride);
    }
    return;
  }
  m_idct(block, nonzero);
#if defined(__SSE2__)
  if (intra) {
    for (int y = 0; y < 8; y += 2) {
      // The aligned loads require m_block to sit on a 16-byte boundary.
      const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * y));
      const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * y + 8));
      // Packing saturates to 0..255 and puts two rows into one register; the low half goes to the
      // first line, the high half to the next.
      const __m128i packed = _mm_packus_epi16(a, b);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), packed);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + stride), _mm_srli_si128(packed, 8));
      dst += 2 * stride;
    }
  } else {
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
      const __m128i pred =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
      // Samples are widened to 16 bits so that negative residuals add correctly; the pack below
      // clips the sum.
      const __m128i sum =
          _mm_add_epi16(pred, _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * y)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(sum, sum));
      dst += stride;
    }
  }
#else
  if (intra) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) dst[x] = Clip255(block[8 * y + x]);
      dst += stride;
    }
  } else {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) dst[x] = Clip255(dst[x] + block[8 * y + x]);
      dst += stride;
    }
  }
#endif
  // Removes the transformed samples, which would otherwise be taken for coefficients of the next
  // block.
  std::memset(block, 0, sizeof(m_block));
}
