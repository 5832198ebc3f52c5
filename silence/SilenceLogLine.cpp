/*
 * Builds the silence log's texts from plain values: a channel's alarm line, its return line, and
 * the time, level and duration pieces they share. Each line routes its label through OneLine so
 * that one entry stays one line, and the date and time come from the given locale, so the same
 * moment reads differently per locale.
 */
#include "silence/SilenceLogLine.h"

#include "metering/LevelMeterCore.h"
#include "platform/OneLine.h"

namespace ostrel {

namespace {
// The locale's long time format with its time-zone fields taken out: the log has always
// shown the wall-clock time only.
QString TimeFormatWithoutZone(const QLocale& locale) {
  // Apostrophes open and close quoted literal text, so a 't' inside quotes is kept; an unquoted
  // 't' is a zone field and is dropped. simplified() then removes the space left behind, e.g.
  // "h:mm:ss AP t" becomes "h:mm:ss AP".
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (QChar c : format) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    out += c;
  }
  return out.simplified();
}
}  // namespace

int SilenceLogThreshold(int channel) {
  // Channel 5 gives 8, channel 17 gives 24; anything above 16, out of range or not, gives 24.
  if (channel <= 2) return 2;
  if (channel <= 4) return 4;
  if (channel <= 8) return 8;
  if (channel <= 16) return 16;
  return 24;
}

QString SilenceLogTime(const QDateTime& when, const QLocale& locale) {
  const QString date = locale.toString(when.date(), QLocale::ShortFormat);
  // At 00:00:00 exactly only the date is written; one second later the time appears.
  if (when.time() == QTime(0, 0)) return date;
  return date + QLatin1Char(' ') + locale.toString(when.time(), TimeFormatWithoutZone(locale));
}

QString SilenceLevelText(int blockPeak, const QLocale& locale) {
  // The meter's text always has a point; the log speaks the user's notation.
  QString text = LevelMeterCore::LevelToDbText(blockPeak, 32768, 0);
  return text.replace(QLatin1Char('.'), locale.decimalPoint());
}

QString SilenceLogLine(int channel, const QString& label, int blockPeak, const QDateTime& when,
                       const QLocale& locale) {
  return QStringLiteral("Level ") + QString::number(channel) + QStringLiteral(" : - ") +
         OneLine(label) + QStringLiteral("-   ") + SilenceLevelText(blockPeak, locale) + QStringLiteral(" dB  -->") +
         QStringLiteral(" Time: ") + SilenceLogTime(when, locale);
}

QString SilentTimeText(qint64 seconds) {
  if (seconds < 0) seconds = 0;
  // Hours are not wrapped at 24 and are not padded; minutes and seconds are two digits, e.g. 3725
  // gives "1:02:05".
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString SilenceReturnLine(int channel, const QString& label, qint64 silentSeconds,
                          const QDateTime& when, const QLocale& locale) {
  return QStringLiteral("Level ") + QString::number(channel) + QStringLiteral(" : - ") +
         OneLine(label) + QStringLiteral("-   back after ") + SilentTimeText(silentSeconds) +
         QStringLiteral("  --> Time: ") + SilenceLogTime(when, locale);
}

}  // namespace ostrel
