#pragma once
// The window connected to an in-process virtual recorder for the tests of the operations on
// recordings: the recorder's disk filled with short clips, every command block the recorder
// takes kept in order, message boxes answered and recorded, the name and join dialogs played by
// a script, and a remote controller that records what it is told.

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "main_frame.h"
#include "qt_test_support.h"
#include "recorder_fixture.h"
#include "tavi_ctrl_app.h"
#include "tavi_ctrl_doc.h"

namespace optest {

// Dialogs that wait for a person unless a step of the script answers them.
QStringList WaitingDialogs();

class OperationsTest : public ::testing::Test {
 protected:
  OperationsTest();
  void SetUp() override;
  void TearDown() override;

  // A new recorder on the fixture's store; `adjust` changes the configuration first.
  void MakeRecorder(const std::function<void(sim::RecorderConfig&)>& adjust);
  // A recording on the recorder's disk: of the 1-second clip, or of the clip without video, or
  // of the 4-second clip of some megabytes.
  enum class Clip { kShort, kNoVideo, kLong };
  void Import(const std::string& title_utf8, bool locked = false, Clip clip = Clip::kShort);
  // The same, of the short clip, recorded at `recorded_at` (recorder time); later imports go on
  // an hour after it.
  void ImportAt(const std::string& title_utf8, std::uint32_t recorded_at, bool locked = false);
  // Serves the recorder, starts the window with a recording remote controller and connects.
  void StartConnected();

  CMainFrame* Frame() const { return m_app->MainFrame(); }
  CTaviCtrlDoc* Doc() const { return m_app->Document(); }
  bool Execute(int command);

  // What the recorder holds.
  std::vector<sim::RecordingInfo> Held() const { return m_recorder->Recordings(); }
  std::vector<std::string> HeldTitles() const;  // UTF-8, catalogue order
  std::optional<sim::RecordingInfo> HeldRecording(const std::string& title_utf8) const;
  std::vector<std::uint8_t> HeldBytes(const std::string& title_utf8) const;
  // The document's titles (UTF-8) and the list view's title column, in order.
  std::vector<std::string> DocTitles() const;
  std::vector<std::string> ListTitles() const;
  // Index of a title (UTF-8) in the document's catalogue, -1 when absent.
  int DocIndex(const std::string& title_utf8) const;
  bool SelectTitle(const std::string& title_utf8);

  // Command blocks taken since the last ClearCommands, and how many had `code`.
  std::vector<sim::CommandRecord> Commands();
  int CountCommands(std::uint8_t code);
  void ClearCommands();

  // Waits (processing events) until `done` holds or `timeout_ms` passed; true when it held.
  static bool WaitFor(const std::function<bool()>& done, int timeout_ms = 20000);

  CMessageRecorder m_boxes;
  CModalScript m_dialogs;
  simtest::RecorderFixture m_recorder;
  RemoteRecord m_remote;  // outlives the window's remote controllers
  std::unique_ptr<CTaviCtrlApp> m_app;

 private:
  std::mutex m_commandsMutex;
  std::vector<sim::CommandRecord> m_commands;
  std::function<void(sim::RecorderConfig&)> m_adjust;
  std::uint32_t m_nextDate = 1200000000u;
};

// The box's text and caption and icon, for comparing with what a flow must show.
struct Box {
  QString m_text;
  QString m_caption;
  MessageIcon m_icon;
};
std::vector<Box> BoxesOf(const CMessageRecorder& boxes);
bool operator==(const Box& a, const Box& b);
void PrintTo(const Box& box, std::ostream* os);
// A box from the string table.
Box BoxOf(int text_id, int caption_id, MessageIcon icon);
Box BoxOf(const char* text_utf8, const char* caption_utf8, MessageIcon icon);

}  // namespace optest
