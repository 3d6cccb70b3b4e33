/*
 * Splits a program stream into numbered .mpg files, cutting after the units that hold a program
 * end code. Run opens the input and the first output, then gets the stream unit by unit from
 * ForEachPsUnit; WalkUnit inspects a unit, which is written whole before any switch to the next
 * file. Errors and counts are gathered in the caller's ConvertReport, where the first write error
 * is the one kept. The public functions wrap one Splitter per call and hold the shared conversion
 * mutex during the run.
 */
#include "mpg_splitter.h"

#include <cstdio>
#include <memory>
#include <string>

#include "convert_file.h"
#include "convert_report.h"
#include "convert_state.h"
#include "mpeg_codes.h"
#include "ps_units.h"

namespace {

constexpr std::size_t kReadBufferSize = 1 << 20;

// Good also covers a walk that ended early at bytes it does not know; Stop means a malformed or
// cut-off item.
enum class UnitWalk { Good, Stop };

// Walks one unit item by item; sets end_code when it holds a program end code and pack when it
// holds an MPEG-2 pack header.
UnitWalk WalkUnit(const std::uint8_t* unit, bool verbose, bool& end_code, bool& pack) {
  // Both flags are set as the walk proceeds, so they can be true even when it ends in Stop.
  end_code = false;
  pack = false;
  std::size_t pos = 0;
  for (;;) {
    // The subtraction cannot wrap: pos moves on only after the item is known to end within the
    // unit.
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
      // The fixed part is tested first, so the full length is worked out only when those bytes are
      // inside the unit.
      if (pos + kMpeg2PackHeaderSize > kPsUnitSize ||
          pos + Mpeg2PackHeaderLength(p) > kPsUnitSize) {
        if (verbose) std::printf("Error: pack header error \n");
        return UnitWalk::Stop;
      }
      pack = true;
      pos += Mpeg2PackHeaderLength(p);
      continue;
    }
    // The walk goes on behind the end code, but the unit is never divided: what follows the code
    // stays in the file being closed.
    if (code == kProgramEndCode) {
      end_code = true;
      pos += 4;
      continue;
    }
    if (!IsSystemStartCode(code)) return UnitWalk::Good;
    // Six bytes are the start code and the two-byte length that PesPacketLength needs.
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

// State of a single split. Nothing resets m_counter or m_writeFailed, so use a new object for each
// run.
class Splitter final {
 public:
  int Run(const char* input_path, const char* output_base, bool verbose, ConvertReport& report);

 private:
  bool OpenNext(ConvertReport& report);
  void NoteWriteFailure(ConvertReport& report);

  ConvertInput m_input;
  ConvertOutput m_output;
  std::string m_base;
  std::string m_name;
  // Number of the current output, counted from 0 and used in its name.
  int m_counter = 0;
  // Once set it stays set; it makes the unit callback return false and Run return -1.
  bool m_writeFailed = false;
};

// Opens the output for m_counter: base "clip" gives clip0.mpg, then clip1.mpg. m_outputs counts
// the attempt even if it fails, and m_missedOutput keeps the first number that could not be
// created.
bool Splitter::OpenNext(ConvertReport& report) {
  m_name = m_base + std::to_string(m_counter) + ".mpg";
  report.m_outputs = m_counter + 1;
  if (m_output.Create(m_name.c_str(), 1 << 18)) return true;
  if (report.m_missedOutput < 0) report.m_missedOutput = m_counter;
  if (report.m_writeError == 0) report.m_writeError = m_output.Error();
  return false;
}

void Splitter::NoteWriteFailure(ConvertReport& report) {
  m_writeFailed = true;
  if (report.m_writeError == 0) report.m_writeError = m_output.Error();
}

// Returns -1 for missing paths, an input or first output that cannot be opened, a failed
// allocation or a failed write. A read error during the split goes into the report and does not
// change the return value.
int Splitter::Run(const char* input_path, const char* output_base, bool verbose,
                  ConvertReport& report) {
  if (input_path == nullptr || *input_path == '\0' || output_base == nullptr ||
      *output_base == '\0') {
    return -1;
  }
  if (!m_input.Open(input_path)) {
    report.m_readError = m_input.Error();
    return -1;
  }
  m_base = output_base;
  if (!OpenNext(report)) return -1;
  IoBuffer buffer = AllocateIoBuffer(kPsUnitSize + kReadBufferSize);
  if (!buffer) return -1;

  std::int64_t unit_bytes = 0;
  const int read_result = ForEachPsUnit(
      m_input, buffer.get(), kPsUnitSize + kReadBufferSize,
      [&](std::uint8_t* unit) {
        bool end_code = false;
        bool pack = false;
        const UnitWalk walk = WalkUnit(unit, verbose, end_code, pack);
        // Counts units that contain a pack header, not the headers themselves.
        if (pack) ++report.m_streamItems;
        // Runs before the end code is handled, so the unit with the code closes its own file, and
        // before the walk result is used, so a malformed unit is still written.
        if (m_output.IsOpen() && !m_output.Write(unit, kPsUnitSize)) NoteWriteFailure(report);
        unit_bytes += static_cast<std::int64_t>(kPsUnitSize);
        if (end_code) {
          if (verbose)
            std::printf("Pack End: ps_siz=%lld (byte)\n", static_cast<long long>(unit_bytes));
          unit_bytes = 0;
          if (m_output.IsOpen() && !m_output.Close()) NoteWriteFailure(report);
          ++m_counter;
          OpenNext(report);  // on failure the split goes on; the units up to the next end are lost
        }
        // A failed OpenNext does not set m_writeFailed, which is why the split can carry on after
        // it.
        return walk == UnitWalk::Good && !m_writeFailed;
      },
      [&] { m_output.Flush(); });
  if (read_result < 0) report.m_readError = m_input.Error();
  // Covers input that ends without a program end code. Close can fail as well, so it counts as a
  // write.
  if (m_output.IsOpen() && !m_output.Close()) NoteWriteFailure(report);
  report.m_bytesRead = m_input.BytesRead();
  m_input.Close();
  return m_writeFailed ? -1 : 0;
}

}  // namespace

// For callers that need just the return code; the report is dropped.
int MpgSplitter(const char* input_path, const char* output_base, int verbose, int trace) {
  ConvertReport report;
  return MpgSplitterWithReport(input_path, output_base, verbose, trace, report);
}

int MpgSplitterWithReport(const char* input_path, const char* output_base, int verbose, int trace,
                          ConvertReport& report) {
  (void)trace;
  // Cleared before anything can fail, so values from an earlier run do not survive.
  report = ConvertReport{};
  // Held until the function returns, so other work that takes the same mutex waits for the whole
  // split.
  std::lock_guard<std::mutex> lock(ConvertMutex());
  auto splitter = std::make_unique<Splitter>();
  return splitter->Run(input_path, output_base, verbose != 0, report);
}
