#include "mpg_splitter.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "convert_file.h"
#include "convert_state.h"
#include "mpeg_codes.h"
#include "ps_units.h"

namespace {

constexpr std::size_t kReadBufferSize = 1 << 20;

enum class UnitWalk { Good, Stop };

// Walks one unit item by item; sets end_code when it holds a program end code.
UnitWalk WalkUnit(const std::uint8_t* unit, bool verbose, bool& end_code) {
  end_code = false;
  std::size_t pos = 0;
  for (;;) {
    if (kPsUnitSize - pos < 4) return UnitWalk::Good;
    const std::uint8_t* p = unit + pos;
    if (!IsStartCodePrefix(p)) return UnitWalk::Good;
    const std::uint8_t code = p[3];
    if (code == kPackStartCode) {
      if (pos + 5 > kPsUnitSize) {
        if (verbose) std::printf("Error: pack header error \n");
        return UnitWalk::Stop;
      }
      if (IsMpeg1PackHeader(p)) {
        if (verbose) std::printf("Error: illegal format (MPEG1 indicator ON) !\n");
        return UnitWalk::Stop;
      }
      if (!IsMpeg2PackHeader(p)) {
        if (verbose) std::printf("Error: illegal MPEG2 indicator !\n");
        return UnitWalk::Stop;
      }
      if (pos + kMpeg2PackHeaderSize > kPsUnitSize ||
          pos + Mpeg2PackHeaderLength(p) > kPsUnitSize) {
        if (verbose) std::printf("Error: pack header error \n");
        return UnitWalk::Stop;
      }
      pos += Mpeg2PackHeaderLength(p);
      continue;
    }
    if (code == kProgramEndCode) {
      end_code = true;
      pos += 4;
      continue;
    }
    if (!IsSystemStartCode(code)) return UnitWalk::Good;
    if (pos + 6 > kPsUnitSize) {
      if (verbose)
        std::printf("Msg: pes packet is short (%dbyte)/PES_length=%d\n",
                    static_cast<int>(kPsUnitSize - pos), 0);
      return UnitWalk::Stop;
    }
    const std::size_t length = PesPacketLength(p);
    if (pos + 6 + length > kPsUnitSize) {
      if (verbose)
        std::printf("Msg: pes packet is short (%dbyte)/PES_length=%d\n",
                    static_cast<int>(kPsUnitSize - pos - 6), static_cast<int>(length));
      return UnitWalk::Stop;
    }
    pos += 6 + length;
  }
}

class Splitter final {
 public:
  int Run(const char* input_path, const char* output_base, bool verbose);

 private:
  bool OpenNext();

  ConvertInput m_input;
  ConvertOutput m_output;
  std::string m_base;
  std::string m_name;
  int m_counter = 0;
  bool m_writeFailed = false;
};

bool Splitter::OpenNext() {
  m_name = m_base + std::to_string(m_counter) + ".mpg";
  return m_output.Create(m_name.c_str(), 1 << 18);
}

int Splitter::Run(const char* input_path, const char* output_base, bool verbose) {
  if (input_path == nullptr || *input_path == '\0' || output_base == nullptr ||
      *output_base == '\0') {
    return -1;
  }
  if (!m_input.Open(input_path)) return -1;
  m_base = output_base;
  if (!OpenNext()) return -1;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kReadBufferSize]);
  if (!buffer) return -1;

  std::int64_t unit_bytes = 0;
  ForEachPsUnit(
      m_input, buffer.get(), kReadBufferSize,
      [&](std::uint8_t* unit) {
        bool end_code = false;
        const UnitWalk walk = WalkUnit(unit, verbose, end_code);
        if (m_output.IsOpen() && !m_output.Write(unit, kPsUnitSize)) m_writeFailed = true;
        unit_bytes += static_cast<std::int64_t>(kPsUnitSize);
        if (end_code) {
          if (verbose)
            std::printf("Pack End: ps_siz=%lld (byte)\n", static_cast<long long>(unit_bytes));
          unit_bytes = 0;
          if (m_output.IsOpen() && !m_output.Close()) m_writeFailed = true;
          ++m_counter;
          OpenNext();  // on failure the split goes on; the units up to the next end are lost
        }
        return walk == UnitWalk::Good && !m_writeFailed;
      },
      [&] { m_output.Flush(); });
  if (m_output.IsOpen() && !m_output.Close()) m_writeFailed = true;
  m_input.Close();
  return m_writeFailed ? -1 : 0;
}

}  // namespace

int MpgSplitter(const char* input_path, const char* output_base, int verbose, int trace) {
  (void)trace;
  std::lock_guard<std::mutex> lock(ConvertMutex());
  auto splitter = std::make_unique<Splitter>();
  return splitter->Run(input_path, output_base, verbose != 0);
}
