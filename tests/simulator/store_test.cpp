// The recorder's disk: leftovers of an interrupted run are cleaned and only complete recordings
// are listed.

#include <gtest/gtest.h>

#include <fstream>

#include "recorder_store.h"
#include "recorder_test_support.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;

sim::RecordingMeta Meta(const std::string& title) {
  sim::RecordingMeta m;
  m.m_title = title;
  return m;
}

// Takes the three steps a recording needs to be listed: Begin hands out an id and a stream path,
// the stream is written there, and Commit adds the metadata. The checks are EXPECT, so the id
// comes back even when a step failed and the caller's own assertions show the damage.
std::string AddRecording(sim::RecorderStore& store, const std::string& title, double seconds) {
  std::string id, path, error;
  EXPECT_TRUE(store.Begin(id, path));
  WriteFileBytes(path, TestSignal(seconds));
  EXPECT_TRUE(store.Commit(id, Meta(title), error)) << error;
  return id;
}

TEST(RecorderStore, OpeningCleansLeftoversAndKeepsCompleteRecordings) {
  TempDir dir;
  {
    // This scope must close before the directory is opened again below, since a store still alive
    // makes a second Open fail.
    sim::RecorderStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir.Path(), error));
    AddRecording(store, "a", 1);
    const std::string b = AddRecording(store, "b", 1);
    std::string id, path;
    // Begin without a Commit: the stream has bytes but no metadata, so it must not count among the
    // recordings found later.
    ASSERT_TRUE(store.Begin(id, path));  // a send that never finished
    WriteFileBytes(path, TestSignal(0.5));
    // A stream that grew past its metadata (an append cut short), and a half-written meta.
    std::ofstream(store.StreamPath(b), std::ios::app) << std::string(1000, 'x');
    // The path counts on "a" having number 1, the first in an empty store. An ofstream does not
    // create directories, so under another number nothing would be written and the last check
    // would prove nothing.
    std::ofstream(dir.File("r000001/meta.tmp")) << "title 6";
  }
  sim::RecorderStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.Path(), error));
  const auto list = store.List();
  ASSERT_EQ(list.size(), 2u);
  for (const auto& m : list) {
    // For "b" this means the 1000 extra bytes were cut off again: the size in the metadata
    // decides, not the length of the file.
    EXPECT_EQ(fs::file_size(store.StreamPath(m.m_id)), m.m_bytes);
  }
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    // rfind with start 0 can match only at the beginning, so a result of 0 means the name has the
    // prefix.
    EXPECT_NE(entry.path().filename().string().rfind(".tmp-", 0), 0u) << entry.path();
  }
  EXPECT_FALSE(fs::exists(dir.File("r000001/meta.tmp")));
}

TEST(RecorderStore, OneRecorderPerStore) {
  TempDir dir;
  std::string error;
  // Held by pointer so that the test can end the first store's life while the second object lives
  // on.
  auto first = std::make_unique<sim::RecorderStore>();
  ASSERT_TRUE(first->Open(dir.Path(), error));
  sim::RecorderStore second;
  EXPECT_FALSE(second.Open(dir.Path(), error));
  EXPECT_NE(error.find("in use"), std::string::npos);
  first.reset();
  // The object whose Open was refused can be used for another try once the first store is gone.
  EXPECT_TRUE(second.Open(dir.Path(), error)) << error;
}

TEST(RecorderStore, RecordingWithoutMetadataIsNotListed) {
  TempDir dir;
  // Laid down by hand before any store opens: a numbered directory with a stream but no meta.
  fs::create_directories(dir.File("r000007"));
  WriteFileBytes(dir.File("r000007/stream.ts"), TestSignal(0.2));
  sim::RecorderStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.Path(), error));
  EXPECT_TRUE(store.List().empty());
  // New recordings do not reuse its number.
  EXPECT_EQ(AddRecording(store, "new", 0.2), "r000008");
}

// Both rounds leave the same journal and the same appended stream; they differ only in the
// metadata of the first recording. That alone must decide whether opening undoes the join or
// completes it.
TEST(RecorderStore, InterruptedJoinRollsBackOrForward) {
  for (bool committed : {false, true}) {
    TempDir dir;
    std::string first, second;
    std::uint64_t original = 0, second_bytes = 0;
    {
      sim::RecorderStore store;
      std::string error;
      ASSERT_TRUE(store.Open(dir.Path(), error));
      first = AddRecording(store, "first", 1);
      second = AddRecording(store, "second", 1);
      // Taken before the stream is touched; the list is expected in order of creation, first then
      // second.
      original = store.List()[0].m_bytes;
      second_bytes = store.List()[1].m_bytes;
      // What a join leaves when killed: its journal and the appended bytes; with the commit
      // also the first's new metadata.
      const std::string journal =
          "join " + first + " " + second + " " + std::to_string(original) + "\n";
      // The journal holds the length of the first stream before the join, which is what a rollback
      // needs to cut the appended bytes off.
      ASSERT_TRUE(sim::WriteFileAtomically(dir.File(".journal"), journal.data(), journal.size()));
      const auto tail = ReadFileBytes(store.StreamPath(second));
      std::ofstream(store.StreamPath(first), std::ios::app | std::ios::binary)
          .write(reinterpret_cast<const char*>(tail.data()),
                 static_cast<std::streamsize>(tail.size()));
      if (committed) {
        const auto bytes = ReadFileBytes(dir.File(first + "/meta"));
        std::string meta(bytes.begin(), bytes.end());
        const auto at = meta.find("bytes ");
        const auto end = meta.find('\n', at);
        // Replaces the text from "bytes " up to the line end and leaves the other lines alone.
        // With 1000 and 400 bytes the line becomes "bytes 1400".
        meta.replace(at, end - at, "bytes " + std::to_string(original + second_bytes));
        ASSERT_TRUE(sim::WriteFileAtomically(dir.File(first + "/meta"), meta.data(), meta.size()));
      }
    }
    sim::RecorderStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir.Path(), error));
    const auto list = store.List();
    // Rolled forward, the second recording has been absorbed and one remains; rolled back, both
    // are there as before.
    ASSERT_EQ(list.size(), committed ? 1u : 2u);
    EXPECT_EQ(list[0].m_bytes, committed ? original + second_bytes : original);
    // After a rollback this shows that the appended tail is gone from the file and not just from
    // the list.
    EXPECT_EQ(fs::file_size(store.StreamPath(first)), list[0].m_bytes);
    EXPECT_FALSE(fs::exists(dir.File(".journal")));
  }
}

}  // namespace
}  // namespace simtest
