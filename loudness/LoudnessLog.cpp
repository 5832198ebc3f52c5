/*
 * Writes each input's reading as a CSV line to a file of its own per input and day, and turns
 * tab-separated tables into CSV. Write keeps one open file per input in open_, opening it again
 * when the day of `when` changes or after a failed write. Line decides which values count as
 * known, and Field leaves the unknown ones empty.
 */
#include "loudness/LoudnessLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include "loudness/LoudnessTable.h"
#include "platform/UserFolders.h"

namespace ostrel {

namespace {
QString Field(double value, bool known) {
  // An unknown value gives an empty field, which a CSV reader sees as missing rather than as a
  // number.
  return known ? ValueText(value) : QString();
}
}  // namespace

QString CsvField(const QString& text) {
  // Text without comma, quote or line break is returned unchanged; otherwise quotes are doubled
  // and the whole is wrapped, so a"b becomes "a""b".
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
      !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
    return text;
  QString quoted = text;
  quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QStringList TabsToCsv(const QStringList& lines) {
  QStringList out;
  for (const QString& line : lines) {
    QStringList fields;
    for (const QString& f : line.split(QLatin1Char('\t'))) fields << CsvField(f);
    out << fields.join(QLatin1Char(','));
  }
  return out;
}

QString LoudnessCsvLog::DefaultFolder() {
  return UserStateFolder() + QStringLiteral("/loudness");
}

QString LoudnessCsvLog::Heading() {
  return QStringLiteral(
      "time,input,labels,momentary_lufs,shortterm_lufs,integrated_lufs,range_lu,"
      "truepeak_left_dbtp,truepeak_right_dbtp");
}

QString LoudnessCsvLog::Line(const QDateTime& when, int input, const QString& labels,
                             const LoudnessReading& r) {
  const LoudnessValues& v = r.values;
  // M and S appear only while the input is live and measurable; I, LRA and peaks appear once
  // anything has been measured, so a stopped input still logs its held values.
  const bool live = r.refused.isEmpty() && r.live;
  const bool kept = r.refused.isEmpty() && v.hasData;
  const QStringList fields{when.toString(Qt::ISODate),
                           QString::number(input),
                           CsvField(labels),
                           Field(v.momentary, live && v.hasMomentary),
                           Field(v.shortTerm, live && v.hasShortTerm),
                           Field(v.integrated, kept),
                           Field(v.range, kept),
                           Field(v.truePeak[0], kept),
                           Field(v.truePeak[1], kept)};
  return fields.join(QLatin1Char(','));
}

QString LoudnessCsvLog::FileName(const QDate& day, int input) {
  // The input is padded to two digits, so input 3 gives input03 and the files sort in order.
  return QStringLiteral("loudness-%1-input%2.csv")
      .arg(day.toString(Qt::ISODate))
      .arg(input, 2, 10, QLatin1Char('0'));
}

LoudnessCsvLog::LoudnessCsvLog(QString folder) : folder_(std::move(folder)) {}

LoudnessCsvLog::~LoudnessCsvLog() = default;

bool LoudnessCsvLog::Write(int input, const QString& labels, const LoudnessReading& reading,
                           const QDateTime& when, QString* error) {
  // An input out of range writes nothing and does not count as an error.
  if (input < 1 || input > LoudnessEngine::kInputs) return true;
  // Indexed by the input number itself; slot 0 stays unused.
  Open& o = open_[std::size_t(input)];
  const QDate day = when.date();
  if (!o.file || o.day != day) {
    o.file.reset();
    if (!QDir().mkpath(folder_)) {
      if (error)
        *error =
            QStringLiteral("Cannot make the folder \"%1\".").arg(QDir::toNativeSeparators(folder_));
      return false;
    }
    auto file = std::make_unique<QFile>(QDir(folder_).filePath(FileName(day, input)));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
      if (error)
        *error = QStringLiteral("Cannot open \"%1\". %2")
                     .arg(QDir::toNativeSeparators(file->fileName()), file->errorString());
      return false;
    }
    // A file reopened for appending already has its heading.
    if (file->size() == 0) file->write((Heading() + QLatin1Char('\n')).toUtf8());
    o.file = std::move(file);
    o.day = day;
  }
  const QByteArray line = (Line(when, input, labels, reading) + QLatin1Char('\n')).toUtf8();
  // The size before writing lets a failed write be cut back to the last whole line.
  const qint64 before = o.file->size();
  if (o.file->write(line) != line.size() || !o.file->flush()) {
    if (error)
      *error = QStringLiteral("Cannot write \"%1\". %2")
                   .arg(QDir::toNativeSeparators(o.file->fileName()), o.file->errorString());
    // No half line stays behind for the next one to follow.
    o.file->resize(before);
    o.file.reset();  // opened afresh at the next line
    return false;
  }
  return true;
}

}  // namespace ostrel
