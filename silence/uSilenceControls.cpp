#include "silence/uSilenceControls.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "ballistics/uSet_Level.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/SoundFileDecoder.h"
#include "platform/FileDialog.h"
#include "platform/OneLine.h"
#include "platform/controls/MMLEDPanel.h"
#include "platform/controls/MMLEDSpin.h"
#include "platform/controls/MMNumberEdit.h"
#include "platform/controls/MMSpinButton.h"
#include "silence/SilenceDetector.h"
#include "silence/SilenceThreshold.h"
#include "silence/uSilenceWatch.h"

namespace ostrel::SilenceControls {

namespace {
// True while the controls are being set to the detector's values: their handlers, which
// set the detector from the controls, have nothing to do then.
bool showing = false;

SilenceDetector* Detector() {
  return fMain ? &fMain->Detector() : nullptr;
}
}  // namespace

void spin_dbChange(TfSetLevel& w) {
  if (showing) return;
  w.nEdit->SetValue(w.spin_db2->Value());
  int amplitude = SilenceThresholdAmplitude(w.nEdit->Value());
  if (SilenceDetector* d = Detector()) {
    d->SetThresholdDb(w.nEdit->Value());
    amplitude = d->ThresholdAmplitude();
  }
  // Setting spin_db runs this handler once more; by then nothing changes any more.
  w.spin_db->SetValue(amplitude);
  w.led_db->SetValue(w.spin_db->Value());
}

void chb_detectClick(TfSetLevel& w) {
  if (showing || !fMain) return;
  fMain->Detector().SetDetectionOn(w.chb_detect->isChecked());
  if (fMain->Silence) fMain->Silence->FollowDetection();
}

void spin_secChange(TfSetLevel& w) {
  if (showing) return;
  if (SilenceDetector* d = Detector()) d->SetSilenceSeconds(w.spin_sec->Value());
}

void sp_intervalChange(TfSetLevel& w) {
  // The check runs every second, whatever the interval: a check every "Interval in x sec"
  // seconds counted a silence of "Silence in x sec" × interval seconds before its alarm,
  // so shorter silences after a first alarm went unalarmed. The interval paces the
  // repeated alarms of a silence instead.
  if (showing) return;
  if (SilenceDetector* d = Detector()) d->SetRepeatInterval(w.sp_interval->Value());
}

void ShowDetector(TfSetLevel& w) {
  const SilenceDetector* d = Detector();
  if (!d) return;
  showing = true;
  w.spin_db2->SetValue(d->ThresholdDb());
  w.nEdit->SetValue(d->ThresholdDb());
  w.spin_db->SetValue(d->ThresholdAmplitude());
  w.led_db->SetValue(d->ThresholdAmplitude());
  w.spin_sec->SetValue(d->SilenceSeconds());
  w.sp_interval->SetValue(d->RepeatInterval());
  w.chb_detect->setChecked(d->DetectionOn());
  showing = false;
}

void LoadSettings(TfSetLevel& w) {
  SilenceDetector* d = Detector();
  if (!d) return;
  // "db_value", the amplitude, is stored too, but always follows from "db_value2".
  d->SetThresholdDb(ReadInt(QStringLiteral("db_value2"), d->ThresholdDb()));
  d->SetSilenceSeconds(ReadInt(QStringLiteral("sec_value"), d->SilenceSeconds()));
  d->SetDetectionOn(ReadBool(QStringLiteral("cb detect"), d->DetectionOn()));
  for (int n = 1; n <= SilenceDetector::kChannels; ++n)
    d->SetIgnored(n, ReadBool(QStringLiteral("Silence Ignore%1").arg(n), false));
  ShowDetector(w);
  if (fMain->Silence) fMain->Silence->FollowDetection();
}

void sp_arlarmChange(TfSetLevel& w) {
  w.t_reset->setInterval(w.sp_arlarm->Value() * 1000);
}

void btn_loadClick(TfSetLevel& w) {
  if (!w.MMWaveOpenDialog1->Execute()) return;
  const QString chosen = w.MMWaveOpenDialog1->FileName;
  // A file that cannot sound is not taken: the alarm would be silent when it is needed. The
  // check never opens anything but a regular file, so no choice can block the window.
  const QString why = SoundFileDecoder::Check(chosen);
  if (!why.isEmpty()) {
    // The reason first: a long one is cut at its end, where the file's name stands.
    const QString text = QStringLiteral("Not taken: %1 (\"%2\")")
                             .arg(OneLine(why), OneLine(QFileInfo(chosen).fileName()));
    w.lab_fileerror->setText(text);
    w.lab_fileerror->setToolTip(OneLine(chosen) + QStringLiteral(": ") + OneLine(why));
    return;
  }
  w.lab_fileerror->clear();
  w.lab_fileerror->setToolTip(QString());
  w.MMAudioPlayer1->SetFileName(chosen);
  w.lab_file->setText(QFileInfo(w.MMAudioPlayer1->FileName()).fileName());
}

void MMAudioPlayer1Stop(TfSetLevel& w) {
  w.cb_arlarm->setChecked(false);
  if (!w.t_reset->isActive()) w.t_reset->start();
}

void MMAudioPlayer1Fail(TfSetLevel&, const QString& file, const QString& why) {
  if (fMain && fMain->Silence) fMain->Silence->AlarmSoundFailed(file, why);
}

void t_resetTimer(TfSetLevel& w) {
  w.cb_arlarm->setChecked(true);
  w.t_reset->stop();
}

}  // namespace ostrel::SilenceControls
