#include "silence/uSilenceWatch.h"

#include <QCheckBox>
#include <QTimer>

#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/uMultimode.h"
#include "ballistics/MeterStandards.h"
#include "ballistics/ScaleImages.h"
#include "ballistics/uSet_Level.h"
#include "metering/MMLevel.h"
#include "platform/Notice.h"
#include "platform/OneLine.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/controls/ImageControl.h"
#include "platform/controls/MMLEDLabel.h"
#include "platform/controls/MMLEDSpin.h"
#include "platform/controls/RadioGroup.h"
#include "silence/SilenceLogLine.h"
#include "silence/uLogFile.h"
#include "silence/uSilenceControls.h"

namespace ostrel {

SilenceWatch::SilenceWatch(TfMain& main) : QObject(&main), main_(main) {
  setObjectName(QStringLiteral("SilenceWatch"));
  // One flash timer per channel: a channel's flash ends 450 ms after its own alarm, whatever
  // the other channels do meanwhile.
  for (int n = 1; n <= kChannels; ++n) {
    auto* t = new QTimer(this);
    t->setObjectName(QStringLiteral("TimerOn") + QString::number(n));
    t->setInterval(kFlashMs);
    t->setSingleShot(true);
    connect(t, &QTimer::timeout, this, [this, n] { TimerOnTimer(n); });
    flashEnd_[n] = t;
  }
}

QTimer* SilenceWatch::TimerOn(int n) const {
  return n >= 1 && n <= kChannels ? flashEnd_[n] : nullptr;
}

int SilenceWatch::ShownChannels() const {
  if (!fmulti) return 0;
  const int index = fmulti->rg_mode->ItemIndex();
  return index >= 0 && index <= 4 ? Tfmulti::kModeChannels[index] : 0;
}

SilenceDetector& SilenceWatch::Detector() const {
  return main_.Detector();
}

void SilenceWatch::FollowDetection() {
  if (!Detector().DetectionOn()) {
    main_.TimerOff->stop();
    // A count left pending by the last check would otherwise still come and could alarm
    // after the user switched detection off.
    for (int n = 1; n <= TfMain::kChannels; ++n) main_.TimerStart(n)->stop();
  } else if (!main_.TimerOff->isActive()) {
    main_.TimerOff->start();
  }
}

void SilenceWatch::TimerOffTimer() {
  Detector().Check(
      Now(), ShownChannels(), [this](int n) { return main_.Level(n)->BlockPeak(); },
      [this](const SilenceDetector::Outcome& o) { Apply(o); },
      // An input left without a source on purpose carries nothing to watch: its channels
      // neither count nor alarm, and a stretch they were in ends without a return line.
      [this](int n) { return !main_.InputIsNone((n + 1) / 2); });
}

void SilenceWatch::TimerStartTimer(int n) {
  if (n < 1 || n > TfMain::kChannels) return;
  Apply(Detector().Count(n, Now()));
}

void SilenceWatch::Apply(const SilenceDetector::Outcome& o) {
  using Outcome = SilenceDetector::Outcome;
  const int n = o.channel;
  QTimer* timer = main_.TimerStart(n);  // null for a channel outside 1..24 (None)
  switch (o.kind) {
    case Outcome::None:
      return;
    case Outcome::Unwatched:
      timer->stop();
      return;
    case Outcome::Silent:
      // The count of this check comes a second from now.
      timer->start();
      return;
    case Outcome::Quiet:
      // No alarm yet. Another channel's flash runs on: each channel ends only its own.
      main_.Led(n)->SetInactiveColor(clBlack);
      timer->stop();
      return;
    case Outcome::Held:
      timer->stop();
      return;
    case Outcome::Alarm:
      Alarm(o);
      return;
    case Outcome::Loud:
    case Outcome::Return:
      break;
  }
  timer->stop();
  TMMLEDLABEL* led = main_.Led(n);
  led->show();
  led->SetInactiveColor(clBlack);
  if (o.kind != Outcome::Return) return;
  const SilenceEvent back{n, led->Caption(), SilenceLevelText(main_.Level(n)->BlockPeak()),
                          o.when, o.silentSeconds};
  if (main_.ChannelCount >= SilenceLogThreshold(n) && o.quietSeen && main_.LogActive && fLogFile)
    fLogFile->AddLine(SilenceReturnLine(n, back.label, back.silentSeconds, o.when));
  if (OnReturn) OnReturn(back);
}

void SilenceWatch::Alarm(const SilenceDetector::Outcome& o) {
  // Silent for longer than "Silence in x sec": the first alarm of the stretch, or one of its
  // repeats every "Interval in x sec" seconds.
  const int n = o.channel;
  if (o.firstAlarm) ++alarmsTotal_[std::size_t(n)];
  TMMLEDLABEL* led = main_.Led(n);
  led->SetInactiveColor(clRed);
  led->hide();
  flashEnd_[n]->start();
  main_.TimerStart(n)->stop();
  PaintScaleAlarm(*main_.ImaNordic(n));
  // The interval the user chose last time comes back with every alarm; an unchanged one
  // leaves the running check alone.
  SilenceDetector& detector = Detector();
  detector.SetRepeatInterval(ReadInt(QStringLiteral("rg Interval"), detector.RepeatInterval()));
  if (fSetLevel) fSetLevel->sp_interval->SetValue(detector.RepeatInterval());
  // A new stretch of silence is told again why the sound cannot play.
  if (o.firstAlarm) soundFailureTold_ = false;
  if (fSetLevel && fSetLevel->cb_arlarm->isChecked()) fSetLevel->MMAudioPlayer1->Play();
  const int peak = main_.Level(n)->BlockPeak();
  if (main_.ChannelCount >= SilenceLogThreshold(n) && o.quietSeen && main_.LogActive &&
      fLogFile) {
    fLogFile->AddLine(SilenceLogLine(n, led->Caption(), peak, o.when));
  }
  // The alarm action runs once per stretch of silence, not at every repeated alarm.
  if (o.firstAlarm && OnAlarm)
    OnAlarm(SilenceEvent{n, led->Caption(), SilenceLevelText(peak), o.when, 0});
}

std::uint64_t SilenceWatch::AlarmsTotal(int n) const {
  return n >= 1 && n <= kChannels ? alarmsTotal_[std::size_t(n)] : 0;
}

void SilenceWatch::AlarmSoundFailed(const QString& file, const QString& why) {
  if (soundFailureTold_) return;
  soundFailureTold_ = true;
  const QString what =
      QStringLiteral("Alarm sound \"%1\" not played: %2").arg(OneLine(file), OneLine(why));
  if (fLogFile) fLogFile->AddLine(what + QStringLiteral("  --> Time: ") + SilenceLogTime(Now()));
  ShowNotice(QStringLiteral("alarm sound"), QStringLiteral("Ostrel"),
             what + QStringLiteral(".\n\nThe silence watch goes on without it. Choose another "
                                   "file with \"Load Audio File\" in the level settings, or "
                                   "check the output device in the input setup."));
}

void SilenceWatch::TimerOnTimer(int n) {
  if (n < 1 || n > kChannels) return;
  flashEnd_[n]->stop();
  if (n <= ShownChannels()) main_.Led(n)->show();
  if (!fSetLevel) return;
  // Only this channel's picture loses its red fill; others may still be in their flash.
  if (const MeterStandardRow* row = MeterStandardAt(fSetLevel->rg_Meter->ItemIndex()))
    DrawStandardScale(*row, *main_.ImaNordic(n));
  FollowDetection();
}

}  // namespace ostrel
