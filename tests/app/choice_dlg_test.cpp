// The choice dialog: its buttons and message in each mode for one file and for several, what
// each button, Cancel and Escape answer, and the hook that answers instead of the user.

#include "choice_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "qt_test_support.h"
#include "string_table.h"

namespace {

// Runs AskChoice with the real dialog and hands the dialog to `step` once it shows.
int AskWith(int mode, bool several, const QString& name,
            const std::function<void(CChoiceDlg&)>& step) {
  // The timer has to be queued first because AskChoice blocks in the dialog's own event loop. A
  // zero timer fires on an early turn of that loop, when the dialog is the active modal widget.
  // The step must end the dialog, or AskChoice does not return.
  QTimer::singleShot(0, [step] {
    auto* dialog = qobject_cast<CChoiceDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    step(*dialog);
  });
  return AskChoice(mode, several, name);
}

// The captions of the shown answer buttons, by result code (empty for a hidden one).
std::array<QString, kChoiceButtons> ShownCaptions(const CChoiceDlg& dialog) {
  std::array<QString, kChoiceButtons> shown;
  // Result codes count from 1 and the array from 0, so the caption of code 1 lands in slot 0 and
  // that of code 5 in slot 4.
  for (int code = 1; code <= kChoiceButtons; ++code) {
    QPushButton* button = dialog.AnswerButton(code);
    shown[static_cast<std::size_t>(code - 1)] = button->isHidden() ? QString() : button->text();
  }
  return shown;
}

TEST(ChoiceDlg, EachModeShowsItsButtonsForOneFileAndForSeveral) {
  TestApp();
  const QString none;
  struct Row {
    int m_mode;
    bool m_several;
    int m_message;
    std::array<const char*, kChoiceButtons> m_captions;  // nullptr: hidden
  };
  // "Several" adds the second and fifth captions. Mode 2 leaves out the third, the rename button,
  // for one file and for several alike.
  const Row rows[] = {
      {0, false, 28887, {"上書き", nullptr, "ﾌｧｲﾙ名変更", "送信しない", nullptr}},
      {0, true, 28887, {"上書き", "全て上書き", "ﾌｧｲﾙ名変更", "送信しない", "全て送信しない"}},
      {1, false, 28888, {"上書き", nullptr, "ﾌｧｲﾙ名変更", "受信しない", nullptr}},
      {1, true, 28888, {"上書き", "全て上書き", "ﾌｧｲﾙ名変更", "受信しない", "全て受信しない"}},
      {2, false, 28889, {"上書き", nullptr, nullptr, "変換しない", nullptr}},
      {2, true, 28889, {"上書き", "全て上書き", nullptr, "変換しない", "全て変換しない"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.m_mode << " several " << row.m_several);
    std::array<QString, kChoiceButtons> expected;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // A hidden button becomes a null QString here, the same value ShownCaptions gives for it, so
      // the two arrays compare directly.
      expected[i] = row.m_captions[i] ? QString::fromUtf8(row.m_captions[i]) : QString();
    }
    std::array<QString, kChoiceButtons> shown;
    QString message;
    QString title;
    bool cancel_shown = false;
    // AskWith gives back just the answer, so the step copies out what the checks need before its
    // click on Cancel ends the dialog.
    const int answer =
        AskWith(row.m_mode, row.m_several, QStringLiteral("rec.m2t"), [&](CChoiceDlg& dialog) {
          shown = ShownCaptions(dialog);
          message = dialog.MessageLabel()->text();
          title = dialog.windowTitle();
          cancel_shown = !dialog.CancelButton()->isHidden();
          dialog.CancelButton()->click();
        });
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(cancel_shown);
    EXPECT_EQ(title, QString::fromUtf8("確認"));
    // The label shows the table text with "\r\n" turned into "\n". The request checked below keeps
    // the text as loaded, so the two expectations differ on purpose.
    EXPECT_EQ(
        message,
        QStringLiteral("[rec.m2t]") +
            LoadTaviString(row.m_message).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The hook is asked the same question.
    ChoiceRequest request;
    ASSERT_TRUE(BuildChoiceRequest(row.m_mode, row.m_several, QStringLiteral("rec.m2t"), request));
    EXPECT_EQ(request.m_captions, expected);
    EXPECT_EQ(request.m_message, QStringLiteral("[rec.m2t]") + LoadTaviString(row.m_message));
  }
}

TEST(ChoiceDlg, EachButtonAnswersItsCodeAndCancelAndEscapeAnswerMinusOne) {
  TestApp();
  // Mode 0 for several files is a case that shows all five buttons, so every code has a visible
  // button to click.
  for (int code = 1; code <= kChoiceButtons; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(AskWith(0, true, QStringLiteral("a"),
                      [code](CChoiceDlg& dialog) { dialog.AnswerButton(code)->click(); }),
              code);
  }
  EXPECT_EQ(AskWith(1, false, QStringLiteral("a"),
                    [](CChoiceDlg& dialog) {
                      // sendEvent delivers the key straight to the dialog and returns when it is
                      // handled, so the test does not depend on which window has the focus.
                      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                      QApplication::sendEvent(&dialog, &escape);
                    }),
            -1);
  EXPECT_EQ(AskWith(1, false, QStringLiteral("a"), [](CChoiceDlg& dialog) { dialog.close(); }), -1);
  // Enter takes the default button, the first one.
  EXPECT_EQ(AskWith(2, false, QStringLiteral("a"),
                    [](CChoiceDlg& dialog) {
                      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                      QApplication::sendEvent(&dialog, &enter);
                    }),
            1);
}

TEST(ChoiceDlg, ABadModeOrAMissingNameAnswersMinusOneWithoutAsking) {
  TestApp();
  // The hook would answer 1, so a result of -1 cannot come from it, and the counter proves that it
  // was not called.
  int asked = 0;
  SetChoiceHook([&asked](const ChoiceRequest&) {
    ++asked;
    return 1;
  });
  EXPECT_EQ(AskChoice(3, false, QStringLiteral("a")), -1);
  EXPECT_EQ(AskChoice(-1, true, QStringLiteral("a")), -1);
  EXPECT_EQ(AskChoice(0, false, QString()), -1);
  EXPECT_EQ(asked, 0);
  // The hook holds a reference to a local variable, so it must be removed before the test returns.
  // An empty function does that and gives later tests the real dialog again.
  SetChoiceHook({});
}

TEST(ChoiceDlg, TheHookAnswersInsteadOfTheUser) {
  TestApp();
  std::vector<ChoiceRequest> asked;
  SetChoiceHook([&asked](const ChoiceRequest& request) {
    asked.push_back(request);
    return 4;
  });
  QWidget owner;
  EXPECT_EQ(AskChoice(2, true, QString::fromUtf8("番組.mpg"), &owner), 4);
  // Removed ahead of the assertions: a failing ASSERT leaves the test at once, and the hook would
  // then keep a reference to the dead vector.
  SetChoiceHook({});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].m_owner, &owner);
  EXPECT_EQ(asked[0].m_mode, 2);
  EXPECT_TRUE(asked[0].m_several);
  EXPECT_EQ(asked[0].m_fileName, QString::fromUtf8("番組.mpg"));
  EXPECT_TRUE(asked[0].m_message.startsWith(QString::fromUtf8("[番組.mpg](形式変換後ﾌｧｲﾙ名)")));
}

TEST(ChoiceDlg, DefaultsBeforeAModeSetsTheCaptions) {
  TestApp();
  CChoiceDlg dialog;
  // Before an answer is given the result is already -1, the same value Cancel gives.
  EXPECT_EQ(dialog.Result(), -1);
  const char* defaults[] = {"はい", "全て はい", "変更", "いいえ", "全て いいえ"};
  for (int code = 1; code <= kChoiceButtons; ++code) {
    EXPECT_EQ(dialog.AnswerButton(code)->text(), QString::fromUtf8(defaults[code - 1]));
    EXPECT_EQ(dialog.AnswerButton(code)->objectName(),
              QString::number(kChoiceButtonIds[static_cast<std::size_t>(code - 1)]));
  }
  EXPECT_EQ(dialog.CancelButton()->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));
  // 0 and 6 lie just outside the valid codes 1 to 5 and give null, not a neighbouring button.
  EXPECT_EQ(dialog.AnswerButton(0), nullptr);
  EXPECT_EQ(dialog.AnswerButton(6), nullptr);
}

}  // namespace
