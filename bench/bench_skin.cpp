// What a change of skin costs now that every change is judged by what the main window draws:
// the change alone (the look applied to every window), the change with its check (the main
// window drawn off screen: menus and title read in every state, every strip's parts placed),
// and a refused skin (the check fails, the look before it comes back). The real window set on
// the simulated audio system, the main window shown; offscreen by default, or on an X server
// with QT_QPA_PLATFORM=xcb DISPLAY=...
#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/MMWavIn.h"
#include "platform/ProgramFolder.h"
#include "platform/audio/SimulatedWaveIn.h"
#include "platform/skin/SkinData.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace ostrel;

const QString kSkins = QStringLiteral(OSTREL_SKINS_DIR "/");

// The program's windows, the main one shown, on a simulated audio system with no devices.
class Desk {
 public:
  Desk() {
    TMMWaveIn::SetDefaultPlatform(sim_);
    WriteBool(QStringLiteral("is Sound"), true);  // no setup window at the first show
    ProgramSkin().Clear();
    CreateWindowSet();
    fMain->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  ~Desk() {
    DestroyWindowSet();
    ProgramSkin().Clear();
    TMMWaveIn::SetDefaultPlatform(nullptr);
  }

 private:
  std::shared_ptr<SimulatedWaveIn> sim_ = std::make_shared<SimulatedWaveIn>();
};

// Two shipped skins in turn, so that every assignment is a change. Arg 1: with the check the
// main window sets at its creation; arg 0: without it.
void BM_SkinChange(benchmark::State& state) {
  Desk desk;
  const bool checked = state.range(0) != 0;
  if (!checked) ProgramSkin().SetLookCheck({});
  const QString skins[] = {kSkins + "mxskin20.skn", kSkins + "mxskin47.skn"};
  int i = 0;
  for (auto _ : state) {
    const QString& skin = skins[i++ % 2];
    ProgramSkin().SetSkinFile(skin);
    // Until the windows show it: the layouts and repaints the change asks for. The check
    // does some of that work early (it lays the main window out to draw it).
    QApplication::processEvents();
    if (ProgramSkin().AppliedFile() != skin) state.SkipWithError("skin refused");
  }
  state.SetLabel(checked ? "with the drawn check" : "change alone");
}
BENCHMARK(BM_SkinChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The check on its own, on the look in force (a shipped skin that passes it): everything it
// draws and reads, every time.
void BM_DrawnCheck(benchmark::State& state) {
  Desk desk;
  ProgramSkin().SetSkinFile(kSkins + "mxskin20.skn");
  QApplication::processEvents();
  for (auto _ : state) {
    if (!ProgramSkin().CheckLook().isEmpty()) state.SkipWithError("the shipped skin fails");
  }
}
BENCHMARK(BM_DrawnCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

// A skin within every rule whose border cuts off the channel labels, tried over a good one:
// applied, judged, refused and the good one applied again.
void BM_RefusedSkin(benchmark::State& state) {
  Desk desk;
  QTemporaryDir dir;
  QFile good(kSkins + "mxskin20.skn");
  if (!good.open(QIODevice::ReadOnly)) state.SkipWithError("no shipped skin");
  QByteArray bytes = good.readAll();
  bytes += "\nQScrollArea { border: 32px solid #202020; }\n";
  const QString crafted = dir.path() + "/border.skn";
  QFile out(crafted);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
    state.SkipWithError("cannot write the skin");
  out.close();
  ProgramSkin().SetSkinFile(kSkins + "mxskin20.skn");
  for (auto _ : state) {
    ProgramSkin().SetSkinFile(crafted);
    QApplication::processEvents();
    state.PauseTiming();
    ProgramSkin().SetSkinFile(QString());  // forgets the name, so the next try is a change
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RefusedSkin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
