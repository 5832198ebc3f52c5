#pragma once
// The handlers of the silence detector's controls on the level settings window: threshold,
// detector on/off, allowed silence, repeat interval, alarm file and the pacing of the alarm
// sound. The threshold and the times are the main window's detector's: the controls show
// them and a change of a control sets them. Each handler takes the window whose controls it
// reads and sets; the window's own handlers of the same names call them.

class QString;

namespace ostrel {

class TfSetLevel;

namespace SilenceControls {

// nEdit := spin_db2, the detector's threshold; spin_db and led_db show its amplitude.
void spin_dbChange(TfSetLevel& w);
// Detection is on exactly while chb_detect is ticked, and the main window's check with it.
void chb_detectClick(TfSetLevel& w);
// The detector allows spin_sec silent checks before the alarm.
void spin_secChange(TfSetLevel& w);
// The detector repeats an alarm every sp_interval seconds of silence.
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

// Shows the detector's threshold, times and switch in the window's controls; runs none of
// their handlers.
void ShowDetector(TfSetLevel& w);
// The show step's part: the stored threshold, allowed silence and switch into the
// detector, shown in the window; the check follows the switch. The repeat interval is
// read back by the alarms only.
void LoadSettings(TfSetLevel& w);

}  // namespace SilenceControls
}  // namespace ostrel
