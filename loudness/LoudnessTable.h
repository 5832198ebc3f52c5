#pragma once
// What the Loudness window shows and saves, apart from drawing it: the two targets, how a
// value compares with the target, the texts of the values and the lines of the saved table.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "loudness/LoudnessEngine.h"

namespace ostrel {

// The choice stored as "Loudness Target" (and per input, see the window).
enum class LoudnessTarget { Ebu = 0, Atsc = 1, Streaming16 = 2, Streaming14 = 3 };
inline constexpr int kLoudnessTargets = 4;

struct LoudnessTargetInfo {
  const char* caption;  // as the window's list shows it
  double lufs;
};
// The target's caption and level; an out-of-range value gives EBU R128.
LoudnessTargetInfo TargetInfo(int target);
// The targets' captions, in the order of their values.
QStringList TargetCaptions();

// Allowed deviation from the target, in LU, either way.
inline constexpr double kTargetTolerance = 1.0;
// True peaks above this are too high for delivery.
inline constexpr double kTruePeakLimit = -1.0;

enum class LoudnessZone { Within, Above, Below };
// Where a loudness value lies against the target and its tolerance. The edges of the
// tolerance count as within; silence is below.
LoudnessZone ZoneOf(double lufs, double target, double tolerance = kTargetTolerance);

// The text for "no value": the input is stopped, lost or cannot be measured.
inline const QString kNoValue = QStringLiteral("\u2014");
// A value with one decimal ("-23.0"); "-inf" for silence.
QString ValueText(double value);

// One input's values as the window shows them: live values only while the input runs,
// the integrated value, range, peaks and maxima kept until reset. Columns: M, S, I, LRA,
// TP L, TP R, max M, max S, PLR (the larger true peak above the integrated value), the time
// measured (h:mm:ss) and the gaps in it.
inline constexpr int kLoudnessColumns = 11;
struct LoudnessRowTexts {
  QString cells[kLoudnessColumns];
};
// Seconds as h:mm:ss.
QString DurationText(double seconds);
LoudnessRowTexts RowTexts(const LoudnessReading& reading);

// The saved table (the programme report): a heading, then one tab-separated line per input
// with the time.
QString TableHeading();
// After the values: when the audio measured first and last came (empty before any).
QString TableLine(const QDateTime& time, int input, const QString& labels,
                  const LoudnessRowTexts& row, const QDateTime& first = {},
                  const QDateTime& last = {});

}  // namespace ostrel
