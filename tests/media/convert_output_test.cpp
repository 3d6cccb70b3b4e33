#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "convert_file.h"
#include "media_test_util.h"

namespace {

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

// Whatever goes in, in whatever pieces, is in the file after each Flush, in order; the header
// written at the start at the end lands over the first bytes.
TEST(ConvertOutput, FlushPutsEveryByteInTheFile) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  const Bytes data = Pattern(3'000'000);
  for (const std::size_t buffer : {std::size_t{0}, std::size_t{1000}, std::size_t{262144}}) {
    SCOPED_TRACE(buffer);
    ConvertOutput out;
    ASSERT_TRUE(out.Create(path.c_str(), buffer));
    std::size_t pos = 0;
    std::size_t piece = 1;
    while (pos < data.size()) {
      const std::size_t n = std::min(piece, data.size() - pos);
      ASSERT_TRUE(out.Write(data.data() + pos, n));
      pos += n;
      piece = piece * 3 % 7919 + 1;
      if (pos > data.size() / 2 && pos - n <= data.size() / 2) {
        ASSERT_TRUE(out.Flush());
        EXPECT_TRUE(ReadFileBytes(path) == Bytes(data.begin(), data.begin() + pos));
      }
    }
    const std::uint8_t header[4] = {1, 2, 3, 4};
    ASSERT_TRUE(out.WriteAtStart(header, sizeof header));
    ASSERT_TRUE(out.Close());
    Bytes expected = data;
    std::memcpy(expected.data(), header, sizeof header);
    EXPECT_TRUE(ReadFileBytes(path) == expected);
  }
}

// A write that fails in the writer (the reader of a pipe went away) fails the output.
TEST(ConvertOutput, AFailedWriteIsReported) {
  std::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  const std::string path = dir.File("pipe");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ConvertOutput out;
  ASSERT_TRUE(out.Create(path.c_str(), 4096));
  ::close(reader);
  const Bytes data = Pattern(10000);
  bool ok = true;
  for (int i = 0; i < 10 && ok; ++i) ok = out.Write(data.data(), data.size()) && out.Flush();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(out.Failed());
  EXPECT_FALSE(out.Close());
}

}  // namespace
