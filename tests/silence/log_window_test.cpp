// The log window: its controls, pausing and resuming the log, clearing, closing, and saving
// the lines through the (replaced) save dialog.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "platform/ExceptionReport.h"
#include "platform/FileDialog.h"
#include "platform/Notice.h"
#include "platform/store/SqlProbe.h"
#include "silence/SilenceDetector.h"
#include "silence/uLogFile.h"

namespace ostrel {
namespace {

class LogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    CreateWindowSet();
    previousNotice_ =
        SetComponentMessageHandler([this](const QString& caption, const QString& text) {
          messages_ << caption + ": " + text;
        });
    // The dialog answers with whatever the test has chosen and remembers what it was shown.
    fLogFile->SaveDialog1->SetChooser([this](const TFileDialog& d) {
      shown_ = {d.Title, d.QtFilter(), d.DefaultExt, d.StartFolder()};
      ++dialogRuns_;
      return answer_;
    });
  }
  void TearDown() override {
    SetComponentMessageHandler(previousNotice_);
    DestroyWindowSet();
  }
  void AddLines(const QStringList& lines) {
    for (const QString& l : lines) fLogFile->AddLine(l);
  }
  void SaveAs(const QString& path) {
    answer_ = path;
    fLogFile->btn_Save->click();
  }

  test::ScopedConfigHome config_;
  QTemporaryDir dir_;
  MessageNotice previousNotice_;
  QStringList messages_;
  QString answer_;
  QStringList shown_;
  int dialogRuns_ = 0;
};

TEST_F(LogWindowTest, ControlsAndTheirPlaces) {
  EXPECT_EQ(fLogFile->windowTitle(), "Logfile");
  EXPECT_EQ(fLogFile->size(), QSize(438, 460));
  EXPECT_TRUE(fLogFile->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(fLogFile->windowFlags() & Qt::Tool);
  EXPECT_FALSE(fLogFile->isVisible());
  EXPECT_EQ(fLogFile->font().family(), "Arial");
  EXPECT_EQ(fLogFile->font().pointSize(), 8);
  EXPECT_EQ(fLogFile->Label1->text(), "Logfile for the Multi Level Ostrel");
  EXPECT_EQ(fLogFile->Label1->font().pixelSize(), 19);
  EXPECT_TRUE(fLogFile->Label1->font().bold());
  EXPECT_TRUE(fLogFile->logMemo->isReadOnly());
  EXPECT_EQ(fLogFile->logMemo->geometry(), QRect(32, 56, 385, 313));
  EXPECT_EQ(fLogFile->logMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  const struct {
    QPushButton* button;
    const char* name;
    const char* caption;
    QPoint at;
  } buttons[] = {{fLogFile->btn_stoplog, "btn_stoplog", "Stop Logfile", {40, 384}},
                 {fLogFile->btn_startlog, "btn_startlog", "Start Logfile", {264, 384}},
                 {fLogFile->btn_clear, "btn_clear", "Clear", {184, 400}},
                 {fLogFile->btn_Save, "btn_Save", "Save Logfile as", {40, 416}},
                 {fLogFile->btn_close, "btn_close", "Close without saving", {264, 416}}};
  for (const auto& b : buttons) {
    EXPECT_EQ(b.button->objectName(), b.name);
    EXPECT_EQ(b.button->text(), b.caption);
    EXPECT_EQ(b.button->pos(), b.at);
  }
}

TEST_F(LogWindowTest, StopLogfilePausesTheLogAndRestartsEverySilenceCount) {
  fMain->LogActive = true;
  for (int n = 1; n <= 24; ++n) fMain->Detector().SetSilenceCount(n, 100 + n);
  fMain->Detector().SetQuietSeen(5, true);
  fLogFile->btn_stoplog->click();
  EXPECT_FALSE(fMain->LogActive);
  for (int n = 1; n <= 24; ++n) EXPECT_EQ(fMain->Detector().SilenceCount(n), 0) << n;
  EXPECT_TRUE(fMain->Detector().QuietSeen(5));  // the flags are not the log window's

  fLogFile->btn_startlog->click();
  EXPECT_TRUE(fMain->LogActive);
}

TEST_F(LogWindowTest, ClearEmptiesTheLogAndCloseKeepsIt) {
  AddLines({"one", "two"});
  fLogFile->show();
  fLogFile->btn_close->click();
  EXPECT_FALSE(fLogFile->isVisible());
  EXPECT_EQ(fLogFile->Lines(), QStringList({"one", "two"}));
  fLogFile->show();
  EXPECT_EQ(fLogFile->logMemo->toPlainText(), "one\ntwo");
  // A later save still writes the kept lines.
  SaveAs(dir_.filePath("kept.txt"));
  EXPECT_EQ(test::ReadAll(dir_.filePath("kept.txt")), QByteArray("one\r\ntwo\r\n"));

  fLogFile->btn_clear->click();
  EXPECT_TRUE(fLogFile->Lines().isEmpty());
}

TEST_F(LogWindowTest, SavingWritesOneLinePerEntryEndedByCrLf) {
  AddLines({"Level 3 : - Git-   -47.39 dB  --> Time: 01/02/2024 13:04:05",
            "Level 4 : - Bas-   -Inf dB  --> Time: 01/02/2024 13:04:06"});
  const struct {
    const char* chosen;
    const char* written;
  } cases[] = {
      {"log.txt", "log.txt"}, {"no-extension", "no-extension.txt"}, {"log.old", "log.old"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    SaveAs(dir_.filePath(c.chosen));
    EXPECT_EQ(test::ReadAll(dir_.filePath(c.written)),
              "Level 3 : - Git-   -47.39 dB  --> Time: 01/02/2024 13:04:05\r\n"
              "Level 4 : - Bas-   -Inf dB  --> Time: 01/02/2024 13:04:06\r\n");
  }
  // The last dialog started where the saves before it went.
  EXPECT_EQ(shown_, QStringList({"Save Multi Level Ostrel logfile", "Multi Level Ostrel (*.txt)",
                                 "txt", dir_.path()}));
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(LogWindowTest, SavingReplacesAnExistingFileAndAnEmptyLogWritesAnEmptyFile) {
  const QString path = dir_.filePath("log.txt");
  ASSERT_TRUE(test::WriteAll(path, "old content that is longer than the new\r\n"));
  AddLines({"new"});
  SaveAs(path);
  EXPECT_EQ(test::ReadAll(path), QByteArray("new\r\n"));

  fLogFile->btn_clear->click();
  SaveAs(path);
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(test::ReadAll(path), QByteArray());
}

TEST_F(LogWindowTest, CancellingTheDialogWritesNothing) {
  AddLines({"line"});
  SaveAs(QString());
  EXPECT_EQ(dialogRuns_, 1);
  EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(LogWindowTest, AFileThatCannotBeWrittenShowsAnErrorAndKeepsTheLines) {
  AddLines({"first", "second"});
  const QString unwritable = dir_.filePath("no-such-folder/log.txt");
  SaveAs(unwritable);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].contains(QDir::toNativeSeparators(unwritable)))
      << messages_[0].toStdString();
  EXPECT_EQ(fLogFile->Lines(), QStringList({"first", "second"}));
  // A folder in place of the file fails the same way.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.txt"));
  SaveAs(dir_.filePath("taken.txt"));
  EXPECT_EQ(messages_.size(), 2);
  EXPECT_EQ(fLogFile->Lines(), QStringList({"first", "second"}));
}

TEST_F(LogWindowTest, TheDialogStartsInTheFolderOfTheLastSuccessfulSaveElseInDocuments) {
  const QString documents = TFileDialog::UserDocumentsFolder();
  const QString workingFolder = QDir::currentPath();
  // Nothing saved yet: the user's documents (or home) folder, not the program's folder.
  SaveAs(QString());
  EXPECT_EQ(shown_.value(3), documents);
  EXPECT_NE(QDir(shown_.value(3)), QDir(QCoreApplication::applicationDirPath()));

  // A save that works is remembered, and the next dialog starts there.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("logs"));
  SaveAs(dir_.filePath("logs/a.txt"));
  SaveAs(QString());
  EXPECT_EQ(shown_.value(3), dir_.filePath("logs"));
  EXPECT_EQ(ReadString("Export Folder", {}), dir_.filePath("logs"));

  // A save that fails leaves it as it was.
  SaveAs(dir_.filePath("missing/b.txt"));
  SaveAs(QString());
  EXPECT_EQ(shown_.value(3), dir_.filePath("logs"));

  // A remembered folder that has gone: documents again.
  ASSERT_TRUE(QDir(dir_.filePath("logs")).removeRecursively());
  SaveAs(QString());
  EXPECT_EQ(shown_.value(3), documents);
  EXPECT_EQ(QDir::currentPath(), workingFolder);
}

TEST_F(LogWindowTest, ALongWatchKeepsTheNewestLinesAndSaysHowManyWentBeforeThem) {
  fLogFile->MaxLines = 5;
  for (int i = 1; i <= 5; ++i) fLogFile->AddLine(QString("line %1").arg(i));
  EXPECT_EQ(fLogFile->Lines(), QStringList({"line 1", "line 2", "line 3", "line 4", "line 5"}));
  fLogFile->AddLine("line 6");
  EXPECT_EQ(fLogFile->Lines(),
            QStringList({"--- 1 older lines let go: the log keeps its newest 5 ---", "line 2",
                         "line 3", "line 4", "line 5", "line 6"}));
  for (int i = 7; i <= 12; ++i) fLogFile->AddLine(QString("line %1").arg(i));
  EXPECT_EQ(fLogFile->Lines(),
            QStringList({"--- 7 older lines let go: the log keeps its newest 5 ---", "line 8",
                         "line 9", "line 10", "line 11", "line 12"}));
  // The saved file says so too.
  SaveAs(dir_.filePath("capped.txt"));
  EXPECT_TRUE(
      test::ReadAll(dir_.filePath("capped.txt"))
          .startsWith("--- 7 older lines let go: the log keeps its newest 5 ---\r\nline 8\r\n"));

  // Clearing starts a new count.
  fLogFile->btn_clear->click();
  for (int i = 1; i <= 6; ++i) fLogFile->AddLine(QString("again %1").arg(i));
  EXPECT_EQ(fLogFile->Lines().first(), "--- 1 older lines let go: the log keeps its newest 5 ---");
  EXPECT_EQ(fLogFile->Lines().size(), 6);
}

// The window shows the newest lines and says what it leaves out; every kept line is still in
// the log and in its file.
TEST_F(LogWindowTest, TheWindowShowsTheNewestLinesAndSavingWritesAllKept) {
  fLogFile->MaxLines = 10;
  fLogFile->ShownLines = 4;
  fLogFile->show();
  auto shown = [] { return fLogFile->logMemo->toPlainText().split('\n'); };
  for (int i = 1; i <= 4; ++i) fLogFile->AddLine(QString("line %1").arg(i));
  EXPECT_EQ(shown(), QStringList({"line 1", "line 2", "line 3", "line 4"}));
  for (int i = 5; i <= 8; ++i) fLogFile->AddLine(QString("line %1").arg(i));
  const QStringList view = shown();
  ASSERT_GE(view.size(), 5);
  EXPECT_EQ(view.first(), TfLogFile::NotShownNotice(8, view.size() - 1));
  EXPECT_EQ(view.last(), "line 8");
  EXPECT_EQ(view.mid(1), fLogFile->Lines().mid(8 - (view.size() - 1)));
  EXPECT_EQ(fLogFile->Lines().size(), 8);  // all of them kept
  for (int i = 9; i <= 13; ++i) fLogFile->AddLine(QString("line %1").arg(i));
  EXPECT_EQ(fLogFile->Lines().first(), TfLogFile::DroppedNotice(3, 10));
  EXPECT_EQ(fLogFile->Lines().size(), 11);
  EXPECT_EQ(shown().last(), "line 13");
  // Closed, the window holds nothing; shown again, it shows the newest lines at once.
  fLogFile->hide();
  EXPECT_TRUE(fLogFile->logMemo->toPlainText().isEmpty());
  fLogFile->AddLine("line 14");
  fLogFile->show();
  EXPECT_EQ(shown().first(), TfLogFile::NotShownNotice(10, 4));
  EXPECT_EQ(shown().mid(1), QStringList({"line 11", "line 12", "line 13", "line 14"}));
  SaveAs(dir_.filePath("all.txt"));
  const QString saved = test::ReadAll(dir_.filePath("all.txt"));
  EXPECT_TRUE(saved.contains("\r\nline 5\r\n")) << saved.toStdString();
  EXPECT_TRUE(saved.endsWith("line 14\r\n"));
}

TEST_F(LogWindowTest, TheLogHoldsAHundredThousandLines) {
  ASSERT_EQ(fLogFile->MaxLines, 100000);
  for (int i = 1; i <= 100002; ++i) fLogFile->AddLine(QString::number(i));
  const QStringList lines = fLogFile->Lines();
  ASSERT_EQ(lines.size(), 100001);
  EXPECT_EQ(lines[0], "--- 2 older lines let go: the log keeps its newest 100000 ---");
  EXPECT_EQ(lines[1], "3");
  EXPECT_EQ(lines.last(), "100002");
}

// With no folder to keep the lines in, the watch keeps logging, in memory, and says so once.
TEST_F(LogWindowTest, ALogThatCannotBeKeptOnDiskIsKeptInMemoryWithANotice) {
  const QByteArray cache = qgetenv("XDG_CACHE_HOME"), tmp = qgetenv("TMPDIR");
  qputenv("XDG_CACHE_HOME", "/dev/null/cache");
  qputenv("TMPDIR", "/dev/null/tmp");
  fLogFile->AddLine("first");
  fLogFile->AddLine("second");
  qputenv("XDG_CACHE_HOME", cache);
  qputenv("TMPDIR", tmp);
  auto* notice = qobject_cast<QMessageBox*>(NoticeWindow("log"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->text().contains("kept in memory")) << notice->text().toStdString();
  EXPECT_TRUE(notice->text().contains("/dev/null/cache/ostrel"));
  EXPECT_EQ(fLogFile->Lines(), QStringList({"first", "second"}));
  notice->close();
  QCoreApplication::processEvents();

  // Cleared, the log goes to disk again and has nothing more to tell.
  fLogFile->btn_clear->click();
  fLogFile->AddLine("third");
  EXPECT_EQ(NoticeWindow("log"), nullptr);
  EXPECT_EQ(fLogFile->Lines(), QStringList({"third"}));
}

TEST_F(LogWindowTest, APseudoFileSystemFolderIsNeverStartedInNorRemembered) {
  // As root, a failed save into /proc once made the next dialog open there, where listing
  // /proc/kmsg hung the program for good.
  WriteString("Export Folder", "/proc");
  SaveAs(QString());
  EXPECT_EQ(shown_.value(3), TFileDialog::UserDocumentsFolder());
  SaveAs("/proc/x.txt");
  EXPECT_EQ(messages_.size(), 1);
  SaveAs(QString());
  EXPECT_EQ(shown_.value(3), TFileDialog::UserDocumentsFolder());
  EXPECT_EQ(fLogFile->SaveDialog1->StartFolder(), TFileDialog::UserDocumentsFolder());
  EXPECT_EQ(ReadString("Export Folder", {}), "/proc");  // as stored, never replaced by /proc
}

}  // namespace
}  // namespace ostrel
