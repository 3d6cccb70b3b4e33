#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "convert_file.h"
#include "convert_state.h"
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
      // Every other piece is built in place in the output's buffer.
      std::uint8_t* space = buffer > 0 && n <= buffer && piece % 2 == 0 ? out.Space(n) : nullptr;
      if (space != nullptr) {
        std::memcpy(space, data.data() + pos, n);
        out.Commit(n);
      } else {
        ASSERT_TRUE(out.Write(data.data() + pos, n));
      }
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

// Reading ahead gives back the file exactly, block by block, from the position less the bytes
// stepped back over, with the progress counted once; the buffers of every read start on a page.
TEST(ConvertInput, ReadAheadGivesTheFileInBlocks) {
  TempDir dir;
  const std::string path = dir.File("in.bin");
  constexpr std::size_t kBlock = 4096 + 188;
  SetConvertInputComplete(1);
  struct Case {
    std::size_t m_size;
    std::size_t m_skip;  // read with Read before the read-ahead starts
    std::size_t m_back;
  };
  for (const Case c :
       {Case{0, 0, 0}, Case{1, 0, 0}, Case{kBlock - 1, 0, 0}, Case{kBlock, 0, 0},
        Case{kBlock + 1, 0, 0}, Case{3 * kBlock + 5, 300, 100}, Case{10 * kBlock, 188, 188}}) {
    SCOPED_TRACE(c.m_size);
    const Bytes data = Pattern(c.m_size);
    WriteFileBytes(path, data);
    ConvertInput in;
    ASSERT_TRUE(in.Open(path.c_str()));
    std::uint8_t head[512];
    const std::size_t skipped = std::min(c.m_skip, c.m_size);
    ASSERT_EQ(in.ReadFull(head, c.m_skip), static_cast<std::int64_t>(skipped));
    ASSERT_TRUE(in.StartReadAhead(kBlock, c.m_back));
    Bytes got;
    for (;;) {
      std::uint8_t* block = nullptr;
      const std::int64_t n = in.NextBlock(&block);
      ASSERT_GE(n, 0);
      if (n == 0) break;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kIoBufferAlignment, 0u);
      if (static_cast<std::size_t>(n) < kBlock) {
        EXPECT_EQ(got.size() + static_cast<std::size_t>(n), c.m_size - skipped + c.m_back)
            << "only the last block is short";
      }
      got.insert(got.end(), block, block + n);
    }
    EXPECT_TRUE(got == Bytes(data.begin() + static_cast<long>(skipped - c.m_back), data.end()));
    EXPECT_EQ(in.BytesRead(), static_cast<std::int64_t>(c.m_size));
    EXPECT_EQ(in.NextBlock(nullptr), 0) << "the end stays the end";
  }
  // A conversion that stops early closes its input while the thread still reads ahead.
  WriteFileBytes(path, Pattern(50 * kBlock));
  ConvertInput in;
  ASSERT_TRUE(in.Open(path.c_str()));
  ASSERT_TRUE(in.StartReadAhead(kBlock));
  std::uint8_t* block = nullptr;
  ASSERT_EQ(in.NextBlock(&block), static_cast<std::int64_t>(kBlock));
  in.Close();
  // A growing input is not read ahead: its reads must wait for the receive.
  SetConvertInputComplete(0);
  ConvertInput growing;
  ASSERT_TRUE(growing.Open(path.c_str()));
  EXPECT_FALSE(growing.StartReadAhead(kBlock));
  SetConvertInputComplete(1);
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
