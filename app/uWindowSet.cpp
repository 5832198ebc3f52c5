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
      ShowNotice(QStringLiteral("settings"), QStringLiteral("Ostrel"), storeProblem);
    });
  }
}

namespace {
template <class T>
void Destroy(T*& window) {
  delete window;
  window = nullptr;
}
}  // namespace

void DestroyWindowSet() {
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
