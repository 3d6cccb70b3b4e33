/*
 * Runs the real window against a recorder simulated in the same process, so that a test can
 * compare what the recorder holds with what the document and the list view show. A test imports
 * its clips first; StartConnected then serves the recorder, starts the application and connects.
 * Frame and Doc go through m_app, which is null until then, so the helpers built on them need
 * StartConnected to have run. The recorder reports its commands to an observer that appends them
 * to m_commands under a mutex. Titles are UTF-8 in the helpers and CP932 in the document, and the
 * helpers convert between the two.
 */
#include "operations_fixture.h"

#include <QElapsedTimer>
#include <QTreeWidget>
#include <algorithm>
#include <ostream>

#include "cp932.h"
#include "resource_ids.h"
#include "string_table.h"
#include "tavi_list_view.h"
#include "test_files.h"

namespace optest {
namespace {

const std::string kFixtures = TAVI_APP_FIXTURES;

}  // namespace

QStringList WaitingDialogs() {
  return {QStringLiteral("CNameDlg"), QStringLiteral("CJoinDlg"), QStringLiteral("CSendNameDlg"),
          QStringLiteral("CSearchAddDlg"), QStringLiteral("CMultiSendDlg")};
}

OperationsTest::OperationsTest() : m_dialogs(WaitingDialogs()) {}

void OperationsTest::SetUp() {
  TestApp();
  ClearSettings();
  // Importing needs a recorder, so a default one is made here. The empty function makes
  // MakeRecorder skip the adjustment.
  MakeRecorder({});
}

void OperationsTest::TearDown() {
  // Null when a test ended before StartConnected. The window closes before the recorder it talks
  // to is stopped.
  if (m_app) {
    m_app->MainFrame()->close();
    m_app->Shutdown();
  }
  m_recorder->Stop();
  EXPECT_EQ(m_dialogs.Unexpected(), 0) << m_dialogs.Seen().join(u' ').toStdString();
}

void OperationsTest::MakeRecorder(const std::function<void(sim::RecorderConfig&)>& adjust) {
  sim::RecorderConfig config;
  // Set before `adjust` runs, so an adjustment may replace it. The lock pairs with those in
  // Commands, CountCommands and ClearCommands.
  config.m_commandObserver = [this](const sim::CommandRecord& record) {
    std::lock_guard<std::mutex> lock(m_commandsMutex);
    m_commands.push_back(record);
  };
  if (adjust) {
    adjust(config);
  }
  m_recorder.Make(config);
}

void OperationsTest::Import(const std::string& title_utf8, bool locked, Clip source) {
  sim::ImportOptions clip;
  clip.m_path = kFixtures + (source == Clip::kNoVideo ? "/novideo.ts"
                             : source == Clip::kLong  ? "/long.ts"
                                                      : "/clip.ts");
  clip.m_titleUtf8 = title_utf8;
  clip.m_locked = locked;
  clip.m_recordedAt = m_nextDate;
  // Keeps the dates apart and rising: the first import gets 1200000000, the second 1200003600.
  m_nextDate += 3600;
  ASSERT_TRUE(m_recorder.Import(clip));
}

void OperationsTest::ImportAt(const std::string& title_utf8, std::uint32_t recorded_at,
                              bool locked) {
  m_nextDate = recorded_at;
  Import(title_utf8, locked);
}

void OperationsTest::StartConnected() {
  ASSERT_GT(m_recorder.Serve(), 0);
  m_app = std::make_unique<CTaviCtrlApp>();
  ASSERT_TRUE(StartTestWindow(*m_app));
  // Installed before connecting, because a connection can itself open the remote controller.
  Frame()->SetRemoteControllerFactory(CRecordingRemote::Factory(&m_remote));
  ASSERT_TRUE(Execute(res::kConnect));
  ASSERT_TRUE(Doc()->IsConnected());
  // The list view shows the catalogue too: its rows are checked after each flow.
  Frame()->SwitchView();
  QApplication::processEvents();
  // The commands and boxes of connecting are dropped, so a test counts only what its own steps
  // caused.
  ClearCommands();
  m_boxes.Clear();
}

bool OperationsTest::Execute(int command) {
  const bool ran = Frame()->Commands().Execute(command);
  QApplication::processEvents();
  return ran;
}

std::vector<std::string> OperationsTest::HeldTitles() const {
  std::vector<std::string> titles;
  for (const sim::RecordingInfo& info : Held()) {
    titles.push_back(info.m_titleUtf8);
  }
  return titles;
}

std::optional<sim::RecordingInfo> OperationsTest::HeldRecording(
    const std::string& title_utf8) const {
  for (sim::RecordingInfo& info : Held()) {
    if (info.m_titleUtf8 == title_utf8) {
      // Held returned a vector by value, so moving out of it leaves the recorder untouched. With
      // equal titles the first one wins.
      return std::move(info);
    }
  }
  return std::nullopt;
}

std::vector<std::uint8_t> OperationsTest::HeldBytes(const std::string& title_utf8) const {
  const std::optional<sim::RecordingInfo> info = HeldRecording(title_utf8);
  if (!info) {
    ADD_FAILURE() << "the recorder holds no " << title_utf8;
    return {};
  }
  std::vector<std::uint8_t> bytes = ReadFileBytes(info->m_streamPath);
  // Cuts the file to the size the recorder reports and never pads it: 1000 bytes read with 900
  // reported give 900, with 1200 reported still 1000.
  bytes.resize(std::min<std::size_t>(bytes.size(), info->m_bytes));
  return bytes;
}

std::vector<std::string> OperationsTest::DocTitles() const {
  std::vector<std::string> titles;
  for (int i = 0; i < Doc()->GetCount(); ++i) {
    titles.push_back(Cp932ToUtf8(Doc()->Record(i)->m_title));
  }
  return titles;
}

std::vector<std::string> OperationsTest::ListTitles() const {
  std::vector<std::string> titles;
  CTaviListView* list = Frame()->ListView();
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    titles.push_back(list->topLevelItem(row)->text(2).toStdString());
  }
  return titles;
}

int OperationsTest::DocIndex(const std::string& title_utf8) const {
  std::string cp932;
  // A title that CP932 cannot express is treated as absent.
  return Utf8ToCp932(title_utf8, cp932) ? Doc()->FindByTitle(cp932) : -1;
}

bool OperationsTest::SelectTitle(const std::string& title_utf8) {
  return Doc()->Select(DocIndex(title_utf8));
}

std::vector<sim::CommandRecord> OperationsTest::Commands() {
  // The copy is made under the lock, so the caller can walk it while further commands arrive.
  std::lock_guard<std::mutex> lock(m_commandsMutex);
  return m_commands;
}

int OperationsTest::CountCommands(std::uint8_t code) {
  std::lock_guard<std::mutex> lock(m_commandsMutex);
  return static_cast<int>(std::count_if(m_commands.begin(), m_commands.end(),
                                        [code](const auto& c) { return c.m_code == code; }));
}

void OperationsTest::ClearCommands() {
  std::lock_guard<std::mutex> lock(m_commandsMutex);
  m_commands.clear();
}

bool OperationsTest::WaitFor(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0.
  while (!done()) {
    if (clock.elapsed() > timeout_ms) {
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

std::vector<Box> BoxesOf(const CMessageRecorder& boxes) {
  // Keeps the three fields that a Box compares, so whole lists can be checked with one equality.
  std::vector<Box> out;
  for (const MessageBoxRequest& request : boxes.Boxes()) {
    out.push_back({request.m_text, request.m_caption, request.m_icon});
  }
  return out;
}

bool operator==(const Box& a, const Box& b) {
  return a.m_text == b.m_text && a.m_caption == b.m_caption && a.m_icon == b.m_icon;
}

// GoogleTest finds this by argument lookup and uses it to print boxes in failure messages.
void PrintTo(const Box& box, std::ostream* os) {
  *os << "[" << box.m_caption.toStdString() << "] " << box.m_text.toStdString() << " (icon "
      << static_cast<int>(box.m_icon) << ")";
}

Box BoxOf(int text_id, int caption_id, MessageIcon icon) {
  return {LoadTaviString(text_id), LoadTaviString(caption_id), icon};
}

Box BoxOf(const char* text_utf8, const char* caption_utf8, MessageIcon icon) {
  return {QString::fromUtf8(text_utf8), QString::fromUtf8(caption_utf8), icon};
}

}  // namespace optest
