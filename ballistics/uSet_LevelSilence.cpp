// The silence detector's handlers on the level settings window. The window owns the
// controls; what the handlers do lives with the silence detector.
#include "ballistics/uSet_Level.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "platform/controls/MMLEDLabel.h"
#include "silence/SilenceDetector.h"
#include "silence/uSilenceControls.h"
#include "silence/uWatchedChannels.h"

namespace ostrel {

// Hands each silence detector handler on this window to SilenceControls, passing the window so
// those functions can reach its controls. The watched-channels button is the exception: it opens a
// modal dialog that edits the main window's detector directly.
void TfSetLevel::spin_dbChange() {
  SilenceControls::spin_dbChange(*this);
}

void TfSetLevel::chb_detectClick() {
  SilenceControls::chb_detectClick(*this);
}

void TfSetLevel::btn_watchedClick() {
  // Without a main window there is no detector to edit, so the button does nothing.
  if (!fMain) return;
  TfWatchedChannels dialog(this);
  // The dialog names channel n by the caption of the main window's LED label n.
  dialog.Load(fMain->Detector(), [](int n) { return fMain->Led(n)->Caption(); });
  // Only an accepted dialog writes its choice back; cancelling leaves the detector unchanged.
  if (dialog.exec() == QDialog::Accepted) dialog.Apply(fMain->Detector());
}

void TfSetLevel::spin_secChange() {
  SilenceControls::spin_secChange(*this);
}

void TfSetLevel::sp_intervalChange() {
  SilenceControls::sp_intervalChange(*this);
}

void TfSetLevel::sp_arlarmChange() {
  SilenceControls::sp_arlarmChange(*this);
}

void TfSetLevel::btn_loadClick() {
  SilenceControls::btn_loadClick(*this);
}

void TfSetLevel::MMAudioPlayer1Stop() {
  SilenceControls::MMAudioPlayer1Stop(*this);
}

void TfSetLevel::MMAudioPlayer1Fail(const QString& file, const QString& why) {
  SilenceControls::MMAudioPlayer1Fail(*this, file, why);
}

void TfSetLevel::t_resetTimer() {
  SilenceControls::t_resetTimer(*this);
}

}  // namespace ostrel
