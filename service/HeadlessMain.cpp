#include "service/HeadlessMain.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

#include "app/EndSignals.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "platform/ExceptionReport.h"
#include "platform/OneLine.h"
#include "platform/audio/CaptureStream.h"
#include "platform/audio/PortAudioSystem.h"
#include "platform/store/RegistryStore.h"
#include "service/HeadlessService.h"
#include "service/ServiceLog.h"
#include "silence/SilenceLogLine.h"
#include "status/StatusAddress.h"
#include "status/StatusPublisher.h"

namespace ostrel {

namespace {
QString Stamp() {
  return QStringLiteral("  --> Time: ") + SilenceLogTime(QDateTime::currentDateTime());
}
}  // namespace

int RunHeadless(int argc, char** argv) {
  // A file size limit or a quota refuses a write with an error that is logged; the default of
  // SIGXFSZ would end the watch without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
  QCoreApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
  PortAudioSystem::SilenceLibraries();

  ServiceLog log(ServiceLog::DefaultPath());
  // What the components would show in a window goes to the log.
  SetComponentMessageHandler([&log](const QString& caption, const QString& text) {
    log.AddLine(OneLine(caption) + QStringLiteral(": ") + OneLine(text) + Stamp());
  });
  SetExceptionReporter([&log](std::exception_ptr error) {
    log.AddLine(QStringLiteral("Error: ") + OneLine(ExceptionText(error)) + Stamp());
  });

  SingleInstance instance(RegistryStore::UserStoreFile());
  instance.SetService(true);
  if (!instance.Acquire()) {
    std::fprintf(stderr,
                 "Ostrel: another instance (a desk or a service) runs on these settings; not "
                 "starting a second one\n");
    return 1;
  }
  if (const QString problem = SettingsStoreProblem(); !problem.isEmpty())
    log.AddLine(QStringLiteral("Settings: ") + OneLine(problem) + Stamp());

  auto service = std::make_unique<HeadlessService>(log);
  auto status = std::make_unique<StatusPublisher>(
      [&service] { return service->Snapshot(); },
      [&log](const QString& text) { log.AddLine(text + Stamp()); });
  auto startStatus = [&status] {
    status->Start(ReadString(QStringLiteral("Status Address"), DefaultStatusAddress()),
                  ReadString(QStringLiteral("Status Token"), {}));
  };
  EndSignals endings(
      [&log] {
        log.AddLine(QStringLiteral("Ostrel ends (signal)") + Stamp());
        QCoreApplication::quit();
      },
      [&] {
        // The endpoint follows its settings too: a new address or token takes effect now.
        status.reset();
        service->Reload();
        status = std::make_unique<StatusPublisher>(
            [&service] { return service->Snapshot(); },
            [&log](const QString& text) { log.AddLine(text + Stamp()); });
        startStatus();
      });
  QTimer::singleShot(0, [&] {
    service->Start();
    startStatus();
  });
  const int rc = QCoreApplication::exec();
  status.reset();  // the server stops before the engine it reads from
  service->Stop();
  service.reset();
  if (const auto dropped = CaptureStream::TotalDroppedFrames())
    log.AddLine(QStringLiteral("%1 captured frames were dropped (no free buffer)").arg(dropped));
  if (const auto overruns = CaptureStream::TotalOverruns())
    log.AddLine(QStringLiteral("The audio system reported %1 input overruns").arg(overruns));
  return rc;
}

}  // namespace ostrel
