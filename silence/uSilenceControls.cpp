#include "silence/uSilenceControls.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "ballistics/uSet_Level.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/FileDialog.h"
#include "platform/controls/MMLEDPanel.h"
#include "platform/controls/MMLEDSpin.h"
#include "platform/controls/MMNumberEdit.h"
#include "platform/controls/MMSpinButton.h"
#include "silence/SilenceThreshold.h"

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
  w.MMAudioPlayer1->SetFileName(w.MMWaveOpenDialog1->FileName);
  w.lab_file->setText(QFileInfo(w.MMAudioPlayer1->FileName()).fileName());
}

void MMAudioPlayer1Stop(TfSetLevel& w) {
  w.cb_arlarm->setChecked(false);
  if (!w.t_reset->isActive()) w.t_reset->start();
}

void t_resetTimer(TfSetLevel& w) {
  w.cb_arlarm->setChecked(true);
  w.t_reset->stop();
}

}  // namespace ostrel::SilenceControls
