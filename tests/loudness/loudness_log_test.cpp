// The loudness log over time: a CSV file per input and day with a heading, one line per
// look, a new file at midnight, labels quoted as CSV needs, and a clear error where it cannot
// write; and the programme report as CSV.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include "loudness/LoudnessLog.h"

namespace ostrel {
namespace {

QStringList ReadLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {"(missing)"};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

LoudnessReading Live(double s) {
  LoudnessReading r;
  r.live = true;
  r.values.hasData = r.values.hasMomentary = r.values.hasShortTerm = true;
  r.values.momentary = s + 1;
  r.values.shortTerm = s;
  r.values.integrated = -23.04;
  r.values.range = 4.0;
  r.values.truePeak = {-3.0, -std::numeric_limits<double>::infinity()};
  return r;
}

TEST(LoudnessCsvLog, OneFilePerInputAndDayWithItsHeadingOnce) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("state/ostrel/loudness");  // made when needed
  const QDateTime evening(QDate(2026, 12, 14), QTime(23, 59, 59));
  QString error;
  {
    LoudnessCsvLog log(folder);
    ASSERT_TRUE(log.Write(3, "VOX, lead / \"GTR\"", Live(-20), evening, &error))
        << error.toStdString();
    ASSERT_TRUE(log.Write(3, "VOX", LoudnessReading{}, evening.addSecs(1), &error));
  }
  {
    LoudnessCsvLog again(folder);  // the next start appends, without a second heading
    ASSERT_TRUE(again.Write(3, "VOX", Live(-30), evening.addSecs(2), &error));
  }
  EXPECT_EQ(ReadLines(folder + "/loudness-2026-12-14-input03.csv"),
            QStringList({LoudnessCsvLog::Heading(),
                         "2026-12-14T23:59:59,3,\"VOX, lead / \"\"GTR\"\"\",-19.0,-20.0,-23.0,4.0,"
                         "-3.0,-inf"}));
  EXPECT_EQ(ReadLines(folder + "/loudness-2026-12-15-input03.csv"),
            QStringList({LoudnessCsvLog::Heading(), "2026-12-15T00:00:00,3,VOX,,,,,,",
                         "2026-12-15T00:00:01,3,VOX,-29.0,-30.0,-23.0,4.0,-3.0,-inf"}));
}

TEST(LoudnessCsvLog, AFolderThatCannotBeMadeIsAnErrorWithItsName) {
  LoudnessCsvLog log("/dev/null/loudness");
  QString error;
  EXPECT_FALSE(log.Write(1, "1 / 2", Live(-20), QDateTime::currentDateTime(), &error));
  EXPECT_TRUE(error.contains("/dev/null/loudness")) << error.toStdString();
  // Input numbers outside 1..12 are ignored, not written anywhere.
  EXPECT_TRUE(log.Write(13, "x", Live(-20), QDateTime::currentDateTime(), &error));
}

TEST(LoudnessCsvLog, TablesBecomeCsvWithQuotesWhereNeeded) {
  EXPECT_EQ(TabsToCsv({"a\tb c\td,e\tf\"g", "\t"}), QStringList({"a,b c,\"d,e\",\"f\"\"g\"", ","}));
}

}  // namespace
}  // namespace ostrel
