// tavi-recorder: the virtual recorder served over USB/IP, and its store tools.

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "marker_table.h"
#include "recording_import.h"
#include "virtual_recorder.h"

namespace {

// Goes to stdout for --help, and to stderr with exit code 2 for a command line that cannot be
// used. Nothing ties this text to kServeOptions or to the loops in RunImport and RunWrap, so an
// option changed there has to be changed here by hand.
const char kUsage[] =
    "usage:\n"
    "  tavi-recorder --store DIR [--listen HOST:PORT] [--generation 1|2|3|11]\n"
    "                [--firmware MAJOR.MINOR] [--full-speed] [--disk-size SIZE] [--rate MB/s]\n"
    "                [--time-scale N] [--copy-rate MB/s] [--input CLIP] [--vendor ID] [--trace]\n"
    "                [--abort-drain BLOCKS] [fault options]\n"
    "  tavi-recorder import --store DIR FILE [--title TITLE] [--date DATE] [--locked]\n"
    "                [--copy-protected] [--markers SECONDS[,SECONDS...]] [--generation N]\n"
    "                [--disk-size SIZE]\n"
    "  tavi-recorder wrap IN.ts OUT.m2t [--date DATE]\n"
    "\n"
    "It listens on 127.0.0.1:3240 unless --listen names another address.\n"
    "SIZE takes K, M, G or T (powers of 1000). DATE is YYYY-MM-DD[ HH:MM[:SS]] local time.\n"
    "--abort-drain BLOCKS: blocks of a receive that still come after an abort (default 0).\n"
    "Fault options:\n"
    "  --fault-drop-after N          drop the connection after N bytes of the next transfer\n"
    "  --fault-status-at K:S         answer status S before block K of a receive or send\n"
    "  --fault-stall MS[@N]          stop answering for MS ms after N further commands\n"
    "  --fault-status-message zero|two   status messages of 0 or 2 bytes\n"
    "  --fault-malformed-record unterminated|invalid|negative|short[@INDEX]\n"
    "  --fault-negative-count        replies with a length say there is nothing\n"
    "  --fault-refuse-import         refuse USB/IP import requests\n";

// Hands back the exit code so that a caller can report and leave in one statement; usage errors
// exit with the same 2.
int Fail(const std::string& message) {
  std::fprintf(stderr, "tavi-recorder: %s\n", message.c_str());
  return 2;
}

// strtod stops at the first character that is not part of the number, and that character picks the
// scale: "1.5G" stops at G and gives 1.5 x 1e9 = 1,500,000,000. The value is written only on
// success.
bool ParseSize(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  if (end == text || number < 0) return false;
  double scale = 1;
  switch (*end) {
    case 0:
      break;
    case 'k':
    case 'K':
      scale = 1e3;
      ++end;
      break;
    case 'm':
    case 'M':
      scale = 1e6;
      ++end;
      break;
    case 'g':
    case 'G':
      scale = 1e9;
      ++end;
      break;
    case 't':
    case 'T':
      scale = 1e12;
      ++end;
      break;
    default:
      return false;
  }
  // A closing B is accepted only behind a multiplier: "500GB" passes, while "500B" has already
  // left through the default case.
  if (*end == 'B' || *end == 'b') ++end;
  if (*end != 0) return false;
  value = static_cast<std::uint64_t>(number * scale);
  return true;
}

bool ParseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  // The first test refuses text without a number, the second refuses anything left behind it, such
  // as "8x".
  return end != text && *end == 0;
}

bool ParseInt(const char* text, long long& value) {
  char* end = nullptr;
  // Base 0 reads the prefix as C does: "0x10" is 16 and "010" is 8. Every option parsed through
  // here takes hexadecimal that way.
  value = std::strtoll(text, &end, 0);
  return end != text && *end == 0;
}

// Compares the text of the host without looking any name up. The answer only decides whether Serve
// prints its warning; serving goes on either way.
bool IsLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// "30,95,140": marker positions in seconds, at most as many as a marker table holds beside
// the one at the start.
bool ParseMarkerSeconds(const std::string& text, std::vector<std::uint32_t>& seconds) {
  seconds.clear();
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(',', begin);
    // For the last piece end is npos, and substr cuts the oversized length down to what is left.
    const std::string piece = text.substr(begin, end - begin);
    char* rest = nullptr;
    const long long value = std::strtoll(piece.c_str(), &rest, 10);
    // An empty piece is refused, so "30,,95" and a trailing comma fail. The + 1 keeps a slot free
    // for the marker at the start: the list may grow to kMaxMarkers - 1 entries.
    if (piece.empty() || *rest != 0 || value < 0 || value > 0xFFFFFFFFll ||
        seconds.size() + 1 >= sim::kMaxMarkers) {
      return false;
    }
    seconds.push_back(static_cast<std::uint32_t>(value));
    if (end == std::string::npos) return true;
    begin = end + 1;
  }
}

int RunImport(int argc, char** argv) {
  sim::RecorderConfig config;
  sim::ImportOptions options;
  // Starts at 2 because argv[1] is the word import. An option that needs a value but stands last
  // matches no branch and ends in the usage text.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--store" && has_value) {
      config.m_storeDir = argv[++i];
    } else if (a == "--title" && has_value) {
      options.m_titleUtf8 = argv[++i];
    } else if (a == "--date" && has_value) {
      if (!sim::ParseRecorderTime(argv[++i], options.m_recordedAt)) return Fail("bad --date");
    } else if (a == "--locked") {
      options.m_locked = true;
    } else if (a == "--copy-protected") {
      options.m_copyProtected = true;
    } else if (a == "--markers" && has_value) {
      if (!ParseMarkerSeconds(argv[++i], options.m_markerSeconds)) return Fail("bad --markers");
    } else if (a == "--generation" && has_value) {
      config.m_generation = std::atoi(argv[++i]);
    } else if (a == "--disk-size" && has_value) {
      if (!ParseSize(argv[++i], config.m_diskSize)) return Fail("bad --disk-size");
    } else if (!a.empty() && a[0] != '-' && options.m_path.empty()) {
      options.m_path = a;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (config.m_storeDir.empty() || options.m_path.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The recorder is built from the same kind of config as for serving, but Start is not called on
  // this path.
  sim::VirtualRecorder recorder(config);
  std::string error;
  if (!recorder.Import(options, &error)) return Fail(error);
  return 0;
}

int RunWrap(int argc, char** argv) {
  std::string in, out;
  // The current time is the default; a --date overwrites it.
  std::uint32_t created = sim::RecorderTimeNow();
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--date" && i + 1 < argc) {
      if (!sim::ParseRecorderTime(argv[++i], created)) return Fail("bad --date");
    } else if (in.empty()) {
      in = a;
    } else if (out.empty()) {
      out = a;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (in.empty() || out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  if (!sim::WrapTransportStream(in, out, created, error)) return Fail(error);
  return 0;
}

bool ParseStatusAt(const std::string& v, sim::RecorderFaults& f) {
  long long k = 0, n = 0;
  // Splits at the first colon: "5:-1" sets block 5 and status -1. The status may be negative, the
  // block may not, and both fields stay as they were when either part is bad.
  const auto colon = v.find(':');
  if (colon == std::string::npos || !ParseInt(v.substr(0, colon).c_str(), k) ||
      !ParseInt(v.substr(colon + 1).c_str(), n) || k < 0) {
    return false;
  }
  f.m_statusAtBlock = static_cast<int>(k);
  f.m_statusValue = static_cast<std::int32_t>(n);
  return true;
}

bool ParseStall(const std::string& v, sim::RecorderFaults& f) {
  const auto at = v.find('@');
  long long n = 0, after = 0;
  // Without an @ the position is npos and substr takes the whole text, so "500" means 500 ms after
  // 0 commands, and "500@3" means 500 ms after 3. A stall of 0 ms is refused.
  if (!ParseInt(v.substr(0, at).c_str(), n) || n <= 0) return false;
  if (at != std::string::npos && (!ParseInt(v.substr(at + 1).c_str(), after) || after < 0)) {
    return false;
  }
  f.m_stallMs = static_cast<int>(n);
  f.m_stallAfterCommands = static_cast<int>(after);
  return true;
}

bool ParseStatusMessage(const std::string& v, sim::RecorderFaults& f) {
  if (v == "zero") {
    f.m_statusMessage = sim::StatusMessage::kZeroLength;
  } else if (v == "two") {
    f.m_statusMessage = sim::StatusMessage::kTwoBytes;
  } else {
    return false;
  }
  return true;
}

bool ParseMalformedRecord(const std::string& v, sim::RecorderFaults& f) {
  // The words here are the ones users type, so they must agree with the usage text.
  static constexpr std::pair<const char*, sim::MalformedRecord> kKinds[] = {
      {"unterminated", sim::MalformedRecord::kUnterminatedTitle},
      {"invalid", sim::MalformedRecord::kInvalidTitle},
      {"negative", sim::MalformedRecord::kNegativePackets},
      {"short", sim::MalformedRecord::kShortRecord},
  };
  const auto at = v.find('@');
  const std::string kind = v.substr(0, at);
  // The kind is compared without its index: "short@2" looks up "short" and then stores 2.
  const auto known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                  [&](const auto& k) { return kind == k.first; });
  if (known == std::end(kKinds)) return false;
  f.m_malformedRecord = known->second;
  long long n = 0;
  // Without an index m_malformedIndex keeps the value it came with.
  if (at != std::string::npos) {
    if (!ParseInt(v.substr(at + 1).c_str(), n) || n < 0) return false;
    f.m_malformedIndex = static_cast<int>(n);
  }
  return true;
}

bool ParseListen(const char* value, sim::RecorderConfig& config) {
  const std::string listen = value;
  // The last colon separates the port, so an IPv6 host keeps its own: "::1:3240" gives the host
  // "::1" and port 3240. Brackets around a host are not removed.
  const auto colon = listen.rfind(':');
  long long port = 0;
  if (colon == std::string::npos || !ParseInt(listen.substr(colon + 1).c_str(), port) || port < 0 ||
      port > 65535) {
    return false;
  }
  config.m_listenHost = listen.substr(0, colon);
  config.m_listenPort = static_cast<std::uint16_t>(port);
  return true;
}

bool ParseFirmware(const char* value, sim::RecorderConfig& config) {
  int major = 0, minor = 0, third = 0;
  // sscanf returns how many numbers it read, and two are enough: "3.11" leaves the third at 0.
  // Each part has to fit in a byte, 0 to 255.
  if (std::sscanf(value, "%d.%d.%d", &major, &minor, &third) < 2 || major < 0 || major > 255 ||
      minor < 0 || minor > 255 || third < 0 || third > 255) {
    return false;
  }
  config.m_firmwareMajor = major;
  config.m_firmwareMinor = minor;
  config.m_firmwareThird = third;
  return true;
}

// A number option: false unless it parses and `valid` accepts it.
template <typename Valid>
bool ParseNumberInto(const char* value, double& out, Valid&& valid, double scale = 1) {
  double number = 0;
  // The check sees the number as typed, before scaling, and out changes only when it passes.
  if (!ParseNumber(value, number) || !valid(number)) return false;
  out = number * scale;
  return true;
}

// One option of the recorder's serving command line: its name, whether a value follows, the
// message when the value is bad, and where it goes.
struct ServeOption {
  const char* m_name;
  bool m_takesValue;
  // May be null only where m_apply cannot return false, because ParseServeOptions turns it into a
  // std::string on failure and a null pointer is not allowed there.
  const char* m_failure;
  // A plain function pointer, so the entries below must be lambdas without captures; what they
  // need comes in as arguments. For an option without a value the pointer may be null or point at
  // the next argument, and must not be used.
  bool (*m_apply)(const char* value, sim::RecorderConfig& config, sim::RecorderFaults& faults);
};

using Config = sim::RecorderConfig;
using Faults = sim::RecorderFaults;

// ParseServeOptions searches this table by exact name, so a new option needs only an entry here
// and a line in the usage text. Options that change the recorder write to Config, the fault
// options to Faults.
constexpr ServeOption kServeOptions[] = {
    {"--store", true, nullptr,
     [](const char* v, Config& c, Faults&) {
       c.m_storeDir = v;
       return true;
     }},
    {"--listen", true, "--listen takes HOST:PORT",
     [](const char* v, Config& c, Faults&) { return ParseListen(v, c); }},
    {"--generation", true, "--generation takes 1, 2, 3 or 11",
     [](const char* v, Config& c, Faults&) {
       // atoi gives 0 for text that is not a number, and 0 is not in the accepted set. The field
       // is written before the test, which does no harm because a failure ends the program.
       c.m_generation = std::atoi(v);
       return c.m_generation == 1 || c.m_generation == 2 || c.m_generation == 3 ||
              c.m_generation == 11;
     }},
    {"--firmware", true, "--firmware takes MAJOR.MINOR",
     [](const char* v, Config& c, Faults&) { return ParseFirmware(v, c); }},
    {"--full-speed", false, nullptr,
     [](const char*, Config& c, Faults&) {
       c.m_fullSpeed = true;
       return true;
     }},
    {"--disk-size", true, "bad --disk-size",
     [](const char* v, Config& c, Faults&) { return ParseSize(v, c.m_diskSize); }},
    {"--rate", true, "bad --rate",
     [](const char* v, Config& c, Faults&) {
       // Zero is a legal rate here, while the time scale and the copy rate below must be above
       // zero.
       return ParseNumberInto(v, c.m_rateMbPerS, [](double n) { return n >= 0; });
     }},
    {"--time-scale", true, "bad --time-scale",
     [](const char* v, Config& c, Faults&) {
       return ParseNumberInto(v, c.m_timeScale, [](double n) { return n > 0; });
     }},
    {"--copy-rate", true, "bad --copy-rate",
     [](const char* v, Config& c, Faults&) {
       // Typed in MB/s but stored in bytes per second: 8 becomes 8,000,000. The --rate value above
       // stays in MB/s.
       return ParseNumberInto(
           v, c.m_copyRate, [](double n) { return n > 0; }, 1e6);
     }},
    {"--input", true, nullptr,
     [](const char* v, Config& c, Faults&) {
       c.m_inputClip = v;
       return true;
     }},
    {"--vendor", true, "bad --vendor",
     [](const char* v, Config& c, Faults&) {
       long long vendor = 0;
       // A USB vendor ID has 16 bits; the range test comes first so that the cast below loses
       // nothing. It may be typed in hexadecimal: 0x1234 is 4660.
       if (!ParseInt(v, vendor) || vendor < 0 || vendor > 0xFFFF) return false;
       c.m_vendorId = static_cast<std::uint16_t>(vendor);
       return true;
     }},
    {"--abort-drain", true, "bad --abort-drain",
     [](const char* v, Config& c, Faults&) {
       long long blocks = 0;
       // The upper bound also keeps the value well inside the 32-bit field.
       if (!ParseInt(v, blocks) || blocks < 0 || blocks > 1'000'000) return false;
       c.m_abortDrainBlocks = static_cast<std::uint32_t>(blocks);
       return true;
     }},
    {"--trace", false, nullptr,
     [](const char*, Config& c, Faults&) {
       c.m_trace = true;
       return true;
     }},
    {"--fault-negative-count", false, nullptr,
     [](const char*, Config&, Faults& f) {
       f.m_negativeReplyCount = true;
       return true;
     }},
    {"--fault-refuse-import", false, nullptr,
     [](const char*, Config&, Faults& f) {
       f.m_refuseImport = true;
       return true;
     }},
    {"--fault-drop-after", true, "bad --fault-drop-after",
     [](const char* v, Config&, Faults& f) {
       long long n = 0;
       if (!ParseInt(v, n) || n < 0) return false;
       f.m_dropAfterBytes = n;
       return true;
     }},
    {"--fault-status-at", true, "bad --fault-status-at",
     [](const char* v, Config&, Faults& f) { return ParseStatusAt(v, f); }},
    {"--fault-stall", true, "bad --fault-stall",
     [](const char* v, Config&, Faults& f) { return ParseStall(v, f); }},
    {"--fault-status-message", true, "bad --fault-status-message",
     [](const char* v, Config&, Faults& f) { return ParseStatusMessage(v, f); }},
    {"--fault-malformed-record", true, "bad --fault-malformed-record",
     [](const char* v, Config&, Faults& f) { return ParseMalformedRecord(v, f); }},
};

// Reads the serving command line; -1 to serve, else the exit code.
int ParseServeOptions(int argc, char** argv, Config& config, Faults& faults) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Only looked at here; the index moves past it further down, once the option is known to take
    // a value.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const auto option = std::find_if(std::begin(kServeOptions), std::end(kServeOptions),
                                     [&](const ServeOption& o) { return a == o.m_name; });
    // A known option that lacks its value fails this test and goes on to the branches below,
    // ending in the usage text.
    if (option != std::end(kServeOptions) && (value || !option->m_takesValue)) {
      // A bad value ends the program at once, so settings already written from earlier arguments
      // are never served.
      if (!option->m_apply(value, config, faults)) return Fail(option->m_failure);
      if (option->m_takesValue) ++i;
    } else if (a.rfind("--fault-", 0) == 0 && value) {
      return Fail("bad " + a);
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Checked after the loop because --store may stand anywhere on the line.
  if (config.m_storeDir.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Negative so that it cannot be mistaken for an exit code, 0 for --help included.
  return -1;
}

int Serve(const Config& config, const Faults& faults) {
  if (!IsLoopback(config.m_listenHost)) {
    std::fprintf(stderr, "tavi-recorder: serving on %s: reachable from other machines\n",
                 config.m_listenHost.c_str());
  }
  // Block the stop signals in every thread; the main thread waits for them.
  sigset_t stop;
  // This has to come before the recorder is created and started: a new thread inherits the signal
  // mask of the one that creates it. A thread with SIGINT or SIGTERM unblocked could take the
  // signal, and the process would end without reaching Stop.
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Writing to a connection the other side has closed would otherwise kill the process; ignored,
  // the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  sim::VirtualRecorder recorder(config);
  // Set before Start so that the faults are in place for the first client.
  recorder.SetFaults(faults);
  std::string error;
  // A negative result means failure, with the reason in error; otherwise it is the port, which the
  // line below prints in place of the configured one.
  const int port = recorder.Start(&error);
  if (port < 0) return Fail(error);
  std::printf("tavi-recorder: %zu recordings in %s, listening on %s:%d\n",
              recorder.Recordings().size(), config.m_storeDir.c_str(), config.m_listenHost.c_str(),
              port);
  // stdout is fully buffered when it is a pipe or a file, so without the flush a program waiting
  // for this line would not see it while the recorder runs.
  std::fflush(stdout);
  int signal_number = 0;
  // Sleeps until one of the blocked signals arrives and takes it off the queue, so shutdown runs
  // as ordinary code on the main thread and not in a signal handler.
  sigwait(&stop, &signal_number);
  recorder.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The subcommands are recognised only as the first argument; anything else there is read as a
  // serving option.
  if (argc >= 2 && std::strcmp(argv[1], "import") == 0) return RunImport(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "wrap") == 0) return RunWrap(argc, argv);
  sim::RecorderConfig config;
  // Set before parsing so that --listen can replace it.
  config.m_listenPort = 3240;
  sim::RecorderFaults faults;
  const int exit_code = ParseServeOptions(argc, argv, config, faults);
  if (exit_code >= 0) return exit_code;
  return Serve(config, faults);
}
