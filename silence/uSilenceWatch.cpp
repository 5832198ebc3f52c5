#include "silence/uSilenceWatch.h"

#include <QCheckBox>
#include <QTimer>

#include <algorithm>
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
#include "platform/controls/MMLEDPanel.h"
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

void SilenceWatch::TimerOffTimer() {
  if (!fSetLevel) return;
  const int threshold = fSetLevel->led_db->Value();
  for (int n = 1; n <= ShownChannels(); ++n) {
    QTimer* timer = main_.TimerStart(n);
    // An input left without a source on purpose carries nothing to watch: its channels
    // neither count nor alarm, and a stretch they were in ends without a return line.
    const bool watched = !main_.InputIsNone((n + 1) / 2);
    if (!watched) {
      timer->stop();
      main_.SilenceCount[n] = 0;
      alarmed_[n] = false;
      silentSince_[n] = QDateTime();
      continue;
    }
    if (main_.Level(n)->BlockPeak() < threshold) {
      // The stretch of silence starts at its first silent check.
      if (!silentSince_[n].isValid()) silentSince_[n] = Now();
      // Each check is counted once. The channel's tick for the last check may still be due:
      // both it and this check come every second, in either order; it counts now.
      if (timer->isActive()) TimerStartTimer(n);
      timer->start();
      continue;
    }
    timer->stop();
    main_.SilenceCount[n] = 0;
    main_.Led(n)->show();
    main_.Led(n)->SetInactiveColor(clBlack);
    if (alarmed_[n]) {
      const QDateTime now = Now();
      const SilenceEvent back{n, main_.Led(n)->Caption(),
                              SilenceLevelText(main_.Level(n)->BlockPeak()), now,
                              silentSince_[n].isValid() ? silentSince_[n].secsTo(now) : 0};
      if (main_.ChannelCount >= SilenceLogThreshold(n) && main_.QuietSeen[n] && main_.LogActive &&
          fLogFile)
        fLogFile->AddLine(SilenceReturnLine(n, back.label, back.silentSeconds, now));
      if (OnReturn) OnReturn(back);
    }
    alarmed_[n] = false;
    silentSince_[n] = QDateTime();
  }
}

void SilenceWatch::TimerStartTimer(int n) {
  if (n < 1 || n > TfMain::kChannels || !fSetLevel) return;
  TMMLEDLABEL* led = main_.Led(n);
  QTimer* timer = main_.TimerStart(n);
  ++main_.SilenceCount[n];
  if (main_.SilenceCount[n] <= fSetLevel->spin_sec->Value()) {
    // No alarm yet. Another channel's flash runs on: each channel ends only its own.
    main_.QuietSeen[n] = true;
    led->SetInactiveColor(clBlack);
    timer->stop();
    return;
  }

  // Silent for longer than "Silence in x sec": the first alarm now, then one every
  // "Interval in x sec" seconds for as long as the silence lasts.
  const int repeat = std::max(1, fSetLevel->sp_interval->Value());
  if (alarmed_[n] && (main_.SilenceCount[n] - fSetLevel->spin_sec->Value() - 1) % repeat != 0) {
    timer->stop();
    return;
  }
  led->SetInactiveColor(clRed);
  led->hide();
  flashEnd_[n]->start();
  timer->stop();
  PaintScaleAlarm(*main_.ImaNordic(n));
  // The interval the user chose last time comes back with every alarm; an unchanged one
  // leaves the running check alone.
  fSetLevel->sp_interval->SetValue(
      ReadInt(QStringLiteral("rg Interval"), fSetLevel->sp_interval->Value()));
  SilenceControls::sp_intervalChange(*fSetLevel);
  // A new stretch of silence is told again why the sound cannot play.
  if (!alarmed_[n]) soundFailureTold_ = false;
  if (fSetLevel->cb_arlarm->isChecked()) fSetLevel->MMAudioPlayer1->Play();
  const int peak = main_.Level(n)->BlockPeak();
  const QDateTime now = Now();
  if (main_.ChannelCount >= SilenceLogThreshold(n) && main_.QuietSeen[n] && main_.LogActive &&
      fLogFile) {
    fLogFile->AddLine(SilenceLogLine(n, led->Caption(), peak, now));
  }
  // The alarm action runs once per stretch of silence, not at every repeated alarm.
  if (!alarmed_[n]) {
    alarmed_[n] = true;
    if (!silentSince_[n].isValid()) silentSince_[n] = now;
    if (OnAlarm) OnAlarm(SilenceEvent{n, led->Caption(), SilenceLevelText(peak), now, 0});
  }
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
  SilenceControls::chb_detectClick(*fSetLevel);
}

}  // namespace ostrel
