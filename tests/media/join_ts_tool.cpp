// media_join_ts A.ts B.ts OUTDIR: joins two recordings the way a recorder joins them. All of A,
// then B from its second I picture on (an open GOP whose leading B pictures refer to pictures
// that are not there), preceded by a PCR packet marked with discontinuity_indicator. Writes
// OUTDIR/joined.ts, OUTDIR/joined.m2t (behind a 256-byte zero header) and OUTDIR/partB_cut.ts
// (B's PAT and PMT, then the same cut of B, for counting its pictures).

#include <cstdio>
#include <string>
#include <vector>

#include "byte_order.h"
#include "mpeg_codes.h"
#include "mpeg_scan.h"
#include "test_files.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: media_join_ts A.ts B.ts OUTDIR\n");
    return 2;
  }
  const std::vector<unsigned char> a = ReadFileBytes(argv[1]);
  const std::vector<unsigned char> b = ReadFileBytes(argv[2]);
  const std::size_t packets = b.size() / 188;
  std::size_t cut = packets;
  int i_pictures = 0;
  std::vector<unsigned char> psi;
  for (std::size_t i = 0; i < packets && cut == packets; ++i) {
    const unsigned char* p = b.data() + i * 188;
    if (p[0] != 0x47) continue;
    if ((TsPid(p) == 0x0000 || TsPid(p) == 0x0020) && psi.size() < 2 * 188) {
      psi.insert(psi.end(), p, p + 188);
    }
    if (TsPid(p) != 0x21 || (p[1] & 0x40) == 0 || (p[3] & 0x10) == 0) continue;
    const std::size_t offset = (p[3] & 0x20) != 0 ? 5u + p[4] : 4u;
    if (offset >= 188) continue;
    VideoScanResult scan;
    if (ScanVideoStartCodes(p + offset, 188 - offset, scan) == 1 &&
        scan.m_pictureType == kPictureI && ++i_pictures == 2) {
      cut = i;
    }
  }
  if (cut == packets) {
    std::fprintf(stderr, "media_join_ts: no second I picture in %s\n", argv[2]);
    return 1;
  }
  // The PCR of the first PCR-carrying packet from the cut on.
  std::vector<unsigned char> pcr(188, 0xFF);
  bool found = false;
  for (std::size_t i = cut; i < packets && !found; ++i) {
    const unsigned char* p = b.data() + i * 188;
    if (TsPid(p) == 0x21 && (p[3] & 0x20) != 0 && p[4] >= 7 && (p[5] & 0x10) != 0) {
      pcr[0] = 0x47;
      StoreBe16(&pcr[1], 0x21);
      pcr[3] = 0x20;
      pcr[4] = 183;
      pcr[5] = 0x90;
      for (int k = 0; k < 6; ++k) pcr[6 + k] = p[6 + k];
      found = true;
    }
  }
  if (!found) {
    std::fprintf(stderr, "media_join_ts: no PCR after the cut in %s\n", argv[2]);
    return 1;
  }
  std::vector<unsigned char> joined(a.begin(), a.begin() + static_cast<long>(a.size() / 188 * 188));
  joined.insert(joined.end(), pcr.begin(), pcr.end());
  joined.insert(joined.end(), b.begin() + static_cast<long>(cut * 188),
                b.begin() + static_cast<long>(packets * 188));
  std::vector<unsigned char> cut_b = psi;
  cut_b.insert(cut_b.end(), b.begin() + static_cast<long>(cut * 188),
               b.begin() + static_cast<long>(packets * 188));
  std::vector<unsigned char> recording(256, 0);
  recording.insert(recording.end(), joined.begin(), joined.end());
  const std::string dir = argv[3];
  if (!WriteFileBytes(dir + "/joined.ts", joined) ||
      !WriteFileBytes(dir + "/joined.m2t", recording) ||
      !WriteFileBytes(dir + "/partB_cut.ts", cut_b)) {
    std::fprintf(stderr, "media_join_ts: cannot write into %s\n", argv[3]);
    return 1;
  }
  return 0;
}
