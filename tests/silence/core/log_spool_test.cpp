// Where the log's lines are kept: on disk in a file nobody else sees, capped and rewritten
// so it stays small, and in memory, with a reason given, when the disk fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include "silence/LogSpool.h"

namespace ostrel {
namespace {

// Sizes of the process's open files that live in `folder` (by what the kernel says their
// path was): the spool's file, if it is there.
QList<qint64> OpenFileSizesIn(const QString& folder) {
  QList<qint64> sizes;
  for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files)) {
    const QString target = QFile::symLinkTarget(fd.filePath());
    if (!target.startsWith(folder + "/")) continue;
    struct stat st {};
    if (::stat(QFile::encodeName(fd.filePath()).constData(), &st) == 0) sizes << st.st_size;
  }
  return sizes;
}

QStringList Numbered(int from, int to) {
  QStringList lines;
  for (int i = from; i <= to; ++i) lines << QStringLiteral("line %1 äöü").arg(i);
  return lines;
}

TEST(LogSpoolTest, KeepsTheNewestLinesOnDiskInAFileWithNoNameThatStaysSmall) {
  struct Case {
    int maxLines, added;
  };
  for (const Case c : {Case{5, 3}, Case{5, 5}, Case{5, 6}, Case{5, 100}, Case{1, 7},
                       Case{1000, 5000}, Case{0, 4}}) {
    SCOPED_TRACE(testing::Message() << "max " << c.maxLines << ", added " << c.added);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LogSpool spool({dir.path()});
    const QStringList added = Numbered(1, c.added);
    for (const QString& line : added) spool.Add(line, c.maxLines);
    const int kept = std::min(c.maxLines, c.added);
    EXPECT_TRUE(spool.OnDisk()) << spool.Problem().toStdString();
    EXPECT_EQ(spool.Kept(), kept);
    EXPECT_EQ(spool.Dropped(), c.added - kept);
    EXPECT_EQ(spool.All(), added.mid(c.added - kept));
    for (int n : {0, 1, 3, kept, kept + 10})
      EXPECT_EQ(spool.Newest(n), added.mid(c.added - std::min(n, kept)));
    // Nothing in the folder by name; the one open file holds at most half again as many
    // let-go lines as kept ones (the longest line here has 17 bytes).
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    const QList<qint64> sizes = OpenFileSizesIn(dir.path());
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_LE(sizes[0], (kept + kept / 2 + 2) * 17);
  }
}

TEST(LogSpoolTest, OneEntryStaysOneLineWhateverItCarries) {
  QTemporaryDir dir;
  LogSpool spool({dir.path()});
  spool.Add("Input 1 lost: a\nInput 2 is back: forged", 10);
  spool.Add(QString::fromUtf8("Kanal \xE2\x80\xA8 \xF0\x9F\x8E\xB5 fin"), 10);
  spool.Add("", 10);
  ASSERT_EQ(spool.Kept(), 3);
  const QStringList lines = spool.All();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "Input 1 lost: a\\nInput 2 is back: forged");
  EXPECT_EQ(lines[1], QString::fromUtf8("Kanal \\u2028 \xF0\x9F\x8E\xB5 fin"));
  EXPECT_EQ(lines[2], "");
}

TEST(LogSpoolTest, WithNoFolderToWriteTheLinesAreKeptInMemoryAndTheReasonIsGiven) {
  LogSpool spool({"/dev/null/log", "/proc/version/log"});
  const QStringList added = Numbered(1, 8);
  for (const QString& line : added) spool.Add(line, 5);
  EXPECT_FALSE(spool.OnDisk());
  EXPECT_TRUE(spool.Problem().contains("/dev/null/log")) << spool.Problem().toStdString();
  EXPECT_TRUE(spool.Problem().contains("/proc/version/log"));
  EXPECT_EQ(spool.All(), added.mid(3));
  EXPECT_EQ(spool.Dropped(), 3);
}

// A disk that fills up while the watch runs: the file's size limit makes the kernel refuse
// writes as a full disk would, for root too.
TEST(LogSpoolTest, ADiskThatFillsUpLosesNoLineAndAClearTriesTheDiskAgain) {
  QTemporaryDir dir;
  LogSpool spool({dir.path()});
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const QStringList added = Numbered(1, 200);  // about 3 kB, more than the limit
  for (const QString& line : added) spool.Add(line, 150);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);

  EXPECT_FALSE(spool.OnDisk());
  EXPECT_TRUE(spool.Problem().contains("cannot be written")) << spool.Problem().toStdString();
  EXPECT_EQ(spool.All(), added.mid(50));
  EXPECT_EQ(spool.Dropped(), 50);

  spool.Clear();
  EXPECT_TRUE(spool.Problem().isEmpty());
  spool.Add("after", 150);
  EXPECT_TRUE(spool.OnDisk());
  EXPECT_EQ(spool.All(), QStringList{"after"});
  EXPECT_EQ(spool.Dropped(), 0);
}

}  // namespace
}  // namespace ostrel
