// The headless service's log file: capped like the window's log across restarts, one line
// per entry, and a file that cannot be written told once on standard error while the lines
// go on there, until it can be written again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "service/ServiceLog.h"

namespace ostrel {
namespace {

QStringList FileLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// What a log wrote to its standard error stand-in.
class Captured {
 public:
  Captured() : file_(open_memstream(&buffer_, &size_)) {}
  ~Captured() {
    std::fclose(file_);
    std::free(buffer_);
  }
  std::FILE* File() { return file_; }
  QString Text() {
    std::fflush(file_);
    return QString::fromUtf8(buffer_, qsizetype(size_));
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

TEST(ServiceLog, KeepsTheNewestLinesWithinHalfAgainTheCapAcrossRestarts) {
  constexpr int kMax = 10;
  for (int added : {5, 14, 15, 16, 40, 101}) {
    SCOPED_TRACE(added);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/ostrel.log"));
    {
      ServiceLog log(path, nullptr, kMax);
      // Half the lines in a first run, the rest after a restart: the count carries over.
      for (int i = 1; i <= added / 2; ++i) log.AddLine(QStringLiteral("line %1").arg(i));
    }
    ServiceLog log(path, nullptr, kMax);
    for (int i = added / 2 + 1; i <= added; ++i) log.AddLine(QStringLiteral("line %1").arg(i));
    const QStringList lines = FileLines(path);
    EXPECT_EQ(lines.size(), log.FileLines());
    EXPECT_GE(lines.size(), std::min(added, kMax));
    EXPECT_LT(lines.size(), kMax + kMax / 2);
    // The file holds the newest lines, in order, none lost between them.
    for (int i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i], QStringLiteral("line %1").arg(added - lines.size() + 1 + i));
    EXPECT_TRUE(log.Problem().isEmpty());
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
  }
}

TEST(ServiceLog, EveryEntryStaysOneLineInTheFileAndOnStandardError) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("ostrel.log"));
  Captured err;
  ServiceLog log(path, err.File());
  log.AddLine(QStringLiteral("Level 7 : - A\r\nLevel 7 : - FAKE-   back\x1b[2J\x07"));
  const QStringList lines = FileLines(path);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_FALSE(lines[0].contains(QChar(0x1b)));
  EXPECT_TRUE(lines[0].contains(QStringLiteral("\\r\\nLevel 7")));
  EXPECT_EQ(err.Text(), lines[0] + QLatin1Char('\n'));
  EXPECT_EQ(log.NewestLines(5), lines);
}

TEST(ServiceLog, AFileThatCannotBeWrittenIsToldOnceAndTriedAgainLater) {
  QTemporaryDir dir;
  // The log's folder is taken by a plain file: nothing can be made there.
  const QString blocker = dir.filePath(QStringLiteral("state"));
  {
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString path = blocker + QStringLiteral("/ostrel.log");
  Captured err;
  std::int64_t now = 0;
  ServiceLog told(path, err.File());
  told.Clock = [&now] { return now; };
  told.AddLine(QStringLiteral("first"));
  told.AddLine(QStringLiteral("second"));
  EXPECT_FALSE(told.Problem().isEmpty());
  QString text = err.Text();
  EXPECT_EQ(text.count(QStringLiteral("cannot be written")), 1) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("\nfirst\n")) && text.contains(QStringLiteral("\nsecond\n")));

  // The folder can be made again; within the minute nothing is tried, after it the file
  // takes the lines, and that is told.
  ASSERT_TRUE(QFile::remove(blocker));
  now += 1000;
  told.AddLine(QStringLiteral("third"));
  EXPECT_FALSE(QFile::exists(path));
  now += 10 * ServiceLog::kRetryMs;  // well past the minute, whenever the failure began
  told.AddLine(QStringLiteral("fourth"));
  EXPECT_TRUE(told.Problem().isEmpty());
  EXPECT_EQ(FileLines(path), QStringList{QStringLiteral("fourth")});
  EXPECT_TRUE(err.Text().contains(QStringLiteral("takes the lines again")));
}

TEST(ServiceLog, APlantedLinkIsNotFollowed) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("elsewhere"));
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kept\n");
  }
  const QString path = dir.filePath(QStringLiteral("ostrel.log"));
  ASSERT_TRUE(QFile::link(target, path));
  ServiceLog log(path, nullptr);
  log.AddLine(QStringLiteral("an alarm"));
  EXPECT_FALSE(log.Problem().isEmpty());
  EXPECT_EQ(FileLines(target), QStringList{QStringLiteral("kept")});
}

}  // namespace
}  // namespace ostrel
