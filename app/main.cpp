// Program entry: answers the command line's questions without touching the window system;
// otherwise creates the window set and runs the message loop, which shows the main window.
// Closing the main window ends the program. A start while another instance runs on the same
// settings brings that one to the front and ends.
#include "app/CommandLine.h"
#include "app/EndSignals.h"
#include "app/JackServerCheck.h"
#include "app/ProgramIdentity.h"
#include "app/SettingsCommand.h"
#include "app/SingleInstance.h"
#include "app/StatusFeed.h"
#include "app/StoredInputs.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"

#include "audio/InputEntries.h"
#include "platform/ProgramFonts.h"
#include "platform/audio/CombinedWaveIn.h"
#include "platform/audio/PortAudioSystem.h"
#include "platform/audio/CaptureStream.h"
#include "platform/store/RegistryStore.h"
#include "service/HeadlessMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSessionManager>
#include <QTimer>

#include <memory>

#include <csignal>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
  // Read before QApplication exists: it needs a display, and --help must not.
  const ostrel::CommandLine line = ostrel::ParseCommandLine(argc, argv);
  // The store's folder holds for the whole run: settings, and the one-desk lock beside them.
  if (!line.configFolder.empty())
    ostrel::RegistryStore::SetUserStoreFolder(QString::fromLocal8Bit(line.configFolder.c_str()));
  switch (line.action) {
    case ostrel::CommandLine::Action::kHelp:
      std::fputs(ostrel::HelpText().c_str(), stdout);
      return 0;
    case ostrel::CommandLine::Action::kVersion:
      std::fputs(ostrel::VersionText().c_str(), stdout);
      return 0;
    case ostrel::CommandLine::Action::kJackServerAnswers:
      return ostrel::JackServerAnswers() ? 0 : 1;
    case ostrel::CommandLine::Action::kListInputs: {
      // The audio bindings post their notices to Qt objects; no window system is needed.
      QCoreApplication core(argc, argv);
      ostrel::PortAudioSystem::SilenceLibraries();
      // The stored network streams are among the sources, as in the setup window (read only
      // from a store that exists: a question never creates one).
      if (QFileInfo::exists(ostrel::RegistryStore::UserStoreFile()))
        ostrel::ApplyStoredStreams(ostrel::CombinedWaveIn::Shared().get());
      const auto entries = ostrel::CaptureEntries(*ostrel::CombinedWaveIn::Shared());
      for (const QString& line : ostrel::DescribeEntries(entries))
        std::printf("%s\n", line.toUtf8().constData());
      return 0;
    }
    case ostrel::CommandLine::Action::kGet: {
      QCoreApplication core(argc, argv);  // the program's folder, for the skin's default
      return ostrel::RunGetCommand(line.values, stdout, stderr);
    }
    case ostrel::CommandLine::Action::kSet: {
      QCoreApplication core(argc, argv);
      return ostrel::RunSetCommand(line.values, stderr);
    }
    case ostrel::CommandLine::Action::kHeadless:
      return ostrel::RunHeadless(argc, argv);
    case ostrel::CommandLine::Action::kError:
      std::fprintf(stderr, "ostrel: %s\nTry 'ostrel --help' for the options.\n",
                   line.error.c_str());
      return ostrel::kUsageExitStatus;
    case ostrel::CommandLine::Action::kRun:
      break;
  }
  // A file size limit or a quota refuses a write with an error the program reports; the
  // default of SIGXFSZ would end the desk without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  ostrel::SetProgramIdentity();
  ostrel::LoadProgramFonts();
  // The main window ends the program itself; hidden secondary windows must not keep it alive
  // and closing one of them must not end it.
  QApplication::setQuitOnLastWindowClosed(false);

  ostrel::SingleInstance instance(ostrel::RegistryStore::UserStoreFile());
  if (!instance.Acquire()) {
    if (instance.AskRunningToRaise()) return 0;
    if (instance.RunningIsService()) {
      std::fprintf(stderr,
                   "Ostrel: the headless service runs on these settings; stop it first, or "
                   "start the desk with --config on other settings\n");
      return 1;
    }
    std::fprintf(stderr,
                 "Ostrel: another instance runs on these settings but does not answer; not "
                 "starting a second one\n");
    return 1;
  }
  QObject::connect(&instance, &ostrel::SingleInstance::RaiseRequested, [] {
    if (!ostrel::fMain) return;
    ostrel::fMain->setWindowState(ostrel::fMain->windowState() & ~Qt::WindowMinimized);
    ostrel::fMain->raise();
    ostrel::fMain->activateWindow();
  });

  ostrel::CreateWindowSet();
  ostrel::fMain->show();
  // A shutdown, a reboot, Ctrl+C or a lost terminal ends the program as closing its window
  // does: the settings are stored, the lock and socket removed.
  ostrel::EndSignals endSignals([] {
    if (ostrel::fMain)
      ostrel::fMain->close();
    else
      QApplication::quit();
  });
  // A session's logout asks first: what is set now is stored, whatever happens next.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) {
    if (ostrel::fMain) ostrel::fMain->StoreSettings();
  });
#if defined(__GLIBC__)
  // Start-up (settings, skins, the audio system's device probing) leaves freed memory
  // scattered through the heap; once the start-up pass is over, give it back to the system
  // instead of keeping it resident for the whole run.
  QTimer::singleShot(5000, [] { malloc_trim(0); });
#endif
  // The status endpoint starts once the program's loop runs, after the start-up pass, so a
  // notice about its address comes with the windows in place.
  auto status = std::make_unique<ostrel::StatusFeed>();
  QTimer::singleShot(0, status.get(), [&status] { status->Start(); });
  const int rc = QApplication::exec();
  status.reset();  // the server stops before the parts it reads from go
  ostrel::DestroyWindowSet();
  // Audio that arrived while no buffer was free is lost to the meters; say so once, so a
  // studio machine that cannot keep up does not go unnoticed.
  if (const auto dropped = ostrel::CaptureStream::TotalDroppedFrames())
    std::fprintf(stderr, "Ostrel: %llu captured frames were dropped (no free buffer)\n",
                 static_cast<unsigned long long>(dropped));
  if (const auto overruns = ostrel::CaptureStream::TotalOverruns())
    std::fprintf(stderr, "Ostrel: the audio system reported %llu input overruns\n",
                 static_cast<unsigned long long>(overruns));
  return rc;
}
