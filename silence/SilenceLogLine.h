#pragma once
// The texts of the silence log: one line per alarm with channel, label, level and local date
// and time, e.g. "Level 3 : - Git-   -47.39 dB  --> Time: 01/02/2024 13:04:05", and one line
// when a channel that alarmed is loud again, e.g.
// "Level 3 : - Git-   back after 0:02:35  --> Time: 01/02/2024 13:06:40".

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace ostrel {

// The smallest number of channels in view that shows channel n (1..24): 2, 4, 8, 16 or 24.
int SilenceLogThreshold(int channel);

// The date and time as the log writes them: the locale's short date, a space and its long
// time without the time zone; the time is left out at exactly midnight.
QString SilenceLogTime(const QDateTime& when, const QLocale& locale = QLocale());

// The level of a block peak in dBFS with two decimals and the locale's decimal separator,
// "-Inf" for digital silence: "-47.39" in English, "-47,39" in German.
QString SilenceLevelText(int blockPeak, const QLocale& locale = QLocale());

// The whole line for channel n with its label, the block peak at the alarm and the time.
QString SilenceLogLine(int channel, const QString& label, int blockPeak, const QDateTime& when,
                       const QLocale& locale = QLocale());

// The silent time of a return line: hours (as many digits as needed), minutes and seconds,
// e.g. "0:02:35" or "27:00:09". Negative times count as 0.
QString SilentTimeText(qint64 seconds);

// The line for channel n coming back after `silentSeconds` of silence.
QString SilenceReturnLine(int channel, const QString& label, qint64 silentSeconds,
                          const QDateTime& when, const QLocale& locale = QLocale());

}  // namespace ostrel
