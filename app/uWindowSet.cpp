#include "app/uWindowSet.h"

#include "app/uInfo.h"
#include "app/uMain.h"
#include "audio/uMultimode.h"
#include "ballistics/uSet_Level.h"
#include "labels_skins/uLabels.h"
#include "labels_skins/uSkin.h"
#include "loudness/uLoudness.h"
#include "silence/uAlarmActions.h"
#include "silence/uLogFile.h"
#include "silence/uSilenceWatch.h"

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

void CreateWindowSet() {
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
  Destroy(fLogFile);
  Destroy(FrmInfo);
  Destroy(fSkin);
  Destroy(fmulti);
  Destroy(fLabels);
  Destroy(fSetLevel);
  Destroy(fMain);
}

}  // namespace ostrel
