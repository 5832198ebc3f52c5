#pragma once
// The program-wide window set: each window is created once at start, lives until the
// program ends, and is reached through its one global reference so that handlers of one
// window can drive the controls of another.

#include <QString>

namespace ostrel {

class TfMain;
class TfSetLevel;
class TfLabels;
class Tfmulti;
class TfSkin;
class TFrmInfo;
class TfLogFile;
class TfAlarmActions;
class TfLoudness;

extern TfMain* fMain;
extern TfSetLevel* fSetLevel;
extern TfLabels* fLabels;
extern Tfmulti* fmulti;
extern TfSkin* fSkin;
extern TFrmInfo* FrmInfo;
extern TfLogFile* fLogFile;
extern TfAlarmActions* fAlarmActions;
extern TfLoudness* fLoudness;

// Creates the windows in their fixed order: main window, level settings, label editor,
// input setup, skin chooser, information window (shown at once), log window, then the
// windows of our own (alarm actions, loudness).
void CreateWindowSet();
// Destroys them in reverse order; the references become null.
void DestroyWindowSet();

// The application's general error display, for errors no caller can take (a capture
// failure inside a notification): a notice that never blocks the meters, and a line in
// the log window. CreateWindowSet makes it the application's error reporter.
void ShowApplicationError(const QString& text);

}  // namespace ostrel
