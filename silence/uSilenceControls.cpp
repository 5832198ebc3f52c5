#include "silence/uSilenceControls.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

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
#include "silence/SilenceThreshold.h"
#include "silence/uSilenceWatch.h"

namespace ostrel::SilenceControls {

void spin_dbChange(TfSetLevel& w) {
  w.nEdit->SetValue(w.spin_db2->Value());
  // Setting spin_db runs this handler once more; by then nothing changes any more.
  w.spin_db->SetValue(SilenceThresholdAmplitude(w.nEdit->Value()));
  w.led_db->SetValue(w.spin_db->Value());
}

void chb_detectClick(TfSetLevel& w) {
  if (!fMain) return;
  if (!w.chb_detect->isChecked())
    fMain->TimerOff->stop();
  else if (!fMain->TimerOff->isActive())  // switching on an enabled check keeps its phase
    fMain->TimerOff->start();
}

void sp_intervalChange(TfSetLevel&) {
  // The check runs every second, whatever the interval: a check every "Interval in x sec"
  // seconds counted a silence of "Silence in x sec" × interval seconds before its alarm,
  // so shorter silences after a first alarm went unalarmed. The interval paces the
  // repeated alarms of a silence instead; each alarm reads it.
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
