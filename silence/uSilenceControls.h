#pragma once
// The handlers of the silence detector's controls on the level settings window: threshold,
// detector on/off, check interval, alarm file and the pacing of the alarm sound. Each takes
// the window whose controls it reads and sets; the window's own handlers of the same names
// call them.

class QString;

namespace ostrel {

class TfSetLevel;

namespace SilenceControls {

// nEdit := spin_db2; spin_db and led_db := the threshold amplitude of that dBFS value.
void spin_dbChange(TfSetLevel& w);
// The main window's check runs exactly while chb_detect is ticked.
void chb_detectClick(TfSetLevel& w);
// The check period follows sp_interval (seconds); an unchanged value keeps the running
// check's phase.
void sp_intervalChange(TfSetLevel& w);
// The alarm sound's repeat pause follows sp_arlarm (seconds).
void sp_arlarmChange(TfSetLevel& w);
// Lets the user choose the alarm file; a cancelled dialog changes nothing. A file that
// cannot be played is not taken, and lab_fileerror says why.
void btn_loadClick(TfSetLevel& w);
// The alarm sound has ended: no sound until t_reset re-arms it.
void MMAudioPlayer1Stop(TfSetLevel& w);
// The alarm sound could not be played: the silence watch tells it.
void MMAudioPlayer1Fail(TfSetLevel& w, const QString& file, const QString& why);
// Re-arms the alarm sound once.
void t_resetTimer(TfSetLevel& w);

}  // namespace SilenceControls
}  // namespace ostrel
