/*
 * Shows every input's loudness values, an S bar against its target and an optional five-minute
 * history, and drives the loudness alarms and the CSV log. The constructor restores the settings,
 * hooks each input's capture callbacks into engine_ and starts its worker, so measuring goes on
 * whether the window is shown or not. Timer1 runs only while the window is shown: it rebuilds
 * rows_ from engine snapshots and asks TLoudnessGrid to repaint only the changed rectangles.
 * WatchTimer ticks each second while alarms or the CSV log are on, writing log lines and passing
 * readings to watch_. Per-input targets live in targets_ and are resolved by LimitsOf.
 */
#include "loudness/uLoudness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>

#include <cmath>
#include <iterator>

#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/MMWavIn.h"
#include "metering/MMLevel.h"
#include "platform/ExceptionReport.h"
#include "platform/FileDialog.h"
#include "platform/Notice.h"
#include "platform/WindowStyle.h"
#include "platform/controls/MMGraphicControl.h"
#include "platform/controls/MMLEDLabel.h"
#include "silence/AlarmCommand.h"
#include "silence/SilenceLogLine.h"
#include "silence/uAlarmActions.h"
#include "silence/uLogFile.h"

namespace ostrel {

namespace {
constexpr int kMargin = 8;
constexpr int kToolbarHeight = 25;
constexpr int kRowHeight = 22;
constexpr int kLabelWidth = 120;
constexpr int kValueWidth = 80;
constexpr int kBarWidth = 200;
// 1200 pixels: 120 for the labels, eleven value columns of 80 and 200 for the bar.
constexpr int kGridWidth = kLabelWidth + TfLoudness::kValueColumns * kValueWidth + kBarWidth;
// The history: one pixel a second, from 10 LU below the target to 5 LU above it.
constexpr int kHistoryWidth = int(LoudnessMeter::kHistorySeconds);
// The history starts 4 pixels right of the grid, at x 1204.
constexpr int kHistoryLeft = kGridWidth + 4;
constexpr double kHistoryBelow = 10.0, kHistoryAbove = 5.0;
// Passed as every input's true-peak limit while alarms are off.
constexpr double kNoPeakLimit = 1000.0;  // dBTP: no signal goes over it
// The bar spans 20 LU below the target to 10 LU above it.
constexpr double kBarBelow = 20.0, kBarAbove = 10.0;

// Painted by index against RowTexts' cells, so their order must follow the cells; the
// static_assert keeps the counts equal.
const char* const kHeadings[] = {"M (LUFS)",    "S (LUFS)",    "I (LUFS)", "LRA (LU)",
                                 "TP L (dBTP)", "TP R (dBTP)", "Max M",    "Max S",
                                 "PLR (LU)",    "Measured",    "Gaps"};
static_assert(std::size(kHeadings) == TfLoudness::kValueColumns);
const QColor kBackground(Qt::black);
const QColor kNormalText(Qt::white);
const QColor kHeadingText(Qt::lightGray);
const QColor kAbove(Qt::red);
}  // namespace

// The table: headings, one row per input, and the bar of each input's short-term loudness
// against the target with its tolerance marked. Drawn from the window's rows.
class TLoudnessGrid : public QWidget {
 public:
  explicit TLoudnessGrid(TfLoudness* owner) : QWidget(owner), owner_(owner) {
    setObjectName(QStringLiteral("grid"));
    // paintEvent fills its whole region with the background itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setProperty("Tag", 99);  // black like the strips whatever the skin
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ContextMenu) {
      auto* menu = static_cast<QContextMenuEvent*>(e);
      // Row 0 holds the headings, so y 50 gives 50 / 22 - 1 = 1, the second input. Clicks on the
      // headings or below the rows are taken and show nothing.
      const int row = menu->pos().y() / kRowHeight - 1;
      const auto& rows = owner_->Rows();
      if (row < 0 || row >= int(rows.size())) return true;
      owner_->ShowRowMenu(rows[std::size_t(row)].input, rows[std::size_t(row)].labels,
                          menu->globalPos());
      return true;
    }
    if (e->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(e);
      const int row = help->pos().y() / kRowHeight - 1;
      const auto& rows = owner_->Rows();
      // The tooltip is the reading's refusal text, so only rows that cannot be measured show one;
      // anywhere else, a tooltip already shown is hidden.
      if (row >= 0 && row < int(rows.size()) && !rows[std::size_t(row)].tooltip.isEmpty())
        QToolTip::showText(help->globalPos(), rows[std::size_t(row)].tooltip, this);
      else
        QToolTip::hideText();
      return true;
    }
    return QWidget::event(e);
  }

  void paintEvent(QPaintEvent* event) override {
    // Only what changed is asked for (see Timer1Timer): rows and the history outside the
    // region are left alone, so a refresh costs what its changes cost.
    const QRect region = event->rect();
    QPainter p(this);
    p.fillRect(region, kBackground);
    p.setPen(kHeadingText);
    const bool history = owner_->cb_history->isChecked();
    if (history && region.top() < kRowHeight)
      p.drawText(QRect(kHistoryLeft, 0, kHistoryWidth, kRowHeight), Qt::AlignCenter,
                 QStringLiteral("M and S, last 5 minutes"));
    QRect cell(0, 0, kLabelWidth - 6, kRowHeight);
    p.drawText(cell.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Input"));
    for (int c = 0; c < TfLoudness::kValueColumns; ++c) {
      cell = QRect(kLabelWidth + c * kValueWidth, 0, kValueWidth - 6, kRowHeight);
      p.drawText(cell, Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(kHeadings[c]));
    }
    // With eleven columns the bar starts at x 1008 and spans 184 pixels, 8 pixels in from each
    // side of its 200-pixel column.
    const int barLeft = kLabelWidth + TfLoudness::kValueColumns * kValueWidth + 8;
    const int barWidth = kBarWidth - 16;
    p.drawText(QRect(barLeft, 0, barWidth, kRowHeight), Qt::AlignCenter,
               QStringLiteral("S against target"));

    double target = owner_->TargetLufs();
    // Maps target - 20 .. target + 10 onto the bar, clamped at both ends: with target -23, the
    // value -23 lies at 20/30 of 184, 123 pixels in. The lambda reads target by reference, so each
    // row's assignment below moves the scale to that row's own target.
    auto xOf = [&](double lufs) {
      const double t = (lufs - (target - kBarBelow)) / (kBarBelow + kBarAbove);
      return barLeft + int(std::lround(std::clamp(t, 0.0, 1.0) * barWidth));
    };
    int y = kRowHeight;
    for (const TfLoudness::Row& row : owner_->Rows()) {
      // QRect's bottom is inclusive, hence the + 1. Rows outside the region still advance y, so
      // the rows after them land in place.
      if (y >= region.bottom() + 1 || y + kRowHeight <= region.top()) {
        y += kRowHeight;
        continue;
      }
      // Drawn before the check below, so a region that lies only over the history still paints it.
      if (history && region.right() >= kHistoryLeft) DrawHistory(p, row, y);
      if (region.left() >= kGridWidth) {
        y += kRowHeight;
        continue;
      }
      target = row.limits.lufs;
      const double tolerance = row.limits.tolerance;
      // The label turns red while either of the row's alarms holds.
      p.setPen(row.alarmed ? kAbove : kNormalText);
      p.drawText(QRect(6, y, kLabelWidth - 6, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                 row.labels);
      for (int c = 0; c < TfLoudness::kValueColumns; ++c) {
        p.setPen(row.colors[c]);
        p.drawText(QRect(kLabelWidth + c * kValueWidth, y, kValueWidth - 6, kRowHeight),
                   Qt::AlignRight | Qt::AlignVCenter, row.texts.cells[c]);
      }
      const QRect bar(barLeft, y + 5, barWidth, kRowHeight - 10);
      p.fillRect(bar, QColor(40, 40, 40));
      // Filled in S's zone colour up to xOf; the width is 0 at or below target - 20.
      if (row.barShown)
        p.fillRect(QRect(bar.left(), bar.top(), xOf(row.shortTerm) - barLeft, bar.height()),
                   row.colors[1]);
      // The tolerance band's edges and the target itself.
      p.setPen(QColor(Qt::gray));
      p.drawLine(xOf(target - tolerance), y + 3, xOf(target - tolerance), y + kRowHeight - 4);
      p.drawLine(xOf(target + tolerance), y + 3, xOf(target + tolerance), y + kRowHeight - 4);
      p.setPen(kNormalText);
      p.drawLine(xOf(target), y + 2, xOf(target), y + kRowHeight - 3);
      y += kRowHeight;
    }
  }

 private:
  // The row's band of tolerance around its target, then M (grey) and S (in its zone's
  // colour) for each second, newest at the right; a gap leaves a break.
  void DrawHistory(QPainter& p, const TfLoudness::Row& row, int y) {
    const double target = row.limits.lufs;
    const int top = y + 2, height = kRowHeight - 4;
    // Maps target - 10 .. target + 5 upward onto the 18 pixels: with target -23, the value -23
    // lies at 10/15 of 17, 11 pixels above the bottom row.
    auto yOf = [&](double lufs) {
      const double t = (lufs - (target - kHistoryBelow)) / (kHistoryBelow + kHistoryAbove);
      return top + height - 1 - int(std::lround(std::clamp(t, 0.0, 1.0) * (height - 1)));
    };
    p.fillRect(QRect(kHistoryLeft, top, kHistoryWidth, height), QColor(25, 25, 25));
    const int bandTop = yOf(target + row.limits.tolerance);
    // The tolerance band runs from yOf(target + tolerance) at the top, and its height includes
    // both edge rows.
    p.fillRect(QRect(kHistoryLeft, bandTop, kHistoryWidth,
                     yOf(target - row.limits.tolerance) - bandTop + 1),
               QColor(55, 55, 55));
    const int count = int(row.history.size());
    // Each point takes one pixel and the newest ends at the right edge, so a shorter history
    // starts further right.
    int x = kHistoryLeft + kHistoryWidth - count;
    int lastM = -1, lastS = -1;
    for (const LoudnessHistoryPoint& point : row.history) {
      // A NaN short-term value marks a gap: x advances but nothing is drawn, and the next point
      // starts a new trace instead of joining across the gap.
      if (std::isnan(point.shortTerm)) {
        lastM = lastS = -1;
        ++x;
        continue;
      }
      if (std::isfinite(point.momentary)) {
        const int ym = yOf(point.momentary);
        p.setPen(QColor(120, 120, 120));
        // A vertical segment from the previous second's height to this one joins the points into a
        // trace; the first point after a gap is a single pixel.
        p.drawLine(x, lastM < 0 ? ym : lastM, x, ym);
        lastM = ym;
      }
      if (std::isfinite(point.shortTerm)) {
        const int ys = yOf(point.shortTerm);
        const LoudnessZone zone = ZoneOf(point.shortTerm, target, row.limits.tolerance);
        // Below the zone is drawn green here, while the table uses the meter's bar colour.
        p.setPen(zone == LoudnessZone::Above   ? kAbove
                 : zone == LoudnessZone::Below ? QColor(Qt::green)
                                               : kNormalText);
        p.drawLine(x, lastS < 0 ? ys : lastS, x, ys);
        lastS = ys;
      }
      ++x;
    }
  }

  TfLoudness* owner_;
};

TfLoudness::TfLoudness(QWidget* parent) : QWidget(parent, kToolOnTop) {
  SetUpFixedWindow(this, "fLoudness", QStringLiteral("Loudness"), kGridWidth + 2 * kMargin, 200);
  auto* label = new QLabel(QStringLiteral("Target:"), this);
  label->setGeometry(kMargin, kMargin, 50, kToolbarHeight);
  cb_target = new QComboBox(this);
  cb_target->setObjectName(QStringLiteral("cb_target"));
  cb_target->addItems(TargetCaptions());
  cb_target->setGeometry(kMargin + 52, kMargin, 200, kToolbarHeight);
  btn_reset = new QPushButton(QStringLiteral("Reset"), this);
  btn_reset->setObjectName(QStringLiteral("btn_reset"));
  // Both buttons sit at the grid's right edge; FitToRows moves them when the grid widens for the
  // history.
  btn_reset->setGeometry(kMargin + kGridWidth - 2 * 90 - 8, kMargin, 90, kToolbarHeight);
  btn_save = new QPushButton(QStringLiteral("Save\u2026"), this);
  btn_save->setObjectName(QStringLiteral("btn_save"));
  btn_save->setGeometry(kMargin + kGridWidth - 90, kMargin, 90, kToolbarHeight);
  cb_alarm = new QCheckBox(QStringLiteral("Alarm after"), this);
  cb_alarm->setObjectName(QStringLiteral("cb_alarm"));
  cb_alarm->setToolTip(
      QStringLiteral("Log and run the alarm actions when an input's short-term loudness stays "
                     "outside its target's tolerance this long, or its true peak goes over its "
                     "limit; measures while the window is closed too"));
  cb_alarm->setGeometry(kMargin + 270, kMargin, 100, kToolbarHeight);
  se_alarm = new QSpinBox(this);
  se_alarm->setObjectName(QStringLiteral("se_alarm"));
  se_alarm->setRange(LoudnessWatch::kMinAlarmSeconds, LoudnessWatch::kMaxAlarmSeconds);
  se_alarm->setSuffix(QStringLiteral(" s"));
  se_alarm->setGeometry(kMargin + 372, kMargin, 80, kToolbarHeight);
  cb_csvlog = new QCheckBox(QStringLiteral("CSV log"), this);
  cb_csvlog->setObjectName(QStringLiteral("cb_csvlog"));
  cb_csvlog->setGeometry(kMargin + 470, kMargin, 90, kToolbarHeight);
  cb_csvlog->setToolTip(
      QStringLiteral("Write every input's M, S, I, LRA and true peaks once a second into a CSV "
                     "file per input and day in %1; measures while the window is closed too")
          .arg(QDir::toNativeSeparators(CsvLogFolder())));
  cb_history = new QCheckBox(QStringLiteral("History"), this);
  cb_history->setObjectName(QStringLiteral("cb_history"));
  cb_history->setGeometry(kMargin + 570, kMargin, 80, kToolbarHeight);
  cb_history->setToolTip(QStringLiteral(
      "Show each input's momentary (grey) and short-term loudness of the last five minutes "
      "against its target's tolerance"));
  grid = new TLoudnessGrid(this);
  grid->move(kMargin, 2 * kMargin + kToolbarHeight);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Timer1 runs only while the window is shown (see showEvent and hideEvent). WatchTimer runs
  // independently, shown or not.
  Timer1->setInterval(kRefreshMs);
  WatchTimer = new QTimer(this);
  WatchTimer->setObjectName(QStringLiteral("WatchTimer"));
  WatchTimer->setInterval(1000);

  SaveDialog1 = new TFileDialog(TFileDialog::Save, this);
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1->DefaultExt = QStringLiteral("txt");
  SaveDialog1->Filter = QStringLiteral("Loudness table|*.txt|Loudness table (CSV)|*.csv");
  SaveDialog1->Title = QStringLiteral("Save loudness table");
  SaveDialog1->OverwritePrompt = true;
  SaveDialog1->Owner = this;

  connect(btn_reset, &QPushButton::clicked, this, &TfLoudness::btn_resetClick);
  connect(btn_save, &QPushButton::clicked, this, &TfLoudness::btn_saveClick);
  connect(cb_target, &QComboBox::currentIndexChanged, this, &TfLoudness::cb_targetChange);
  connect(Timer1, &QTimer::timeout, this, &TfLoudness::Timer1Timer);
  connect(WatchTimer, &QTimer::timeout, this, &TfLoudness::WatchTimerTimer);

  // A stored index outside the list is pulled to its nearest end.
  cb_target->setCurrentIndex(
      std::clamp(ReadInt(QStringLiteral("Loudness Target"), 0), 0, cb_target->count() - 1));
  // The spin box's range clamps the stored value, and watch_ takes the spin box's value, so both
  // hold the same seconds.
  se_alarm->setValue(ReadInt(QStringLiteral("Loudness Alarm Seconds"), 10));
  watch_.SetAlarmSeconds(se_alarm->value());
  cb_alarm->setChecked(ReadInt(QStringLiteral("Loudness Alarm"), 0) == 1);
  cb_csvlog->setChecked(ReadInt(QStringLiteral("Loudness Log"), 0) == 1);
  cb_history->setChecked(ReadInt(QStringLiteral("Loudness History"), 0) == 1);
  // Comes after cb_alarm is set, because LoadTargets ends in ApplyPeakLimits, which reads that box
  // to choose between each input's limit and kNoPeakLimit.
  LoadTargets();
  // Connected once the stored values are in: loading them changes nothing.
  connect(cb_alarm, &QCheckBox::clicked, this, &TfLoudness::cb_alarmClick);
  connect(cb_csvlog, &QCheckBox::clicked, this, &TfLoudness::cb_csvlogClick);
  connect(cb_history, &QCheckBox::clicked, this, &TfLoudness::cb_historyClick);
  connect(se_alarm, &QSpinBox::valueChanged, this, [this](int seconds) {
    watch_.SetAlarmSeconds(seconds);
    WriteInt(QStringLiteral("Loudness Alarm Seconds"), seconds);
  });
  CentreOnScreen(this);
  // Uses the stored position, or the centred one when none is stored.
  move(ReadInt(QStringLiteral("Loudness Left"), x()), ReadInt(QStringLiteral("Loudness Top"), y()));
  // The captures feed engine_ and FollowWatch starts its worker. Timer1Timer then fills rows_ and
  // sizes the window before it is first shown.
  AttachInputs();
  FollowWatch();
  Timer1Timer();
  // Open at the last close: shown once the program's loop runs, after the main window.
  if (ReadInt(QStringLiteral("Loudness Show"), 0) == 1)
    QTimer::singleShot(0, this, [this] { show(); });
}

// The taps capture this, so they are removed before the engine's worker stops and the window goes.
TfLoudness::~TfLoudness() {
  DetachInputs();
  engine_.StopWorker();
}

void TfLoudness::AttachInputs() {
  if (!fMain) return;
  for (int k = 1; k <= LoudnessEngine::kInputs; ++k) {
    TMMWaveIn* in = fMain->MMWaveIn[std::size_t(k)];
    if (!in) continue;
    // A source that delivers floats is measured from them alone, before the conversion to
    // 16 bits clips what lies above full scale.
    in->CapturedBufferTap = [this, k](const TMMCustomWaveIn& source, const TWaveHdr& header) {
      // Sources that deliver floats are fed through CapturedFloatTap only, so each input is fed
      // once. 8-bit sources are passed as 8 bits, every other source as 16.
      if (source.DeliversFloats()) return;
      engine_.Feed(k, header.Data(), header.dwBytesRecorded, source.Channels(),
                   source.BitLength() == b8Bit ? 8 : 16, source.SampleRate(), header.CaptureTime());
    };
    in->CapturedFloatTap = [this, k](const TMMCustomWaveIn& source, const float* stereo,
                                     std::size_t frames, bool gap) {
      // The gap flag reaches the engine together with the frames.
      engine_.FeedFloats(k, stereo, frames, source.SampleRate(), gap);
    };
  }
}

void TfLoudness::DetachInputs() {
  if (!fMain) return;
  for (int k = 1; k <= LoudnessEngine::kInputs; ++k)
    if (TMMWaveIn* in = fMain->MMWaveIn[std::size_t(k)]) {
      in->CapturedBufferTap = nullptr;
      in->CapturedFloatTap = nullptr;
    }
}

void TfLoudness::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Timer1->start();
  Timer1Timer();
}

void TfLoudness::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (event->spontaneous()) return;  // minimised by the window manager: still open
  Timer1->stop();
}

void TfLoudness::FollowWatch() {
  const bool alarms = cb_alarm->isChecked();
  const bool logging = cb_csvlog->isChecked();
  // The log is made when switched on and destroyed when switched off; a new log starts with its
  // failure not yet told.
  if (logging && !csvLog_) {
    csvLog_ = std::make_unique<LoudnessCsvLog>(CsvLogFolder());
    csvLogFailureTold_ = false;
  }
  if (!logging) csvLog_.reset();
  // Measured all the time, shown or not: the status endpoint reports it, and a loudness
  // engineer opening the window finds the programme's integrated loudness since the start.
  engine_.SetEnabled(true);
  engine_.StartWorker();
  // Started only when idle, so a second call does not shift the one-second rhythm. It runs while
  // either alarms or the log need it.
  if ((alarms || logging) && !WatchTimer->isActive()) WatchTimer->start();
  if (!alarms && !logging) WatchTimer->stop();
  // Alarms switched off: what held is forgotten, without return lines.
  if (!alarms)
    for (int k = 1; k <= LoudnessEngine::kInputs; ++k) watch_.Clear(k);
}

void TfLoudness::cb_csvlogClick() {
  WriteInt(QStringLiteral("Loudness Log"), cb_csvlog->isChecked() ? 1 : 0);
  FollowWatch();
}

void TfLoudness::cb_historyClick() {
  WriteInt(QStringLiteral("Loudness History"), cb_history->isChecked() ? 1 : 0);
  Timer1Timer();
}

QString TfLoudness::CsvLogFolder() {
  const QString stored = ReadString(QStringLiteral("Loudness Log Folder"), {});
  // Only an absolute stored path is used; an empty or relative one gives the log's default folder.
  return !stored.isEmpty() && QDir::isAbsolutePath(stored) ? QDir::cleanPath(stored)
                                                           : LoudnessCsvLog::DefaultFolder();
}

void TfLoudness::ApplyPeakLimits() {
  // Overs are looked for only while alarms need them: near the limit, every block must be
  // interpolated to know whether the signal went over it.
  for (int k = 1; k <= LoudnessEngine::kInputs; ++k)
    engine_.SetTruePeakLimit(
        k, cb_alarm->isChecked() ? targets_[std::size_t(k)].truePeakLimit : kNoPeakLimit);
}

void TfLoudness::cb_alarmClick() {
  // The order matters: store the box, set the engine's peak limits from it, let FollowWatch clear
  // the watch states when off, then refresh so the alarm colours follow at once.
  WriteInt(QStringLiteral("Loudness Alarm"), cb_alarm->isChecked() ? 1 : 0);
  ApplyPeakLimits();
  FollowWatch();
  Timer1Timer();
}

void TfLoudness::LoadTargets() {
  // Settings hold tenths as integers: -230 is -23.0 LUFS, 10 is ±1.0 LU and -10 is -1.0 dBTP.
  // Clamping the tenths gives -70..0, 0.1..10 and -20..3.
  auto tenths = [](const QString& name, int def, int low, int high) {
    return std::clamp(ReadInt(name, def), low, high) / 10.0;
  };
  for (int k = 1; k <= LoudnessEngine::kInputs; ++k) {
    InputTarget& t = targets_[std::size_t(k)];
    t.target = std::clamp(ReadInt(QStringLiteral("Loudness Target %1").arg(k), kWindowTarget),
                          kWindowTarget, kOwnTarget);
    t.ownLufs = tenths(QStringLiteral("Loudness Own %1").arg(k), -230, -700, 0);
    t.tolerance = tenths(QStringLiteral("Loudness Tolerance %1").arg(k), 10, 1, 100);
    t.truePeakLimit = tenths(QStringLiteral("Loudness Peak Limit %1").arg(k), -10, -200, 30);
  }
  ApplyPeakLimits();
}

void TfLoudness::SetInputTarget(int k, const InputTarget& target) {
  if (k < 1 || k > LoudnessEngine::kInputs) return;
  InputTarget& t = targets_[std::size_t(k)];
  t.target = std::clamp(target.target, kWindowTarget, kOwnTarget);
  // Rounded to one decimal and clamped to the ranges LoadTargets uses, so what is written as
  // tenths reads back unchanged: -18.44 becomes -18.4 and is stored as -184.
  t.ownLufs = std::clamp(std::round(target.ownLufs * 10.0) / 10.0, -70.0, 0.0);
  t.tolerance = std::clamp(std::round(target.tolerance * 10.0) / 10.0, 0.1, 10.0);
  t.truePeakLimit = std::clamp(std::round(target.truePeakLimit * 10.0) / 10.0, -20.0, 3.0);
  WriteInt(QStringLiteral("Loudness Target %1").arg(k), t.target);
  WriteInt(QStringLiteral("Loudness Own %1").arg(k), int(std::lround(t.ownLufs * 10.0)));
  WriteInt(QStringLiteral("Loudness Tolerance %1").arg(k), int(std::lround(t.tolerance * 10.0)));
  WriteInt(QStringLiteral("Loudness Peak Limit %1").arg(k),
           int(std::lround(t.truePeakLimit * 10.0)));
  // Applied at once, so the engine's limit and the rows follow the new values.
  ApplyPeakLimits();
  Timer1Timer();
}

LoudnessLimits TfLoudness::LimitsOf(int k) const {
  LoudnessLimits limits;
  if (k < 1 || k > LoudnessEngine::kInputs) return limits;
  const InputTarget& t = targets_[std::size_t(k)];
  // An own target comes first, then the window's combo box, else the built-in table by index. An
  // input outside 1..kInputs keeps the struct's defaults.
  limits.lufs = t.target == kOwnTarget      ? t.ownLufs
                : t.target == kWindowTarget ? TargetLufs()
                                            : TargetInfo(t.target).lufs;
  limits.tolerance = t.tolerance;
  limits.truePeakLimit = t.truePeakLimit;
  return limits;
}

void TfLoudness::ShowRowMenu(int input, const QString& labels, const QPoint& where) {
  QMenu popup(this);
  popup.addAction(QStringLiteral("Reset %1").arg(labels), [this, input] { ResetInput(input); });
  popup.addAction(QStringLiteral("Reset all"), [this] { btn_resetClick(); });
  popup.addSeparator();
  QMenu* targets = popup.addMenu(QStringLiteral("Target of %1").arg(labels));
  // Taken when the menu opens, so choosing a target keeps the tolerance, own level and limit of
  // that moment. The dialogs below read the input's settings again when chosen.
  const InputTarget current = InputTargetOf(input);
  auto choose = [this, input, current](int target) {
    InputTarget t = current;
    t.target = target;
    SetInputTarget(input, t);
  };
  QAction* same =
      targets->addAction(QStringLiteral("As the window (%1)").arg(cb_target->currentText()),
                         [choose] { choose(kWindowTarget); });
  same->setCheckable(true);
  same->setChecked(current.target == kWindowTarget);
  const QStringList captions = TargetCaptions();
  for (int i = 0; i < captions.size(); ++i) {
    QAction* a = targets->addAction(captions[i], [choose, i] { choose(i); });
    a->setCheckable(true);
    a->setChecked(current.target == i);
  }
  QAction* own = targets->addAction(
      QStringLiteral("Own (%1 LUFS)\u2026").arg(ValueText(current.ownLufs)), [this, input] {
        bool ok = false;
        InputTarget t = InputTargetOf(input);
        const double lufs = QInputDialog::getDouble(this, QStringLiteral("Own target"),
                                                    QStringLiteral("Target (LUFS):"), t.ownLufs,
                                                    -70.0, 0.0, 1, &ok, Qt::WindowFlags(), 0.5);
        if (!ok) return;
        t.target = kOwnTarget;
        t.ownLufs = lufs;
        SetInputTarget(input, t);
      });
  own->setCheckable(true);
  own->setChecked(current.target == kOwnTarget);
  popup.addAction(QStringLiteral("Tolerance (\u00B1%1 LU)\u2026").arg(ValueText(current.tolerance)),
                  [this, input] {
                    bool ok = false;
                    InputTarget t = InputTargetOf(input);
                    const double lu = QInputDialog::getDouble(
                        this, QStringLiteral("Tolerance"), QStringLiteral("Either way (LU):"),
                        t.tolerance, 0.1, 10.0, 1, &ok, Qt::WindowFlags(), 0.5);
                    if (!ok) return;
                    t.tolerance = lu;
                    SetInputTarget(input, t);
                  });
  popup.addAction(
      QStringLiteral("True-peak limit (%1 dBTP)\u2026").arg(ValueText(current.truePeakLimit)),
      [this, input] {
        bool ok = false;
        InputTarget t = InputTargetOf(input);
        const double dbtp = QInputDialog::getDouble(
            this, QStringLiteral("True-peak limit"), QStringLiteral("Limit (dBTP):"),
            t.truePeakLimit, -20.0, 3.0, 1, &ok, Qt::WindowFlags(), 0.5);
        if (!ok) return;
        t.truePeakLimit = dbtp;
        SetInputTarget(input, t);
      });
  // exec blocks until the menu closes, and the chosen action runs before it returns, while popup
  // and the lambdas' captures still exist.
  popup.exec(where);
}

QString TfLoudness::LabelsOf(int k) const {
  // Without the main window, input 3 is labelled "5 / 6".
  if (!fMain) return QStringLiteral("%1 / %2").arg(2 * k - 1).arg(2 * k);
  // A channel without a label goes by its number, as its strip does at design time.
  auto label = [](TMMLEDLABEL* led, int n) {
    const QString caption = led->Caption().trimmed();
    return caption.isEmpty() ? QString::number(n) : caption;
  };
  QString labels = label(fMain->Led(2 * k - 1), 2 * k - 1) + QStringLiteral(" / ") +
                   label(fMain->Led(2 * k), 2 * k);
  // A tab in a label would split its field in the saved tab-separated table.
  labels.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return labels;
}

int TfLoudness::InputsInView() const {
  // Counts stereo pairs: 6 channels give 3 inputs, 0 or 1 channel still gives 1, and more than
  // twelve pairs give kInputs.
  return fMain ? std::clamp(fMain->ChannelCount / 2, 1, LoudnessEngine::kInputs)
               : LoudnessEngine::kInputs;
}

void TfLoudness::WatchTimerTimer() {
  // One time for every input of the tick, so their lines and events carry the same moment.
  const QDateTime when = Now();
  for (int k = 1; k <= InputsInView(); ++k) {
    const LoudnessReading reading = engine_.Snapshot(k);
    const QString labels = LabelsOf(k);
    if (csvLog_) {
      QString error;
      // A success clears the flag, so the next failure is told again.
      if (csvLog_->Write(k, labels, reading, when, &error)) {
        csvLogFailureTold_ = false;
      } else if (!csvLogFailureTold_) {
        // Once, until a line is written again: a full disk must not raise a notice a second.
        csvLogFailureTold_ = true;
        ShowNotice(QStringLiteral("loudness log"), QStringLiteral("Ostrel"),
                   error + QStringLiteral(" The loudness log misses lines until it can write "
                                          "again."));
        // The failure also goes to the main log, with its time.
        if (fLogFile)
          fLogFile->AddLine(error + QStringLiteral("  --> Time: ") + SilenceLogTime(when));
      }
    }
    // The CSV line is written for every input first; alarms are checked only while switched on.
    if (!cb_alarm->isChecked()) continue;
    for (const LoudnessWatch::Event& e : watch_.Check(k, reading, LimitsOf(k), when)) {
      // Event lines go to the log only while logging is active, or when there is no main window to
      // decide.
      if (fLogFile && (!fMain || fMain->LogActive))
        fLogFile->AddLine(LoudnessWatch::LogLine(e, labels));
      if (!fAlarmActions) continue;
      // The pair's first channel, both labels and the value, as a silence alarm tells them.
      const SilenceEvent told{2 * k - 1, labels, ValueText(e.value), e.when, e.seconds};
      // Both alarm kinds run the alarm actions, and both returns run the return actions.
      if (e.kind == LoudnessWatch::Event::LoudnessAlarm ||
          e.kind == LoudnessWatch::Event::PeakAlarm)
        fAlarmActions->RunAlarm(told);
      else
        fAlarmActions->RunReturn(told);
    }
  }
  // Refreshed at once, so a new alarm turns its row red without waiting for Timer1.
  if (isVisible()) Timer1Timer();
}

double TfLoudness::TargetLufs() const {
  // An empty combo box gives index -1, which TargetInfo turns into EBU R128.
  return TargetInfo(cb_target->currentIndex()).lufs;
}

void TfLoudness::cb_targetChange() {
  Timer1Timer();
}

void TfLoudness::btn_resetClick() {
  // The watch forgets its stretches without return lines, since the measurements they came from
  // are gone.
  engine_.ResetAll();
  for (int k = 1; k <= LoudnessEngine::kInputs; ++k) watch_.Clear(k);
  Timer1Timer();
}

void TfLoudness::ResetInput(int k) {
  engine_.Reset(k);
  watch_.Clear(k);
  Timer1Timer();
}

void TfLoudness::Timer1Timer() {
  const int inputs = InputsInView();
  const bool history = cb_history->isChecked();
  // The last refresh's rows are kept to compare with, so only changes are repainted and histories
  // can be reused.
  std::vector<Row> previous = std::move(rows_);
  rows_.assign(std::size_t(inputs), Row());
  for (int k = 1; k <= inputs; ++k) {
    Row& row = rows_[std::size_t(k - 1)];
    row.input = k;
    row.labels = LabelsOf(k);
    row.limits = LimitsOf(k);
    row.alarmed = watch_.LoudnessAlarmed(k) || watch_.PeakAlarmed(k);
    const double target = row.limits.lufs;
    const LoudnessReading reading = engine_.Snapshot(k);
    row.texts = RowTexts(reading);
    row.first = reading.first;
    row.last = reading.last;
    row.tooltip = reading.refused;
    // Values below the target show in the colour of the first channel's level bar, or green
    // without a main window.
    const QColor low = fMain ? ToQColor(fMain->Level(2 * k - 1)->Bar1Color()) : QColor(Qt::green);
    auto zoneColor = [&](double lufs) {
      switch (ZoneOf(lufs, target, row.limits.tolerance)) {
        case LoudnessZone::Above:
          return kAbove;
        case LoudnessZone::Below:
          return low;
        case LoudnessZone::Within:
          break;
      }
      return kNormalText;
    };
    const LoudnessValues& v = reading.values;
    row.colors[0] = zoneColor(v.momentary);
    row.colors[1] = zoneColor(v.shortTerm);
    row.colors[2] = zoneColor(v.integrated);
    // Columns from 3 on start in the normal colour. The true peaks turn red above the row's limit,
    // and max S turns red only when above the target zone.
    for (int c = 3; c < kValueColumns; ++c) row.colors[c] = kNormalText;
    for (int ch = 0; ch < 2; ++ch)
      row.colors[4 + ch] =
          v.truePeak[std::size_t(ch)] > row.limits.truePeakLimit ? kAbove : kNormalText;
    row.colors[7] = zoneColor(v.maxShortTerm) == kAbove ? kAbove : kNormalText;
    // Measured across gaps: the window was closed, the input lost, or audio let go.
    if (v.gaps > 0) row.colors[10] = kAbove;
    // Texts that say "no value" are drawn in the normal colour.
    for (int c = 0; c < kValueColumns; ++c)
      if (row.texts.cells[c] == kNoValue) row.colors[c] = kNormalText;
    row.shortTerm = v.shortTerm;
    // There is no bar without a shown short-term value, nor for silence's -inf.
    row.barShown = row.texts.cells[1] != kNoValue && std::isfinite(v.shortTerm);
    if (history) {
      // Copied from the engine only when a point was added.
      const Row* old = k <= int(previous.size()) ? &previous[std::size_t(k - 1)] : nullptr;
      row.historyPoints = v.historyPoints;
      if (old && old->historyPoints == v.historyPoints && !old->history.empty())
        row.history = std::move(previous[std::size_t(k - 1)].history);
      else
        row.history = engine_.History(k);
    }
  }
  const bool resized = FitToRows();
  // What changed is repainted: the values and bar of a row whose values changed, its history
  // once a second.
  if (resized || previous.size() != rows_.size()) {
    grid->update();
    return;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& now = rows_[i];
    const Row& was = previous[i];
    const int y = kRowHeight * int(i + 1);
    // A change of limits moves the scale of both the bar and the history, so both are repainted.
    const bool limits = now.limits.lufs != was.limits.lufs ||
                        now.limits.tolerance != was.limits.tolerance ||
                        now.limits.truePeakLimit != was.limits.truePeakLimit;
    if (now.labels != was.labels || now.alarmed != was.alarmed)
      grid->update(QRect(0, y, kLabelWidth, kRowHeight));
    for (int c = 0; c < kValueColumns; ++c)
      if (now.texts.cells[c] != was.texts.cells[c] || now.colors[c] != was.colors[c])
        grid->update(QRect(kLabelWidth + c * kValueWidth, y, kValueWidth, kRowHeight));
    if (limits || now.barShown != was.barShown || now.colors[1] != was.colors[1] ||
        BarPixels(now) != BarPixels(was))
      grid->update(QRect(kLabelWidth + kValueColumns * kValueWidth, y, kBarWidth, kRowHeight));
    // The history changes only when a point is added.
    if (history && (limits || now.historyPoints != was.historyPoints))
      grid->update(QRect(kHistoryLeft, y, kHistoryWidth, kRowHeight));
  }
}

int TfLoudness::BarPixels(const Row& row) {
  // Uses the same mapping as xOf, minus the bar's left edge: S at -23 against a target of -23
  // gives 123. Returns -1 when the bar is hidden, so a hidden bar differs from an empty one.
  if (!row.barShown) return -1;
  const double t = (row.shortTerm - (row.limits.lufs - kBarBelow)) / (kBarBelow + kBarAbove);
  return int(std::lround(std::clamp(t, 0.0, 1.0) * (kBarWidth - 16)));
}

bool TfLoudness::FitToRows() {
  // One heading row plus one row per input: twelve inputs make 286 pixels.
  const int gridHeight = kRowHeight * (int(rows_.size()) + 1);
  const int gridWidth = cb_history->isChecked() ? kHistoryLeft + kHistoryWidth + 4 : kGridWidth;
  // Returns false when the size already fits, letting Timer1Timer repaint only the changed
  // rectangles.
  if (grid->height() == gridHeight && grid->width() == gridWidth) return false;
  grid->resize(gridWidth, gridHeight);
  btn_reset->move(kMargin + gridWidth - 2 * 90 - 8, kMargin);
  btn_save->move(kMargin + gridWidth - 90, kMargin);
  setFixedSize(gridWidth + 2 * kMargin, 3 * kMargin + kToolbarHeight + gridHeight);
  return true;
}

QStringList TfLoudness::TableLines(const QDateTime& time) const {
  // Built from rows_ as last refreshed, which is why btn_saveClick refreshes first.
  QStringList lines{TableHeading()};
  for (const Row& row : rows_)
    lines << TableLine(time, row.input, row.labels, row.texts, row.first, row.last);
  return lines;
}

void TfLoudness::btn_saveClick() {
  if (!SaveDialog1->Execute()) return;
  Timer1Timer();  // the values of this moment
  QStringList lines = TableLines(QDateTime::currentDateTime());
  // The format follows the chosen name's extension, in any letter case; any other name is saved
  // tab-separated.
  if (SaveDialog1->FileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
    lines = TabsToCsv(lines);
  QSaveFile file(SaveDialog1->FileName);
  // QSaveFile writes a temporary file and replaces the target only at commit. With the fallback
  // on, it writes directly when no temporary file can be made beside the target.
  file.setDirectWriteFallback(true);
  bool ok = file.open(QIODevice::WriteOnly);
  if (ok) {
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // commit also fails after a failed write, so this one check covers both.
    ok = file.commit();
  }
  if (!ok)
    ShowComponentMessage(
        QGuiApplication::applicationDisplayName(),
        QStringLiteral("Cannot write file \"%1\". %2")
            .arg(QDir::toNativeSeparators(SaveDialog1->FileName), file.errorString()));
}

void TfLoudness::StoreSettings() const {
  // Only the position, the window's target and the visibility are saved here; the check boxes,
  // alarm seconds and per-input targets are written when they change.
  WriteInt(QStringLiteral("Loudness Left"), x());
  WriteInt(QStringLiteral("Loudness Top"), y());
  WriteInt(QStringLiteral("Loudness Target"), cb_target->currentIndex());
  WriteInt(QStringLiteral("Loudness Show"), isVisible() ? 1 : 0);
}

}  // namespace ostrel
