/*
 * Turns the engine's readings into the texts and zones the Loudness window and its saved table
 * use. TargetInfo and TargetCaptions read one fixed table of four targets. ZoneOf and ValueText
 * judge and format a single value. RowTexts fills a row's eleven cells from a reading, and
 * TableHeading with TableLine build the tab-separated report, whose value columns follow those
 * cells.
 */
#include "loudness/LoudnessTable.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdint>

namespace ostrel {

namespace {
// The order is the index stored as the target and used by the combo box: entry i must be the
// target with value i.
const LoudnessTargetInfo kTargets[] = {
    {"EBU R128 (\u221223 LUFS)", -23.0},
    {"ATSC A/85 (\u221224 LKFS)", -24.0},
    {"Streaming (\u221216 LUFS)", -16.0},
    {"Streaming (\u221214 LUFS)", -14.0},
};
static_assert(std::size(kTargets) == kLoudnessTargets);
}  // namespace

LoudnessTargetInfo TargetInfo(int target) {
  // Any index outside 0..3, such as -1 from an empty combo box, gives the first entry.
  return target >= 0 && target < kLoudnessTargets ? kTargets[target] : kTargets[0];
}

QStringList TargetCaptions() {
  QStringList list;
  for (const auto& t : kTargets) list << QString::fromUtf8(t.caption);
  return list;
}

LoudnessZone ZoneOf(double lufs, double target, double tolerance) {
  // Compared at the shown precision, so that a value shown as -22.0 against -23 is within.
  const double shown = std::round(lufs * 10.0) / 10.0;
  // A value that is not finite, such as silence's -inf, is below. With target -23 and tolerance 1,
  // -21.96 shows as -22.0 and is within, while -21.94 shows as -21.9 and is above.
  if (!std::isfinite(lufs) || shown < target - tolerance - 1e-9) return LoudnessZone::Below;
  if (shown > target + tolerance + 1e-9) return LoudnessZone::Above;
  return LoudnessZone::Within;
}

QString ValueText(double value) {
  if (std::isnan(value)) return kNoValue;
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
  // -0.04 rounds to "-0.0" otherwise.
  const double rounded = std::round(value * 10.0) / 10.0;
  return QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 1);
}

LoudnessRowTexts RowTexts(const LoudnessReading& reading) {
  LoudnessRowTexts row;
  const LoudnessValues& v = reading.values;
  // A refused reading (non-empty refusal text) shows only dashes. Momentary and short-term also
  // need the input to be live; the kept values need data since the last reset.
  const bool measurable = reading.refused.isEmpty();
  const bool live = measurable && reading.live;
  row.cells[0] = live && v.hasMomentary ? ValueText(v.momentary) : kNoValue;
  row.cells[1] = live && v.hasShortTerm ? ValueText(v.shortTerm) : kNoValue;
  const bool kept = measurable && v.hasData;
  row.cells[2] = kept ? ValueText(v.integrated) : kNoValue;
  row.cells[3] = kept ? ValueText(v.range) : kNoValue;
  row.cells[4] = kept ? ValueText(v.truePeak[0]) : kNoValue;
  row.cells[5] = kept ? ValueText(v.truePeak[1]) : kNoValue;
  row.cells[6] = kept ? ValueText(v.maxMomentary) : kNoValue;
  row.cells[7] = kept ? ValueText(v.maxShortTerm) : kNoValue;
  const double peak = std::max(v.truePeak[0], v.truePeak[1]);
  row.cells[8] = kept && std::isfinite(v.integrated) && std::isfinite(peak)
                     ? ValueText(peak - v.integrated)
                     : kNoValue;
  row.cells[9] = kept ? DurationText(v.seconds) : kNoValue;
  row.cells[10] = kept ? QString::number(v.gaps) : kNoValue;
  return row;
}

QString DurationText(double seconds) {
  // Negative seconds give 0:00:00, and so does NaN, because std::max keeps the 0.0. For example,
  // 3725.9 s gives 1:02:05.
  const auto s = std::int64_t(std::max(0.0, std::floor(seconds)));
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600)
      .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString TableHeading() {
  return QStringLiteral(
      "Time\tInput\tLabels\tM (LUFS)\tS (LUFS)\tI (LUFS)\tLRA (LU)\tTP L (dBTP)\tTP R (dBTP)"
      "\tMax M (LUFS)\tMax S (LUFS)\tPLR (LU)\tMeasured\tGaps\tFirst audio\tLast audio");
}

QString TableLine(const QDateTime& time, int input, const QString& labels,
                  const LoudnessRowTexts& row, const QDateTime& first, const QDateTime& last) {
  const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
  // Sixteen fields in the heading's order: time, input, labels, the eleven cells, then first and
  // last audio.
  QStringList fields{time.toString(format), QString::number(input), labels};
  for (const QString& cell : row.cells) fields << cell;
  fields << (first.isValid() ? first.toString(format) : QString())
         << (last.isValid() ? last.toString(format) : QString());
  return fields.join(QLatin1Char('\t'));
}

}  // namespace ostrel
