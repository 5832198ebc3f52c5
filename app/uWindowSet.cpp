#include "app/uWindowSet.h"

#include "app/Settings.h"
#include "app/uInfo.h"
#include "app/uMain.h"
#include "audio/uMultimode.h"
#include "ballistics/uSet_Level.h"
#include "labels_skins/uLabels.h"
#include "labels_skins/uSkin.h"
#include "loudness/uLoudness.h"
#include "platform/ExceptionReport.h"
#include "platform/Notice.h"
#include "platform/OneLine.h"
#include "silence/SilenceLogLine.h"
#include "silence/uAlarmActions.h"
#include "silence/uLogFile.h"
#include "silence/uSilenceWatch.h"

#include <QDateTime>
#include <QTimer>

namespace ostrel {

TfMain* fMain = nullptr;
TfSetLevel* fSetLevel = nullptr;
TfLabels* fLabels = nullptr;
Tfmulti* fmulti = nullptr;
TfSkin* fSkin = nullptr;
TFrmInfo* FrmInfo = nullptr;
TfLogFile* fLogFile = nullptr;
TfAlarmActions* fAlarmActions = nullptr;
TfLoudness* fLoudness = nullptr;

void ShowApplicationError(const QString& text) {
  ShowNotice(QStringLiteral("error"), QStringLiteral("Ostrel"), text);
  // One line in the log, whatever line breaks the error's text carries.
  if (fLogFile)
    fLogFile->AddLine(QStringLiteral("Error: %1  --> Time: %2")
                          .arg(text.simplified(), SilenceLogTime(QDateTime::currentDateTime())));
}

void ShowSettingsFailure(const QString& why) {
  ShowNotice(QStringLiteral("settings"), QStringLiteral("Ostrel"),
             QStringLiteral("Settings could not be saved: %1. The settings stored before are "
                            "kept as they were; the program runs on with what is set now.")
                 .arg(why));
  // One log line for a run of the same failure, not one for every value that follows it.
  static QString lastWhy;
  static QDateTime lastTime;
  const QDateTime now = QDateTime::currentDateTime();
  if (why == lastWhy && lastTime.isValid() && lastTime.secsTo(now) < 60) return;
  lastWhy = why;
  lastTime = now;
  if (fLogFile)
    fLogFile->AddLine(QStringLiteral("Settings not saved: %1  --> Time: %2")
                          .arg(OneLine(why), SilenceLogTime(now)));
}

void CreateWindowSet() {
  SetExceptionReporter(
      [](std::exception_ptr error) { ShowApplicationError(ExceptionText(error)); });
  fMain = new TfMain();
  fSetLevel = new TfSetLevel();
  fLabels = new TfLabels();
  fmulti = new Tfmulti();
  fSkin = new TfSkin();
  FrmInfo = new TFrmInfo();
  FrmInfo->show();  // appears at once, before the main window
  fLogFile = new TfLogFile();
  fAlarmActions = new TfAlarmActions();
  // The silence watch tells the alarm actions of each stretch's first alarm and its end.
  fMain->Silence->OnAlarm = [](const SilenceEvent& e) {
    if (fAlarmActions) fAlarmActions->RunAlarm(e);
  };
  fMain->Silence->OnReturn = [](const SilenceEvent& e) {
    if (fAlarmActions) fAlarmActions->RunReturn(e);
  };
  fLoudness = new TfLoudness();
  // The main window has opened the store to load its skin: say now when the settings cannot
  // be kept. The notice comes up once the main window is shown (above the information
  // window, which raises itself then), and inside the input setup window's loop when that
  // one opens first.
  const QString storeProblem = SettingsStoreProblem();
  if (!storeProblem.isEmpty()) {
    QTimer::singleShot(0, [storeProblem] {
      // The input setup never opens over the meters by itself on such a store (the desk
      // must run); the notice offers it.
      ShowNotice(QStringLiteral("settings"), QStringLiteral("Ostrel"), storeProblem,
                 QStringLiteral("Input setup…"), [] {
                   if (fMain) fMain->Input1Click();
                 });
    });
  }
  SetSettingsFailureHandler(&ShowSettingsFailure);
}

namespace {
template <class T>
void Destroy(T*& window) {
  delete window;
  window = nullptr;
}
}  // namespace

void DestroyWindowSet() {
  SetSettingsFailureHandler({});
  Destroy(fLoudness);
  Destroy(fAlarmActions);
  SetExceptionReporter({});
  Destroy(fLogFile);
  Destroy(FrmInfo);
  Destroy(fSkin);
  Destroy(fmulti);
  Destroy(fLabels);
  Destroy(fSetLevel);
  Destroy(fMain);
}

}  // namespace ostrel
