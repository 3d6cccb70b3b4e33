// The link against a scripted port: the packet arithmetic, the exact sequences on the pipes and
// the decisions taken from headers and status words.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "block_writer.h"
#include "byte_order.h"
#include "fake_usb_port.h"
#include "large_file.h"
#include "m2t_header.h"
#include "recorder_link.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// The pattern runs seed, seed + 7, seed + 14 and so on modulo 256, so Bytes(3) is 1, 8, 15.
// Neighbours differ, which makes a shifted or dropped byte visible, but the sequence repeats after
// 256 bytes. The same arguments give the same bytes again, so tests call it a second time for the
// expected data instead of keeping a copy.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

// A 256-byte recording header: byte count, units, packets and words 4..6 (bit rate, field 20,
// field 24).
std::vector<std::uint8_t> Header(std::uint32_t le_count, std::uint32_t units, std::uint32_t packets,
                                 std::uint32_t w4 = 8, std::uint32_t w5 = 1, std::uint32_t w6 = 1) {
  // The defaults for words 4 to 6 are values the header check accepts; a test makes a header
  // invalid by changing one of them. Units count 512 bytes and packets count 188 bytes, and the
  // three sizes are set independently, so a test can let them disagree or leave one at 0.
  M2tHeader header;
  header.m_streamBytes = le_count;
  header.m_units512 = units;
  header.m_packets = packets;
  header.m_bitRateMbps = w4;
  header.m_field20 = w5;
  header.m_field24 = w6;
  std::vector<std::uint8_t> h(kM2tHeaderSize);
  header.Serialize(h.data());
  return h;
}

// Writes `a` followed by `b` (a recording's header and its stream).
void WriteFile(const std::string& path, std::vector<std::uint8_t> a,
               const std::vector<std::uint8_t>& b = {}) {
  // `a` is taken by value so that the stream can be appended to it without changing the caller's
  // vector.
  a.insert(a.end(), b.begin(), b.end());
  WriteFileBytes(path, a);
}

// A connected link over the fake port, with firmware major.minor and the given speed.
struct Rig {
  // Queues the two replies Open asks for, in the order it reads them: the model word, then the
  // firmware word. The firmware word holds the major number in its lowest byte, the minor in the
  // next and a third number, here 7, above them; 3.11 is therefore sent as 0x00070B03.
  explicit Rig(bool high_speed = true, int major = 3, int minor = 11,
               std::uint32_t model = 0x0B000000u) {
    m_port.m_highSpeed = high_speed;
    m_port.QueueReply32(model);
    m_port.QueueReply32(static_cast<std::uint32_t>(major | minor << 8 | 7 << 16));
    // Open returns true on failure, so false is the success here, as with Connect, Disconnect and
    // IssueCommand.
    EXPECT_FALSE(m_link.Open());
    // The traffic of connecting is dropped, so that index 0 of the log, the writes and the
    // commands is the first thing the test itself caused.
    m_port.ClearLog();
    m_port.ClearWrites();
  }
  // Declared before the link because the link is built on a reference to it and must be destroyed
  // while the port still exists.
  FakeUsbPort m_port;
  CRecorderLink m_link{m_port};
};

// Compares whole log lines, so "sleep 10" does not also count "sleep 100".
int Count(const std::vector<std::string>& log, const std::string& line) {
  return static_cast<int>(std::count(log.begin(), log.end(), line));
}

// --- Transport ---------------------------------------------------------------------------

TEST(Transport, ShortReadAtHighSpeedReadsOneWholePacket) {
  // A read shorter than a packet is rounded up to the packet size of the connection: 512 bytes at
  // high speed, 64 otherwise. The buffer has room for 64 bytes only, so at high speed the packet
  // has to land elsewhere first and just the wanted part be copied out.
  for (bool high_speed : {true, false}) {
    Rig rig(high_speed);
    rig.m_port.QueueIn(2, Bytes(512));
    std::uint8_t buffer[64] = {};
    EXPECT_EQ(rig.m_link.ReadData(buffer, 64), 64);
    const auto expected = high_speed ? "read 2 512" : "read 2 64";
    EXPECT_EQ(rig.m_port.Log(), std::vector<std::string>{expected});
    EXPECT_EQ(buffer[63], Bytes(512)[63]);
  }
}

// 700 bytes are one packet of 512 and a rest of 188. The rest is again asked for as a whole
// packet, which is why the log shows 512 twice although the caller gets exactly 700.
TEST(Transport, ReadOfAWholeAndAPartialPacket) {
  Rig rig(true);
  rig.m_port.QueueIn(2, Bytes(700));
  std::vector<std::uint8_t> buffer(700);
  EXPECT_EQ(rig.m_link.ReadData(buffer.data(), 700), 700);
  EXPECT_EQ(rig.m_port.Log(), (std::vector<std::string>{"read 2 512", "read 2 512"}));
  EXPECT_EQ(buffer, Bytes(700));
}

// At full speed 100 bytes are one packet of 64 and a tail of 36, which is filled up with 28 zeros.
// The return value counts the caller's 100 bytes, not the 128 on the pipe.
TEST(Transport, ShortTailGoesOutInOneZeroPaddedPacket) {
  Rig rig(false);
  const auto data = Bytes(100);
  EXPECT_EQ(rig.m_link.WriteData(data.data(), 100), 100);
  const auto writes = rig.m_port.Writes(3);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], std::vector<std::uint8_t>(data.begin(), data.begin() + 64));
  ASSERT_EQ(writes[1].size(), 64u);
  EXPECT_TRUE(std::equal(data.begin() + 64, data.end(), writes[1].begin()));
  EXPECT_TRUE(std::all_of(writes[1].begin() + 36, writes[1].end(), [](auto b) { return b == 0; }));
}

// 1024 is a multiple of both packet sizes, so there is no tail to pad and the data must go out in
// a single write, not packet by packet.
TEST(Transport, WholePacketsAreOneWrite) {
  for (bool high_speed : {true, false}) {
    Rig rig(high_speed);
    const auto data = Bytes(1024);
    EXPECT_EQ(rig.m_link.WriteData(data.data(), 1024), 1024);
    EXPECT_EQ(rig.m_port.Writes(3).size(), 1u);
  }
}

TEST(Transport, StatusReadsOfZeroAndTwoBytes) {
  Rig rig;
  rig.m_port.QueueIn(0, {});
  // Both unusable status replies give -1, but only the empty one records an error. After a reply
  // of two bytes LastError stays 0, so a caller cannot count on an error text whenever ReadStatus
  // returns -1.
  EXPECT_EQ(rig.m_link.ReadStatus(), -1);
  EXPECT_EQ(rig.m_link.LastError(), kLinkZeroStatus);
  EXPECT_EQ(rig.m_link.ErrorText(), "Zero length status returned.\r\n");

  // A second rig, because the error recorded by the first would hide that the short reply records
  // none.
  Rig rig2;
  rig2.m_port.QueueIn(0, {7, 0});
  EXPECT_EQ(rig2.m_link.ReadStatus(), -1);
  EXPECT_EQ(rig2.m_link.LastError(), 0);
  EXPECT_EQ(rig2.m_link.ErrorText(), "");

  // The short reply leaves nothing behind: the next status is read whole, and a negative status
  // from the recorder is passed through as the result.
  rig2.m_port.QueueStatus(-9);
  EXPECT_EQ(rig2.m_link.ReadStatus(), -9);
}

TEST(Transport, ConnectTwiceAndDisconnectTwice) {
  Rig rig;
  // Connecting again is refused with an error and leaves the existing connection alone: its four
  // pipes remain open and the link still counts as connected. Disconnecting a second time is
  // likewise an error, not a silent success.
  EXPECT_TRUE(rig.m_link.Connect(2));
  EXPECT_EQ(rig.m_link.LastError(), kLinkAlreadyConnected);
  EXPECT_EQ(rig.m_link.ErrorText(), "既にタビボと接続しています.\r\n");
  EXPECT_EQ(rig.m_port.m_openPipes, 4);
  EXPECT_TRUE(rig.m_link.IsConnected());
  EXPECT_FALSE(rig.m_link.Disconnect());
  EXPECT_EQ(rig.m_port.m_openPipes, 0);
  EXPECT_EQ(rig.m_port.m_openDevices, 0);
  EXPECT_TRUE(rig.m_link.Disconnect());
  EXPECT_EQ(rig.m_link.LastError(), kLinkNotConnected);
  EXPECT_EQ(rig.m_link.ErrorText(), "タビボと接続していません.\r\n");
}

// Failing to open the device and failing to open one of its pipes are different errors. In the
// second case the device and the pipes opened so far have to be given back, so both counters must
// return to 0; the text carries the pipe number and the port's own error code.
TEST(Transport, FailedConnectReportsAndReleases) {
  FakeUsbPort port;
  port.m_failOpen = true;
  CRecorderLink link(port);
  EXPECT_TRUE(link.Open());
  EXPECT_EQ(link.LastError(), kLinkNoRecorder);
  EXPECT_EQ(link.ErrorText(), "タビボとの接続に失敗しました.\r\n");

  FakeUsbPort port2;
  port2.m_failPipe = 2;
  port2.m_errorCode = 2;
  CRecorderLink link2(port2);
  EXPECT_TRUE(link2.Open());
  EXPECT_EQ(link2.LastError(), kLinkOpenPipe);
  EXPECT_EQ(link2.ErrorText(), "Fail to open pipe #2. Code = 2: error 2");
  EXPECT_EQ(port2.m_openPipes, 0);
  EXPECT_EQ(port2.m_openDevices, 0);
  EXPECT_FALSE(link2.IsConnected());
}

TEST(Transport, PipeErrorTexts) {
  Rig rig;
  rig.m_port.FailReads(2);
  std::uint8_t b[8];
  EXPECT_EQ(rig.m_link.ReadData(b, 8), -1);
  EXPECT_EQ(rig.m_link.ErrorText(), "Read pipe#2 error. Code == 5: error 5");
  rig.m_port.FailWrites(3);
  EXPECT_EQ(rig.m_link.WriteData(b, 8), -1);
  EXPECT_EQ(rig.m_link.ErrorText(), "Write pipe#3 error. Code == 5: error 5");
  // -42 is not a code with a text of its own, so the general text is used, with the system error
  // number given as the second argument.
  rig.m_link.SetError(-42, 5, 0);
  EXPECT_EQ(rig.m_link.ErrorText(), "Internal error. Code == 5: error 5");
}

TEST(Transport, DrainReadsPacketsUntilTheRecorderReportsAnEmptyPipe) {
  // An input status of 0 means that data is still waiting. Two zeros are queued, so the drain
  // reads two packets of 64 bytes, pausing 10 ms after each, and the third query, for which no
  // zero is queued, ends the loop.
  Rig rig(false);
  rig.m_port.QueueInputStatus(0);
  rig.m_port.QueueInputStatus(0);
  rig.m_port.QueueIn(2, Bytes(128));
  rig.m_link.DrainInput();
  EXPECT_EQ(rig.m_port.Log(),
            (std::vector<std::string>{"vendor B4 0", "read 2 64", "sleep 10", "vendor B4 0",
                                      "read 2 64", "sleep 10", "vendor B4 0"}));
}

// --- Protocol ------------------------------------------------------------------------------

TEST(Protocol, CommandBlockLayout) {
  // The arguments have different widths so that their places show: byte 0 is the code, byte 1 the
  // first parameter, bytes 2 and 3 the 16-bit one and bytes 4 to 7 the 32-bit one, both
  // little-endian. The name starts at byte 8; "title" ends at byte 12, and everything from 13 on
  // has to be zero.
  const auto block = CommandBlock::Make(0x81, 0x12, 0x3456, 0x789ABCDE, "title");
  EXPECT_EQ(block.m_bytes[0], 0x81);
  EXPECT_EQ(block.m_bytes[1], 0x12);
  EXPECT_EQ(block.m_bytes[2], 0x56);
  EXPECT_EQ(block.m_bytes[3], 0x34);
  EXPECT_EQ(LoadLe32(&block.m_bytes[4]), 0x789ABCDEu);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block.m_bytes[8])), "title");
  EXPECT_TRUE(
      std::all_of(block.m_bytes.begin() + 13, block.m_bytes.end(), [](auto b) { return b == 0; }));
}

TEST(Protocol, NameFieldOfExactly32BytesHasNoTerminator) {
  // The name field covers bytes 8 to 39. A name of 32 bytes fills it without a closing zero, so a
  // reader of the block must limit itself to 32 bytes and not search for the end.
  const std::string name32(32, 'N');
  const auto block = CommandBlock::Make(0x20, 0, 0, 0, name32);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block.m_bytes[8]), 32), name32);
  EXPECT_EQ(block.m_bytes[40], 0);  // the reserved bytes start right after
  // Characters beyond the field are dropped and do not spill into the reserved bytes: 35 bytes
  // give the same block as the first 32.
  const auto longer = CommandBlock::Make(0x20, 0, 0, 0, name32 + "XYZ");
  EXPECT_EQ(longer.m_bytes, block.m_bytes);
}

TEST(Protocol, IssueCommandResetsTheCommandPipeAndSleeps) {
  Rig rig;
  // Each part of the order counts: the recorder is told to reset its side of pipe 1, the port
  // resets the local side, then the 64-byte block is written, followed by a pause of 2 ms. A
  // command whose write fails returns true with the pipe error recorded.
  EXPECT_FALSE(rig.m_link.IssueCommand(0x16));
  EXPECT_EQ(rig.m_port.Log(),
            (std::vector<std::string>{"vendor B3 1", "reset 1", "write 1 64", "sleep 2"}));
  rig.m_port.FailWrites(1);
  EXPECT_TRUE(rig.m_link.IssueCommand(0x16));
  EXPECT_EQ(rig.m_link.LastError(), kLinkWritePipe);
  EXPECT_EQ(rig.m_link.ErrorText(), "Write pipe#1 error. Code == 5: error 5");
}

TEST(Protocol, IsVersionAtLeast) {
  // The major number decides before the minor: 4.0 passes although 0 is below 11, and 2.99 fails
  // although 99 is above it.
  struct Case {
    int m_major, m_minor;
    bool m_expected;
  } cases[] = {{3, 11, true}, {3, 12, true}, {4, 0, true}, {3, 10, false}, {2, 99, false}};
  for (const auto& c : cases) {
    Rig rig(true, c.m_major, c.m_minor);
    EXPECT_EQ(rig.m_link.IsVersionAtLeast(3, 11), c.m_expected) << c.m_major << "." << c.m_minor;
  }
  // A link that has never been connected has read no version and still answers yes, so callers get
  // the behaviour for newer firmware until Open has run.
  FakeUsbPort port;
  CRecorderLink never_connected(port);
  EXPECT_TRUE(never_connected.IsVersionAtLeast(3, 11));
}

TEST(Protocol, GenerationFromModelInformation) {
  // The generation is the low half of the top byte: 0x0B gives 11, while 0xF1 gives 1 because its
  // upper four bits are ignored. The lower 24 bits do not matter.
  EXPECT_EQ(RecorderGeneration(0x0B123456u), 11);
  EXPECT_EQ(RecorderGeneration(0x03000000u), 3);
  EXPECT_EQ(RecorderGeneration(0xF1000000u), 1);
  Rig rig(true, 3, 11, 0x02000001u);
  EXPECT_EQ(rig.m_link.Generation(), 2);
  EXPECT_EQ(rig.m_link.ModelInformation(), 0x02000001u);
  EXPECT_EQ(rig.m_link.FirmwareThird(), 7);
}

TEST(Protocol, StatusTexts) {
  struct Case {
    std::int32_t m_status;
    const char* m_text;
  } cases[] = {
      {-18, "ファイルが最大数を超えています.\r\n"},
      {-13, "著作権保護の為、転送できません.\r\n"},
      {-11, "ファイル名が不正です.\r\n"},
      {-10, "そのファイルは既に存在します.\r\n"},
      {-9, "ファイルが保護されています.\r\n"},
      {-8, "ファイルが見つかりません.\r\n"},
      {-5, "ディスクが一杯です.\r\n"},
      {-7, "Status error. Code == -7\r\n"},
      {0, "Status error. Code == 0\r\n"},
  };
  // A status can be recorded directly or through SetError with kLinkStatus, and both ways must
  // give the same text. The cast to unsigned and back has to preserve negative values such as -18.
  // Statuses without a text of their own, here -7 and 0, get the general one with the number in
  // it.
  Rig rig;
  for (const auto& c : cases) {
    rig.m_link.SetStatusError(c.m_status);
    EXPECT_EQ(rig.m_link.ErrorText(), c.m_text);
    EXPECT_EQ(rig.m_link.DeviceStatus(), c.m_status);
    rig.m_link.SetError(kLinkStatus, static_cast<std::uint32_t>(c.m_status), 0);
    EXPECT_EQ(rig.m_link.ErrorText(), c.m_text);
    EXPECT_EQ(rig.m_link.LastError(), kLinkStatus);
  }
}

TEST(Protocol, WaitWhileBusy) {
  Rig rig;
  // Only status 1 means busy. Other values end the wait and are returned, including positive ones
  // such as 5, so a caller has to look at the result and not merely assume success. The 10 ms
  // pause follows a busy answer; an immediate 0 costs no pause.
  rig.m_port.QueueStatus(0);
  EXPECT_EQ(rig.m_link.WaitWhileBusy(), 0);
  EXPECT_EQ(Count(rig.m_port.Log(), "sleep 10"), 0);
  rig.m_port.ClearLog();
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(5);
  EXPECT_EQ(rig.m_link.WaitWhileBusy(), 5);
  EXPECT_EQ(Count(rig.m_port.Log(), "sleep 10"), 2);
}

// --- Catalogue and records -----------------------------------------------------------------

std::vector<std::uint8_t> Record(const std::string& title, std::int32_t packets,
                                 std::uint32_t flags = 0) {
  // Builds the 64-byte form in which the recorder sends one catalogue entry. The title is cut at
  // the field's 32 bytes, so a title of that length leaves no room for a closing zero. The two
  // values 0xAAAA and 0xBBBB differ so that swapped fields would show.
  CatalogueRecord record;
  std::memcpy(record.m_title.data(), title.data(), std::min<std::size_t>(title.size(), 32));
  record.m_duration = 90;
  record.m_packets = packets;
  record.m_bitRate = 8;
  record.m_valueA = 0xAAAA;
  record.m_peakRate = 10;
  record.m_recordedAt = 68256000;
  record.m_valueB = 0xBBBB;
  record.m_flags = flags;
  std::vector<std::uint8_t> bytes(64);
  record.ToBytes(bytes.data());
  return bytes;
}

TEST(Catalogue, EntryFromRecord) {
  CatalogueEntry entry;
  entry.SetFrom(CatalogueRecord::FromBytes(Record("rec", 1000000, 3).data()));
  EXPECT_EQ(entry.m_title, "rec");
  // The size is in units of 512 bytes, rounded up: 1,000,000 packets of 188 bytes are 188,000,000
  // bytes, or 367,187.5 units, which gives 367,188.
  EXPECT_EQ(entry.m_size, 367188u);
  // The flags were 3, yet the locked field is 1: it is a yes or no, not a copy of the flags word.
  EXPECT_EQ(entry.m_locked, 1u);
  EXPECT_EQ(entry.m_valueA, 0xAAAAu);
  EXPECT_EQ(entry.m_valueB, 0xBBBBu);
  EXPECT_EQ(entry.m_peakRate, 10u);
  // Title has to stop after 32 characters by itself, as this field contains no zero to end it.
  const auto full = CatalogueRecord::FromBytes(Record(std::string(32, 'T'), 1).data());
  EXPECT_EQ(full.Title(), std::string(32, 'T'));
  entry.Clear();
  EXPECT_EQ(entry.m_title, "");
  EXPECT_EQ(entry.m_size, 0u);
}

TEST(Catalogue, MoreRecordsThanTheTableAreCountedNotStored) {
  Rig rig;
  for (int i = 0; i < 5; ++i)
    rig.m_port.QueueIn(2, Record(std::string("r").append(std::to_string(i)), 10));
  // A record of zeros ends the list. Without it the reader would go on asking for records.
  rig.m_port.QueueIn(2, std::vector<std::uint8_t>(64, 0));
  CatalogueEntry table[3];
  // The result is the number of records the recorder sent, 5, even though the table holds 3.
  // Whoever walks the table afterwards must limit the count to the table's size.
  EXPECT_EQ(rig.m_link.ReadCatalogue(table, 3), 5);
  EXPECT_EQ(table[2].m_title, "r2");
  const auto log = rig.m_port.Log();
  EXPECT_EQ(log[0], "vendor B3 2");
  EXPECT_EQ(log[1], "reset 2");
  // Five records and the closing one make six reads, each for a whole 512-byte packet although a
  // record has 64 bytes. The records that do not fit are read all the same, so that none stays in
  // the pipe for the next command.
  EXPECT_EQ(Count(log, "read 2 512"), 6);
  EXPECT_EQ(rig.m_port.Commands()[0].m_bytes[0], 0x83);
}

TEST(Catalogue, TheDocumentsTableOf200IsNeverOverrun) {
  Rig rig(false);
  for (int i = 0; i < 205; ++i)
    rig.m_port.QueueIn(2, Record(std::string("r").append(std::to_string(i)), 10));
  rig.m_port.QueueIn(2, std::vector<std::uint8_t>(64, 0));
  std::vector<CatalogueEntry> table(201);
  // One entry more than the reader is told about: if the limit of 200 were off by one, record r200
  // would replace the sentinel.
  table[200].m_title = "sentinel";
  EXPECT_EQ(rig.m_link.ReadCatalogue(table.data(), 200), 205);
  EXPECT_EQ(table[199].m_title, "r199");
  EXPECT_EQ(table[200].m_title, "sentinel");
}

TEST(Catalogue, EmptyListAndUnsentCommand) {
  Rig rig;
  rig.m_port.QueueIn(2, std::vector<std::uint8_t>(64, 0));
  // A null table is accepted when its size is 0, which makes this a plain count. An empty list
  // gives 0 and a command that could not be sent gives -1, so the two can be told apart.
  EXPECT_EQ(rig.m_link.ReadCatalogue(nullptr, 0), 0);
  rig.m_port.FailWrites(1);
  EXPECT_EQ(rig.m_link.ReadCatalogue(nullptr, 0), -1);
}

TEST(Records, RecorderTime) {
  struct Case {
    RecorderTime m_seconds;
    RecorderDateTime m_date;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {68256000, {1972, 3, 1, 0, 0, 0}},
      {68255999, {1972, 2, 29, 23, 59, 59}},
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {1766061296, {2025, 12, 18, 12, 34, 56}},
  };
  // Every case is converted both ways. The dates lie on either side of a leap day: one second
  // before 1 March 1972 is still 29 February, and 2000 is a leap year although it is divisible by
  // 100.
  for (const auto& c : cases) {
    const auto d = RecorderTimeToDate(c.m_seconds);
    EXPECT_EQ(std::tie(d.m_year, d.m_month, d.m_day, d.m_hour, d.m_minute, d.m_second),
              std::tie(c.m_date.m_year, c.m_date.m_month, c.m_date.m_day, c.m_date.m_hour,
                       c.m_date.m_minute, c.m_date.m_second))
        << c.m_seconds;
    EXPECT_EQ(DateToRecorderTime(c.m_date), c.m_seconds);
  }
}

TEST(Records, MarkerUnitsAndClearedTable) {
  EXPECT_EQ(SecondsToRecorderUnits(90), 180u);
  EXPECT_EQ(RecorderUnitsToSeconds(180), 90u);
  // The conversion is not a plain doubling: 90 seconds give 180 units, but 1000 give 1998, and
  // 1998 units are 999 seconds again. A long time sent to units and back can therefore come out a
  // second shorter.
  EXPECT_EQ(SecondsToRecorderUnits(1000), 1998u);
  EXPECT_EQ(RecorderUnitsToSeconds(1998), 999u);
  std::uint32_t words[128];
  MarkerBlock::ClearedWords(words);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[3], 0xFFFFFFFFu);
  EXPECT_EQ(words[7], 0u);
  EXPECT_EQ(words[8], 0xFFFFFFFFu);
  const auto block = MarkerBlock::FromWords(words);
  EXPECT_EQ(block.m_bytes[3], 1);  // big-endian on the cable
  // Converting the block back must restore all 128 words, which shows that both directions swap
  // the bytes in the same way.
  std::uint32_t back[128];
  block.ToWords(back);
  EXPECT_TRUE(std::equal(words, words + 128, back));
}

TEST(Replies, HeaderWordsAndACutReply) {
  Rig rig;
  std::vector<std::uint8_t> header(256, 0);
  // The byte count in the first word is little-endian while the second word is big-endian, so the
  // header cannot be converted with one byte order throughout.
  StoreLe32(&header[0], 3000);
  StoreBe32(&header[4], 0x01020304);
  rig.m_port.QueueIn(2, header);
  rig.m_port.QueueIn(2, Bytes(3000));
  rig.m_port.QueueReply32(77);  // what follows the reply must still be in place
  // The 16 bytes behind the allowed 1000 keep the value 0xEE unless the reader writes past its
  // limit.
  std::vector<std::uint8_t> destination(1000 + 16, 0xEE);
  ReplyHeader words;
  EXPECT_EQ(rig.m_link.ReadStoredFile(destination.data(), 1000, "pic", &words), 0);
  EXPECT_EQ(words.ByteCount(), 3000);
  EXPECT_EQ(words.m_words[1], 0x01020304u);
  const auto expected = Bytes(3000);
  EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + 1000, expected.begin()));
  EXPECT_TRUE(
      std::all_of(destination.begin() + 1000, destination.end(), [](auto b) { return b == 0xEE; }));
  // The reply had 3000 bytes and the caller took 1000. The other 2000 must have been read and
  // thrown away, otherwise this call would take picture bytes for the free space instead of the 77
  // queued behind them.
  EXPECT_EQ(rig.m_link.ReadFreeSpace(), 77);
}

TEST(Replies, NegativeCountFailsAndWritesNothing) {
  Rig rig;
  // With all bytes 0xFF the count word reads as -1 when taken as signed. It has to be rejected
  // before it is used as a length, since as an unsigned number it would be about 4 GiB.
  std::vector<std::uint8_t> header(256, 0xFF);
  rig.m_port.QueueIn(2, header);
  std::uint8_t destination[16] = {};
  EXPECT_EQ(rig.m_link.ReadRecordingHead(destination, 16, "x"), 1);
  EXPECT_EQ(rig.m_link.TransferProgress(), -1.0);
  EXPECT_EQ(rig.m_port.Commands()[0].m_bytes[0], 0x82);
  // The command tells the recorder how many bytes the caller has room for.
  EXPECT_EQ(LoadLe32(&rig.m_port.Commands()[0].m_bytes[4]), 16u);
}

TEST(Markers, LongerTableIsCutAt512) {
  Rig rig;
  // The recorder announces 600 bytes, but a marker table has 512. The destination has exactly that
  // much and 8 guard bytes, so the first guard byte shows whether the copy stopped in time.
  rig.m_port.QueueReply32(600);
  rig.m_port.QueueIn(2, Bytes(600));
  std::vector<std::uint8_t> destination(512 + 8, 0xEE);
  EXPECT_EQ(rig.m_link.ReadMarkers("t", destination.data()), 0);
  const auto expected = Bytes(600);
  EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + 512, expected.begin()));
  EXPECT_EQ(destination[512], 0xEE);
  // An empty title or a missing table is refused with -1, which differs from the 1 the copy, join,
  // split and truncate calls give for an empty title.
  EXPECT_EQ(rig.m_link.ReadMarkers("", destination.data()), -1);
  EXPECT_EQ(rig.m_link.WriteMarkers("t", nullptr, 512), -1);
}

// --- Recorder-side operations ----------------------------------------------------------------

TEST(Operations, RenameSendsAt31BytesOfTheNewTitle) {
  Rig rig;
  rig.m_port.QueueStatus(0);
  // The new title does not fit the command block beside the old one, so it follows on pipe 3. It
  // is cut to 31 bytes, one fewer than a name field holds, which leaves byte 31 as a closing zero.
  const std::string title40(40, 'R');
  EXPECT_EQ(rig.m_link.RenameFile("old", title40), 0);
  const auto stage = rig.m_port.Writes(3).at(0);
  ASSERT_EQ(stage.size(), 512u);  // one zero-padded packet at high speed
  EXPECT_EQ(std::string(stage.begin(), stage.begin() + 31), std::string(31, 'R'));
  EXPECT_EQ(stage[31], 0);
  EXPECT_EQ(rig.m_port.Log()[0], "vendor B3 3");
}

TEST(Operations, CopySendsFourZeroBytesThen28BytesOfTheTitle) {
  // The second name sits behind 4 zero bytes in a 32-byte stage, which leaves it 28 bytes: of the
  // 30 characters two are dropped. The result is the first status that is not busy, here 5, so a
  // positive result means a copy under way, not a failure.
  Rig rig(false);
  rig.m_port.QueueStatus(5);  // progress already under way
  EXPECT_EQ(rig.m_link.CopyFile("src", std::string(30, 'C')), 5);
  const auto stage = rig.m_port.Writes(3).at(0);
  ASSERT_EQ(stage.size(), 64u);
  EXPECT_EQ(std::vector<std::uint8_t>(stage.begin(), stage.begin() + 4),
            std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(std::string(stage.begin() + 4, stage.begin() + 32), std::string(28, 'C'));
  EXPECT_TRUE(std::all_of(stage.begin() + 32, stage.end(), [](auto b) { return b == 0; }));
  const auto log = rig.m_port.Log();
  const auto write = std::find(log.begin(), log.end(), "write 3 64");
  ASSERT_NE(write, log.end());
  // The 100 ms pause must come directly after the name has been written, before the link asks for
  // the status.
  EXPECT_EQ(*(write + 1), "sleep 100");
}

TEST(Operations, SecondNameAsStoredKeeps28BytesOnACharacterBoundary) {
  EXPECT_EQ(CRecorderLink::SecondNameAsStored("!!!FILE_MOVE_DEFAULT_TITLE_B!!!"),
            "!!!FILE_MOVE_DEFAULT_TITLE_B");
  EXPECT_EQ(CRecorderLink::SecondNameAsStored("short"), "short");
  // 27 single bytes and a double-byte character that would end at byte 29: the character goes.
  const std::string title = std::string(27, 'a') + "\x83\x41";
  // Byte 0x83 opens a double-byte character. 27 single bytes and this pair are 29, one too many,
  // and cutting at 28 would leave half a character, so the name ends at 27.
  EXPECT_EQ(CRecorderLink::SecondNameAsStored(title), std::string(27, 'a'));
  Rig rig(false);
  rig.m_port.QueueStatus(0);
  // What SecondNameAsStored predicts and what is really sent must agree, because it tells callers
  // under which name the recorder will hold the result. The 27 bytes occupy 4 to 30 of the stage,
  // and byte 31 is zero.
  EXPECT_EQ(rig.m_link.SplitFile("src", 7, title), 0);
  const auto stage = rig.m_port.Writes(3).at(0);
  EXPECT_EQ(std::string(stage.begin() + 4, stage.begin() + 31), std::string(27, 'a'));
  EXPECT_EQ(stage[31], 0);
}

TEST(Operations, MissingTitlesSendNothing) {
  Rig rig;
  // The first title names the recording to work on, so without it the call returns 1 before
  // touching a pipe. An empty second title is a different matter and is allowed.
  EXPECT_EQ(rig.m_link.CopyFile("", "x"), 1);
  EXPECT_EQ(rig.m_link.JoinFiles("", "b"), 1);
  EXPECT_EQ(rig.m_link.SplitFile("", 10, "b"), 1);
  EXPECT_EQ(rig.m_link.TruncateFile("", 10), 1);
  EXPECT_TRUE(rig.m_port.Log().empty());
}

TEST(Operations, EmptySecondTitleIsSentForTheRecorderToChoose) {
  // Copy, split and join each send their block and a stage of zeros after the 4 zero bytes.
  const std::uint8_t codes[] = {0x28, 0x2A, 0x29};
  for (std::uint8_t code : codes) {
    Rig rig;
    // One final status is enough for each of the three calls; a fresh rig per code keeps the
    // commands and writes of one from being counted for the next.
    rig.m_port.QueueStatus(0);
    const std::int32_t result = code == 0x28   ? rig.m_link.CopyFile("src", "")
                                : code == 0x2A ? rig.m_link.SplitFile("src", 10, "")
                                               : rig.m_link.JoinFiles("src", "");
    EXPECT_EQ(result, 0) << int{code};
    const auto commands = rig.m_port.Commands();
    ASSERT_EQ(commands.size(), 1u) << int{code};
    EXPECT_EQ(commands[0].m_bytes[0], code);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&commands[0].m_bytes[8])), "src");
    ASSERT_EQ(rig.m_port.Writes(3).size(), 1u) << int{code};
    const auto stage = rig.m_port.Writes(3).at(0);
    ASSERT_GE(stage.size(), 32u);
    EXPECT_TRUE(std::all_of(stage.begin(), stage.end(), [](auto b) { return b == 0; }));
  }
}

TEST(Operations, DeleteOfALockedRecordingGivesTheStatus) {
  Rig rig;
  // The first status is busy, so the delete has to ask again before it learns that the recording
  // is locked.
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(-9);
  const auto status = rig.m_link.DeleteFile("locked");
  EXPECT_EQ(status, -9);
  // DeleteFile returns the recorder's status itself, not 1. It becomes a text when it is handed to
  // SetError as a status error.
  rig.m_link.SetError(kLinkStatus, static_cast<std::uint32_t>(status), 0);
  EXPECT_EQ(rig.m_link.ErrorText(), "ファイルが保護されています.\r\n");
}

TEST(Operations, FailedSecondNameStageRecordsPipe3) {
  Rig rig;
  // Only pipe 3 fails, so the command on pipe 1 can go out and the error must name the pipe of the
  // second name.
  rig.m_port.FailWrites(3);
  EXPECT_EQ(rig.m_link.JoinFiles("a", "b"), 1);
  EXPECT_EQ(rig.m_link.LastError(), kLinkWritePipe);
  EXPECT_EQ(rig.m_link.ErrorText(), "Write pipe#3 error. Code == 5: error 5");
}

TEST(Operations, KeysCarryTheirParameters) {
  Rig rig;
  EXPECT_EQ(rig.m_link.FastForward(16), 0);
  EXPECT_EQ(rig.m_link.Seek(1234), 0);
  // The two arguments are placed in reverse: the second, 9, goes into byte 1 of the block and the
  // first, 3, into bytes 2 and 3. The other keys use one field each, 16 bits for the speed and 32
  // bits for the position.
  EXPECT_EQ(rig.m_link.PassThrough(3, 9), 0);
  const auto commands = rig.m_port.Commands();
  EXPECT_EQ(commands[0].m_bytes[0], 0x12);
  EXPECT_EQ(commands[0].m_bytes[2], 16);
  EXPECT_EQ(commands[1].m_bytes[0], 0x19);
  EXPECT_EQ(LoadLe32(&commands[1].m_bytes[4]), 1234u);
  EXPECT_EQ(commands[2].m_bytes[1], 9);
  EXPECT_EQ(commands[2].m_bytes[2], 3);
}

// --- Transfers -----------------------------------------------------------------------------

TEST(Headers, Validity) {
  // Either size in the header will do when the byte count is 0: 2 units are 1024 bytes and 10
  // packets are 1880, each matching the length after the 256 header bytes.
  EXPECT_FALSE(CRecorderFiles::IsHeaderInvalid(Header(0, 2, 0).data(), 256 + 1024));
  EXPECT_FALSE(CRecorderFiles::IsHeaderInvalid(Header(0, 0, 10).data(), 256 + 1880));
  // One field at a time leaves its accepted range while the length still fits, so each of the
  // three must be rejected for itself.
  EXPECT_TRUE(CRecorderFiles::IsHeaderInvalid(Header(0, 2, 0, 8, 2).data(), 256 + 1024));
  EXPECT_TRUE(CRecorderFiles::IsHeaderInvalid(Header(0, 2, 0, 17).data(), 256 + 1024));
  EXPECT_TRUE(CRecorderFiles::IsHeaderInvalid(Header(0, 2, 0, 8, 1, 17).data(), 256 + 1024));
  // Three units would be 1536 bytes, but only 1024 follow the header.
  EXPECT_TRUE(CRecorderFiles::IsHeaderInvalid(Header(0, 3, 0).data(), 256 + 1024));
  std::vector<std::uint8_t> zero(256, 0);
  // With a length of 255 there is not even a whole header.
  EXPECT_TRUE(CRecorderFiles::IsHeaderInvalid(zero.data(), 255));

  TempDir dir;
  WriteFile(dir.File("short.m2t"), Bytes(255));
  EXPECT_FALSE(CRecorderFiles::IsRecorderFile(dir.File("short.m2t")));
  // 1880 bytes are 3.67 units, recorded as 4. Although 4 units would be 2048 bytes, the file is
  // good: a unit count rounded up must not count as a broken file.
  WriteFile(dir.File("good.m2t"), Header(1880, 4, 10), Bytes(1880));
  EXPECT_TRUE(CRecorderFiles::IsRecorderFile(dir.File("good.m2t")));
  // A file that cannot be opened gives a plain no; the check does not let an exception out.
  EXPECT_FALSE(CRecorderFiles::IsRecorderFile(dir.File("missing.m2t")));
}

// The bytes of pipe 3 after the header's write (256 bytes, one zero-padded 512-byte packet at
// high speed).
std::vector<std::uint8_t> DataAfterHeader(FakeUsbPort& port) {
  // Starts at the second write, as the first carries the header. Zero padding of the last packet
  // is part of the result, so it can be longer than the stream in the file. With no writes at all
  // the result is empty.
  auto writes = port.Writes(3);
  std::vector<std::uint8_t> all;
  for (std::size_t i = 1; i < writes.size(); ++i)
    all.insert(all.end(), writes[i].begin(), writes[i].end());
  return all;
}

TEST(Send, CountFromUnitsAtFirmware311StopsShortOfTheFile) {
  TempDir dir;
  const auto data = Bytes(188000);
  // 367 units are 187,904 bytes, 96 fewer than the 188,000 in the file. At this firmware the units
  // set the length, so the last 96 bytes are not sent and the command announces 187,904 as well.
  WriteFile(dir.File("a.m2t"), Header(188000, 367, 1000), data);
  Rig rig(true, 3, 11);
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(0);
  // Once the queued statuses are used up, a further status read fails. A transfer that asks more
  // often than planned thus ends with an error and does not wait for ever.
  rig.m_port.m_defaultStatus = std::nullopt;
  // Naming the base class calls the transfer itself, on this thread, and returns its outcome. The
  // link's own SendFile hands the work to the worker and returns at once, which would leave the
  // queues and the log racing with the test.
  const auto result = rig.m_link.CRecorderFiles::SendFile(dir.File("a.m2t"), "new");
  EXPECT_EQ(result, 0) << rig.m_link.ErrorText();
  const auto stream = DataAfterHeader(rig.m_port);
  ASSERT_EQ(stream.size(), 187904u);
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), data.begin()));
  EXPECT_EQ(rig.m_port.Writes(3)[0].size(), 512u);
  EXPECT_EQ(LoadLe32(&rig.m_port.Commands()[0].m_bytes[4]), 187904u);
  EXPECT_EQ(rig.m_link.TransferProgress(), -1.0);
}

TEST(Send, LastBlockPaddedWithNullPacketsThenZeros) {
  TempDir dir;
  const auto data = Bytes(188000);
  // 368 units are 188,416 bytes, 416 more than the file has. The gap takes two null packets of 188
  // bytes, and the remaining 40 bytes, too few for a packet, are zeros.
  WriteFile(dir.File("a.m2t"), Header(188000, 368, 1000), data);
  Rig rig(true, 3, 11);
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(0);
  rig.m_port.m_defaultStatus = std::nullopt;
  EXPECT_EQ(rig.m_link.CRecorderFiles::SendFile(dir.File("a.m2t"), "new"), 0);
  const auto stream = DataAfterHeader(rig.m_port);
  ASSERT_EQ(stream.size(), 188416u);
  const auto* sent = stream.data();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), sent));
  for (int k = 0; k < 2; ++k) {
    // A transport stream packet starts with 0x47; the packet identifier 0x1FFF marks it as a null
    // packet, which a player skips. The padding starts right behind the last real packet, so the
    // packet grid is kept.
    const auto* packet = sent + 188000 + 188 * k;
    EXPECT_EQ(packet[0], 0x47);
    EXPECT_EQ(packet[1], 0x1F);
    EXPECT_EQ(packet[2], 0xFF);
    EXPECT_EQ(packet[3], 0x10);
    EXPECT_TRUE(std::all_of(packet + 4, packet + 188, [](auto b) { return b == 0xFF; }));
  }
  EXPECT_TRUE(std::all_of(sent + 188376, sent + 188416, [](auto b) { return b == 0; }));
}

TEST(Send, ExactCountMakesCeilBlocksWithoutPadding) {
  TempDir dir;
  const std::uint32_t packets = 1100;  // 206,800 bytes: three blocks
  const auto data = Bytes(packets * 188);
  WriteFile(dir.File("a.m2t"), Header(packets * 188, 0, packets), data);
  for (bool high_speed : {true, false}) {
    Rig rig(high_speed, 3, 10);
    // The 206,800 bytes go out as two blocks of 96,256, which is 512 packets of 188 bytes, and a
    // last one of 14,288. Each block waits for a status of 1, and the 0 then ends the closing
    // wait.
    for (int i = 0; i < 3; ++i) rig.m_port.QueueStatus(1);
    rig.m_port.QueueStatus(0);
    rig.m_port.m_defaultStatus = std::nullopt;
    EXPECT_EQ(rig.m_link.CRecorderFiles::SendFile(dir.File("a.m2t"), "new"), 0);
    const auto stream = DataAfterHeader(rig.m_port);
    // The last block's 14,288 bytes end in one zero-padded packet at either speed.
    ASSERT_EQ(stream.size(), data.size() + 48u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), stream.begin()));
    // One status read per block, then the closing wait.
    EXPECT_EQ(Count(rig.m_port.Log(), "read 0 8"), 4);
    const auto log = rig.m_port.Log();
    // Sequence up to the first block: reset 3, command, 200 ms, header, 100 ms.
    const std::vector<std::string> head(log.begin(), log.begin() + 9);
    // The header's 256 bytes are half a packet at high speed, hence padded to 512, but exactly
    // four packets of 64 at full speed.
    EXPECT_EQ(head, (std::vector<std::string>{
                        "vendor B3 3", "reset 3", "vendor B3 1", "reset 1", "write 1 64", "sleep 2",
                        "sleep 200", high_speed ? "write 3 512" : "write 3 256", "sleep 100"}));
  }
}

TEST(Send, StatusZeroBeforeTheFirstBlockIsAStatusError) {
  TempDir dir;
  WriteFile(dir.File("a.m2t"), Header(1880, 0, 10), Bytes(1880));
  Rig rig(true, 3, 10);
  // Before the first block the recorder has to answer 1. A 0 means success at the end of a
  // transfer, but here no data has gone out yet, so it has to be reported as a failure.
  rig.m_port.QueueStatus(0);
  EXPECT_EQ(rig.m_link.CRecorderFiles::SendFile(dir.File("a.m2t"), "new"), 1);
  EXPECT_EQ(rig.m_link.LastError(), kLinkStatus);
  EXPECT_EQ(rig.m_link.ErrorText(), "Status error. Code == 0\r\n");
  EXPECT_EQ(rig.m_port.Writes(3).size(), 1u);  // the header only
}

TEST(Send, ARecorderThatRefusesAtTheEndIsAFailure) {
  TempDir dir;
  WriteFile(dir.File("a.m2t"), Header(1880, 0, 10), Bytes(1880));
  Rig rig(true, 3, 10);
  // The stream is a single block, so the first 1 lets it go and the second is a busy answer in the
  // closing wait. The refusal arrives after all data was accepted, and must still turn the result
  // into a failure.
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(-5);
  EXPECT_EQ(rig.m_link.CRecorderFiles::SendFile(dir.File("a.m2t"), "new"), 1);
  EXPECT_EQ(rig.m_link.ErrorText(), "ディスクが一杯です.\r\n");
}

TEST(Send, InvalidHeaderIsRefusedBeforeAnyCommand) {
  TempDir dir;
  // Word 5 is 2, which the header check rejects. The check comes before the first command, so the
  // recorder never starts a recording that would have no data.
  WriteFile(dir.File("a.m2t"), Header(1880, 0, 10, 8, 2), Bytes(1880));
  Rig rig;
  EXPECT_EQ(rig.m_link.CRecorderFiles::SendFile(dir.File("a.m2t"), "new"), 1);
  EXPECT_EQ(rig.m_link.LastError(), kLinkBrokenFile);
  EXPECT_EQ(rig.m_link.ErrorText(), "ファイルが壊れています.\r\n");
  EXPECT_TRUE(rig.m_port.Commands().empty());
}

TEST(Receive, SequenceAndFileContent) {
  TempDir dir;
  Rig rig(false, 3, 10);
  const auto data = Bytes(100000);
  rig.m_port.QueueIn(2, Header(100000, 196, 0));
  rig.m_port.QueueIn(2, data);
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(0);
  rig.m_port.m_defaultStatus = std::nullopt;
  // The size argument is in units of 1024 bytes, as other callers pass half the catalogue's count
  // of 512-byte units: 100,000 bytes are 97.7, rounded up to 98.
  EXPECT_EQ(rig.m_link.CRecorderFiles::ReceiveFile(dir.File("r.m2t"), 98, "rec"), 0);
  const auto file = ReadFileBytes(dir.File("r.m2t"));
  ASSERT_EQ(file.size(), 256u + 100000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 256));
  // Done counts the stream alone, so the 256 header bytes that the file also holds are not
  // included.
  EXPECT_EQ(rig.m_link.Done(), 100000);
  const auto command = rig.m_port.Commands()[0];
  EXPECT_EQ(command.m_bytes[0], 0x80);
  EXPECT_EQ(LoadLe32(&command.m_bytes[4]), 98u);
  const auto log = rig.m_port.Log();
  const std::vector<std::string> head(log.begin(), log.begin() + 9);
  EXPECT_EQ(head, (std::vector<std::string>{"vendor B3 2", "reset 2", "vendor B3 1", "reset 1",
                                            "write 1 64", "sleep 2", "sleep 200", "read 2 256",
                                            "sleep 100"}));
}

TEST(Receive, AReadThatTheAbortCancelsEndsAsTheAbort) {
  // The abort request comes while the link waits on a pipe; the read it cancels fails.
  struct Case {
    const char* m_name;
    int m_pipe;            // the pipe whose read the abort cancels
    bool m_abortWritable;  // whether the recorder's abort can still be written
  };
  const Case cases[] = {
      {"data", 2, true},
      {"status", 0, true},
      {"data, recorder gone", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_name);
    TempDir dir;
    Rig rig(true, 3, 10);
    rig.m_port.QueueIn(2, Header(100000, 0, 0));
    int reads = 0;
    rig.m_port.m_onRead = [&](int pipe) {
      // The header has been read; the next read of the pipe is the one that waits.
      if (pipe != c.m_pipe || ++reads < (pipe == 2 ? 2 : 1)) return;
      // The failure is queued from inside the read, and the abort request is set before that read
      // returns. The link thus sees a pipe error and an abort together and must report the abort,
      // as the error is merely its effect.
      rig.m_port.QueueInFailure(pipe);
      if (!c.m_abortWritable) rig.m_port.FailWrites(1);
      rig.m_link.SetAbortRequest(true);
    };
    // The data case needs one status of 1 to get as far as reading data. In the status case none
    // is queued, so that the first status read is the cancelled one.
    if (c.m_pipe == 2) rig.m_port.QueueStatus(1);
    // An input status other than 0 means there is nothing left to read, so the drain ends after a
    // single query.
    rig.m_port.QueueInputStatus(0x10);
    EXPECT_EQ(rig.m_link.CRecorderFiles::ReceiveFile(dir.File("r.m2t"), 98, "rec"), 1);
    EXPECT_EQ(rig.m_link.LastError(), kLinkAborted);
    EXPECT_EQ(rig.m_link.ErrorText(), "中断しました.\r\n");
    EXPECT_GE(rig.m_port.m_aborts, 4);  // every pipe's waiting transfer was cancelled
    const auto commands = rig.m_port.Commands();
    const auto log = rig.m_port.Log();
    if (c.m_abortWritable) {
      ASSERT_EQ(commands.size(), 2u);
      EXPECT_EQ(commands[1].m_bytes[0], 0x1F);
      EXPECT_EQ(Count(log, "vendor B4 0"), 1);  // the drain
    } else {
      // A recorder that cannot take the abort sends nothing more: no drain.
      EXPECT_EQ(commands.size(), 1u);
      EXPECT_EQ(Count(log, "vendor B4 0"), 0);
    }
  }
}

TEST(Worker, AStatusPollThatTheAbortCancelsEndsPlaybackAndRecordingAsTheAbort) {
  for (const bool recording : {false, true}) {
    SCOPED_TRACE(recording ? "recording" : "playback");
    Rig rig;
    rig.m_port.m_defaultStatus = 5;  // under way
    int polls = 0;
    rig.m_port.m_onRead = [&](int pipe) {
      // The first status poll gives 5 and the second is cancelled. The order of the conditions
      // matters: the counter must not move for other pipes.
      if (pipe != 0 || ++polls != 2) return;
      rig.m_port.QueueInFailure(0);
      rig.m_link.SetAbortRequest(true);
    };
    const std::int32_t result = recording ? rig.m_link.CRecorderFiles::Record(60, "rec", 0, 0)
                                          : rig.m_link.CRecorderFiles::Play(0, "rec", 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rig.m_link.LastError(), kLinkAborted);
    EXPECT_EQ(rig.m_link.TransferProgress(), -1.0);
    // A recording ended so is stopped on the recorder.
    const auto commands = rig.m_port.Commands();
    // Playback sends nothing further after an abort. A recording would run on without the link, so
    // it needs the stop command as a second one.
    ASSERT_EQ(commands.size(), recording ? 2u : 1u);
    if (recording) {
      EXPECT_EQ(commands[1].m_bytes[0], kCmdStop);
    }
  }
}

TEST(Receive, AbortSendsTheAbortCommandAndDrains) {
  TempDir dir;
  Rig rig(true, 3, 10);
  rig.m_port.QueueIn(2, Header(100000, 0, 0));
  // One 0 makes the drain find data once: it queries, reads a packet and queries again, which
  // accounts for the two queries expected at the end.
  rig.m_port.QueueInputStatus(0);
  rig.m_port.QueueIn(2, Bytes(512));
  rig.m_port.QueueStatus(1);
  // The user aborts once the command is out, while the link waits for the header: the request
  // comes in during the link's first pause after the command, whatever the machine's load.
  rig.m_port.m_onSleep = [&] {
    // Checking that a command has been written keeps the request from coming in before the
    // transfer has begun. After an abort before the command there would be nothing to stop on the
    // recorder, and the second command expected below would be missing.
    if (!rig.m_port.Commands().empty()) rig.m_link.SetAbortRequest(true);
  };
  EXPECT_EQ(rig.m_link.CRecorderFiles::ReceiveFile(dir.File("r.m2t"), 98, "rec"), 1);
  EXPECT_EQ(rig.m_link.ErrorText(), "中断しました.\r\n");
  EXPECT_EQ(rig.m_link.LastError(), kLinkAborted);
  const auto commands = rig.m_port.Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].m_bytes[0], 0x1F);
  EXPECT_GE(Count(rig.m_port.Log(), "vendor B4 0"), 2);
}

TEST(Receive, AllOnesHeaderFailsWithoutText) {
  TempDir dir;
  Rig rig;
  rig.m_port.QueueIn(2, std::vector<std::uint8_t>(256, 0xFF));
  EXPECT_EQ(rig.m_link.CRecorderFiles::ReceiveFile(dir.File("r.m2t"), 1, "x"), 1);
  // This failure records no error, so callers have to go by the result of 1 and be ready for an
  // empty text.
  EXPECT_EQ(rig.m_link.LastError(), 0);
}

// --- Worker --------------------------------------------------------------------------------

void WaitFor(CRecorderWorker& link) {
  // -1 stands for a worker that has not finished. The loop gives up after 3000 pauses of 1 ms,
  // about three seconds, and returns without a failure of its own, so the caller has to check the
  // result afterwards.
  for (int i = 0; i < 3000 && link.WorkerResult() == -1; ++i) usleep(1000);
}

TEST(Worker, TooLongPathOrTitleIsRefused) {
  Rig rig;
  EXPECT_EQ(rig.m_link.ReceiveFile(std::string(260, 'p'), 1, "t"), 1);
  // The refusal also sets the worker's result, so code that waits for it to leave -1 does not hang
  // on an operation that never started.
  EXPECT_EQ(rig.m_link.WorkerResult(), 1);
  EXPECT_EQ(rig.m_link.LastError(), kLinkTooLong);
  EXPECT_EQ(rig.m_link.Play(0, std::string(300, 't'), 0), 1);
  EXPECT_TRUE(rig.m_port.Commands().empty());
  EXPECT_FALSE(rig.m_link.ErrorText().empty());
}

TEST(Worker, FileExceptionIsReportedAndBecomesMinus99) {
  Rig rig;
  std::string reported;
  rig.m_link.SetFileErrorReporter([&](const FileException& e) { reported = e.what(); });
  // The 0 says that the worker was started, not that the file was sent. The missing file shows up
  // later, as the worker's result of -99.
  EXPECT_EQ(rig.m_link.SendFile("/nonexistent/dir/a.m2t", "t"), 0);
  WaitFor(rig.m_link);
  // The reporter's string is read only after this call, when the worker can no longer be writing
  // to it.
  rig.m_link.WaitForWorker();
  EXPECT_EQ(rig.m_link.WorkerResult(), -99);
  EXPECT_NE(reported.find("/nonexistent/dir/a.m2t"), std::string::npos);
  EXPECT_EQ(rig.m_link.LastError(), kLinkLocalFile);
  EXPECT_EQ(rig.m_link.TransferProgress(), -1.0);
}

TEST(Worker, PlayPublishesThePosition) {
  Rig rig;
  // Pauses are logged but not waited for; four of half a second would otherwise add two seconds to
  // the test.
  rig.m_port.m_sleepForReal = false;
  rig.m_port.QueueStatus(2);
  rig.m_port.QueueStatus(3);
  rig.m_port.QueueStatus(4);
  rig.m_port.QueueStatus(0);
  EXPECT_EQ(rig.m_link.Play(10, "rec", 0), 0);
  WaitFor(rig.m_link);
  rig.m_link.WaitForWorker();
  EXPECT_EQ(rig.m_link.WorkerResult(), 0);
  EXPECT_EQ(rig.m_link.TransferProgress(), -1.0);
  // One pause goes with each status read, including the one that returns 0 and ends the playback.
  EXPECT_EQ(Count(rig.m_port.Log(), "sleep 500"), 4);
  const auto command = rig.m_port.Commands()[0];
  EXPECT_EQ(command.m_bytes[0], 0x02);
  EXPECT_EQ(LoadLe32(&command.m_bytes[4]), 10u);
}

TEST(Worker, LostStatusPipeEndsPlaybackWithThePipeError) {
  Rig rig;
  rig.m_port.QueueStatus(2);
  // No abort was requested, so this failed read keeps its own pipe error, and the worker ends with
  // 1.
  rig.m_port.QueueInFailure(0);
  EXPECT_EQ(rig.m_link.Play(0, "rec", 0), 0);
  WaitFor(rig.m_link);
  rig.m_link.WaitForWorker();
  EXPECT_EQ(rig.m_link.WorkerResult(), 1);
  EXPECT_EQ(rig.m_link.LastError(), kLinkReadPipe);
  EXPECT_EQ(rig.m_link.ErrorText(), "Read pipe#0 error. Code == 5: error 5");
}

TEST(Worker, RecordEndsOnStatusZeroOrFailsOnANegativeOne) {
  Rig rig;
  // Positive values, 1 as well as 5, keep the recording going; 0 is its regular end.
  rig.m_port.QueueStatus(1);
  rig.m_port.QueueStatus(5);
  rig.m_port.QueueStatus(0);
  EXPECT_EQ(rig.m_link.Record(0, "new", 3, 9), 0);
  rig.m_link.WaitForWorker();
  EXPECT_EQ(rig.m_link.WorkerResult(), 0);
  // The same link is used again: once WaitForWorker has returned, a new operation can start, and
  // its result replaces the 0 of the first.
  rig.m_port.QueueStatus(-5);
  EXPECT_EQ(rig.m_link.Record(60, "new", 3, 9), 0);
  rig.m_link.WaitForWorker();
  EXPECT_EQ(rig.m_link.WorkerResult(), 1);
  EXPECT_EQ(rig.m_link.ErrorText(), "ディスクが一杯です.\r\n");
}

// --- Reservation list ----------------------------------------------------------------------

TEST(Reservations, ReceiveAndSendOneBlock) {
  TempDir dir;
  Rig rig;
  const auto list = Bytes(3600);
  rig.m_port.QueueReply32(3600);
  rig.m_port.QueueIn(2, list);
  EXPECT_EQ(rig.m_link.ReceiveReservationList(dir.File("RsvData.dat")), 0);
  EXPECT_EQ(ReadFileBytes(dir.File("RsvData.dat")), list);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rig.m_port.Commands()[0].m_bytes[8])),
            "rec_rsv.lst");
  // The commands are taken from the recorded writes, so clearing these makes index 0 below the
  // command of the send and not of the receive.
  rig.m_port.ClearWrites();
  EXPECT_EQ(rig.m_link.SendReservationList(dir.File("RsvData.dat")), 0);
  const auto command = rig.m_port.Commands()[0];
  EXPECT_EQ(command.m_bytes[0], 0x90);
  EXPECT_EQ(LoadLe32(&command.m_bytes[4]), 3600u);
  auto sent = rig.m_port.Stream(3);
  // 3600 bytes are seven packets of 512 and 16 bytes more, so the last packet gets 496 zeros and
  // 4096 bytes leave the port. The command gives the true 3600, by which the recorder can tell the
  // list from the padding.
  ASSERT_EQ(sent.size(), 3600u + (512 - 3600 % 512));
  sent.resize(3600);
  EXPECT_EQ(sent, list);
}

TEST(Reservations, EmptyListMissingFileAndNoPath) {
  TempDir dir;
  Rig rig;
  // A list of length 0 is a valid reply. The local file is still created, empty, so that an older
  // list under that path cannot be mistaken for the current one.
  rig.m_port.QueueReply32(0);
  EXPECT_EQ(rig.m_link.ReceiveReservationList(dir.File("empty.dat")), 0);
  EXPECT_TRUE(fs::exists(dir.File("empty.dat")));
  EXPECT_EQ(fs::file_size(dir.File("empty.dat")), 0u);
  rig.m_port.ClearWrites();
  // With no local list there is nothing to send; this counts as success and no command goes out.
  EXPECT_EQ(rig.m_link.SendReservationList(dir.File("missing.dat")), 0);
  EXPECT_TRUE(rig.m_port.Commands().empty());
  EXPECT_EQ(rig.m_link.ReceiveReservationList(""), -1);
  // Read as signed, this length is -1, which is a failure and not a huge list.
  rig.m_port.QueueReply32(0xFFFFFFFFu);
  EXPECT_EQ(rig.m_link.ReceiveReservationList(dir.File("none.dat")), 1);
  EXPECT_EQ(rig.m_link.TransferProgress(), -1.0);
}

TEST(Reservations, UncreatableLocalFileIsAResultNotAnException) {
  Rig rig;
  rig.m_port.QueueReply32(3600);
  rig.m_port.QueueIn(2, Bytes(3600));
  // Stands behind the list in the pipe. It can be read as the free space only if all 3600 bytes
  // were taken off first, even though there was no file to put them in.
  rig.m_port.QueueReply32(42);
  EXPECT_EQ(rig.m_link.ReceiveReservationList("/nonexistent/dir/RsvData.dat"), 1);
  EXPECT_EQ(rig.m_link.LastError(), kLinkLocalFile);
  EXPECT_EQ(rig.m_link.ReadFreeSpace(), 42);  // the list was read off the pipe
}

// --- Block writer ----------------------------------------------------------------------------

// Lets files grow to `bytes` only; writes beyond fail with EFBIG instead of killing the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default this signal ends the process when a file would exceed the limit. Ignored, it lets
    // the write return EFBIG. Limit and handler belong to the whole process, so other files
    // written during the object's life are limited too.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit limit = m_saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler; in the other order there would be a moment when a
    // large write could end the process.
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_saved{};
  void (*m_handler)(int) = nullptr;
};

TEST(BlockWriter, BlocksArriveInOrderAndAFailureSurfacesOnTheNextCall) {
  TempDir dir;
  {
    CLargeFile file(dir.File("ok"), CLargeFile::kModeCreate | CLargeFile::kModeWrite);
    CBlockWriter writer;
    writer.Start(file);
    const auto a = Bytes(1000, 1);
    const auto b = Bytes(2000, 2);
    writer.Write(a.data(), a.size());
    writer.Write(b.data(), b.size());
    // Waits until both blocks are in the file. The file may be closed only after this, because the
    // writer works on it in the background.
    writer.Finish();
    file.Close();
    auto expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(ReadFileBytes(dir.File("ok")), expected);
  }
  // The first block ends at byte 1000 and fits; the second would end at 2000, beyond the limit.
  // The limit is set after the first half of the test so that its 3000 bytes are not affected.
  FileSizeLimit limit(1500);
  CLargeFile file(dir.File("limited"), CLargeFile::kModeCreate | CLargeFile::kModeWrite);
  CBlockWriter writer;
  writer.Start(file);
  const auto block = Bytes(1000);
  writer.Write(block.data(), block.size());
  writer.Write(block.data(), block.size());  // this one fails in the background
  try {
    // A background write cannot throw into the caller at the moment it fails. The error is kept
    // and thrown by the next call on the writer, and as the last block has no further Write behind
    // it, Finish must be called to learn of it.
    writer.Finish();
    FAIL() << "no exception";
  } catch (const FileException& e) {
    EXPECT_EQ(e.ErrorNumber(), EFBIG);
  }
}

TEST(Receive, LocalWriteFailureMidTransferStopsTheRecorder) {
  TempDir dir;
  Rig rig(true, 3, 10);
  rig.m_port.QueueIn(2, Header(400000, 0, 0));
  rig.m_port.QueueIn(2, Bytes(400000));
  // The recorder stays ready throughout, so the transfer can end only through the local file,
  // which reaches its limit about halfway through the 400,000 bytes.
  rig.m_port.m_defaultStatus = 1;
  FileSizeLimit limit(200000);
  std::string reported;
  rig.m_link.SetFileErrorReporter([&](const FileException& e) { reported = e.what(); });
  ASSERT_EQ(rig.m_link.ReceiveFile(dir.File("r.m2t"), 391, "rec"), 0);
  WaitFor(rig.m_link);
  rig.m_link.WaitForWorker();
  EXPECT_EQ(rig.m_link.WorkerResult(), -99);
  EXPECT_EQ(rig.m_link.LastSystemError(), static_cast<std::uint32_t>(EFBIG));
  EXPECT_FALSE(reported.empty());
  const auto commands = rig.m_port.Commands();
  ASSERT_GE(commands.size(), 2u);
  // The recorder would go on sending a recording nobody stores, so the last command must be the
  // abort even though the cause lies on the PC's side.
  EXPECT_EQ(commands.back().m_bytes[0], 0x1F);
  EXPECT_EQ(rig.m_link.TransferProgress(), -1.0);
}

// --- Local files ---------------------------------------------------------------------------

TEST(LargeFile, PositionsBeyond4GiBAndErrors) {
  TempDir dir;
  CLargeFile file(dir.File("big"), CLargeFile::kModeCreate | CLargeFile::kModeReadWrite);
  // Just above 4 GiB: a position cut to 32 bits would become 12,345 and show up in the checks.
  const std::int64_t far = (std::int64_t{1} << 32) + 12345;
  file.SetLength(far + 10);
  EXPECT_EQ(file.Seek(far, CLargeFile::kBegin), far);
  file.Write("abc", 3);
  EXPECT_EQ(file.GetPosition(), far + 3);
  EXPECT_EQ(file.GetLength(), far + 10);
  // GetPosition is asked again because finding the length can involve moving the file position,
  // which must be put back.
  EXPECT_EQ(file.GetPosition(), far + 3);
  file.Close();
  try {
    // The folder is missing too, so opening fails with ENOENT. The exception's text has to contain
    // the path, since it is what the user gets to see.
    CLargeFile missing(dir.File("nope/x"), CLargeFile::kModeRead);
    FAIL() << "no exception";
  } catch (const FileException& e) {
    EXPECT_EQ(e.ErrorNumber(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("nope/x"), std::string::npos);
  }
}

}  // namespace
