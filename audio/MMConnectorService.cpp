#include "audio/MMConnectorService.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

#include "audio/MMConect.h"
#include "platform/DisplayPace.h"
#include "platform/ExceptionReport.h"
#include "platform/audio/CaptureStream.h"

namespace ostrel {

namespace {

TMMConnectorService* gService = nullptr;
bool gEnterIdle = false;
bool gManualPump = false;

TMMConnectorService::MessageStep& Step() {
  static TMMConnectorService::MessageStep step;
  return step;
}

class ConnectorMessage : public QEvent {
 public:
  ConnectorMessage(QEvent::Type type, std::uint64_t serial) : QEvent(type), serial(serial) {}
  const std::uint64_t serial;
};

}  // namespace

TMMConnectorService::TMMConnectorService() {
  setObjectName(QStringLiteral("TMMConnectorWindow"));
  pumpTimer_.setSingleShot(true);
  pumpTimer_.setTimerType(Qt::PreciseTimer);
  connect(&pumpTimer_, &QTimer::timeout, this, [this] { RunPump(); });
  // The idle handler: an empty zero-interval timer keeps the event loop from waiting.
  idleTimer_.setInterval(0);
}

TMMConnectorService::~TMMConnectorService() = default;

TMMConnectorService* TMMConnectorService::Instance() {
  return gService;
}

void TMMConnectorService::Register(TMMConnector* connector) {
  if (!gService) gService = new TMMConnectorService;
  gService->connectors_.push_back(connector);
  gService->RecalcMaxSpeed();
}

void TMMConnectorService::Unregister(TMMConnector* connector) {
  if (!gService) return;
  std::erase(gService->connectors_, connector);
  if (gService->connectors_.empty()) {
    // The last connector takes the service, and every message still queued for it, along.
    // Deleted later: this may run inside the service's own pump (a window closing in the
    // message step), which must be able to finish.
    gService->pumpTimer_.stop();
    gService->idleTimer_.stop();
    gService->pumpRequested_ = false;
    gService->messageDriven_ = 0;
    gService->UpdatePace();
    gService->deleteLater();
    gService = nullptr;
    return;
  }
  gService->RecalcMaxSpeed();
}

TMMConnector* TMMConnectorService::Find(std::uint64_t serial) const {
  for (TMMConnector* c : connectors_)
    if (c->Serial() == serial) return c;
  return nullptr;
}

int TMMConnectorService::PumpPauseMs() {
  return DisplayPace::IntervalMs();
}

int TMMConnectorService::NextFrameDelayMs() {
  // Frames keep to a fixed schedule: a cycle that woke late (a loaded machine) does not
  // push every later frame back, so the display keeps its rate; after a long stall the
  // schedule starts again from now.
  using namespace std::chrono;
  const auto now = steady_clock::now();
  const auto period = milliseconds(PumpPauseMs());
  nextFrame_ += period;
  if (nextFrame_ <= now || nextFrame_ > now + 2 * period) nextFrame_ = now + period;
  return int(duration_cast<milliseconds>(nextFrame_ - now).count());
}

void TMMConnectorService::AddMessageDriven() {
  ++messageDriven_;
  UpdatePace();
}

void TMMConnectorService::RemoveMessageDriven() {
  if (messageDriven_ > 0) --messageDriven_;
  if (messageDriven_ == 0 && IdleInstalled()) RemoveIdle();
  UpdatePace();
}

void TMMConnectorService::UpdatePace() {
  // A pump driven by hand (tests) paces nothing: the streams wake the thread themselves.
  const bool paced = messageDriven_ > 0 && !gManualPump;
  DisplayPace::SetPaced(paced);
  CaptureStream::SetPaced(paced);
}

void TMMConnectorService::TakeCapturedBuffers() {
  // A drain hands each whole buffer to its input at once (after any notification posted
  // before it), and the input queues it again from inside its handler, so the first round
  // empties every stream whose input does that; later rounds only serve inputs that queue
  // their buffers again afterwards (from a capture thread).
  for (int round = 0; round < kMaxDrainRounds; ++round)
    if (CaptureStream::DrainAll() == 0) return;
}

void TMMConnectorService::RecalcMaxSpeed() {
  maxSpeed_ = 0;
  for (TMMConnector* c : connectors_) maxSpeed_ = std::max(maxSpeed_, c->Speed());
}

void TMMConnectorService::InstallIdle() {
  if (!idleTimer_.isActive()) idleTimer_.start();
}

void TMMConnectorService::RemoveIdle() {
  idleTimer_.stop();
}

bool TMMConnectorService::EnterIdle() {
  return gEnterIdle;
}

void TMMConnectorService::SetEnterIdle(bool value) {
  gEnterIdle = value;
}

void TMMConnectorService::SetManualPump(bool manual) {
  gManualPump = manual;
  if (manual && gService) gService->pumpTimer_.stop();
  if (gService) gService->UpdatePace();
}

void TMMConnectorService::SetMessageStep(MessageStep step) {
  Step() = std::move(step);
}

void TMMConnectorService::PostStart(TMMConnector* connector) {
  QCoreApplication::postEvent(this, new ConnectorMessage(kStartMessage, connector->Serial()));
}

void TMMConnectorService::PostTrigger(TMMConnector* connector) {
  QCoreApplication::postEvent(this, new ConnectorMessage(kTriggerMessage, connector->Serial()));
}

void TMMConnectorService::PostPump() {
  if (pumpRequested_) return;  // one pump serves every connector
  ArmPump(0);
}

void TMMConnectorService::ArmPump(int delayMs) {
  pumpRequested_ = true;
  if (!gManualPump) pumpTimer_.start(delayMs);
}

bool TMMConnectorService::PumpAlive() const {
  return messageDriven_ > 0 && !QCoreApplication::closingDown() && !connectors_.empty();
}

bool TMMConnectorService::event(QEvent* e) {
  const auto type = e->type();
  if (type != kStartMessage && type != kTriggerMessage && type != kPumpMessage)
    return QObject::event(e);
  try {
    if (type == kPumpMessage) {
      RunPump();
    } else if (TMMConnector* c = Find(static_cast<ConnectorMessage*>(e)->serial)) {
      if (type == kStartMessage)
        c->HandleStartMessage();
      else
        c->HandleTriggerMessage();
    }
  } catch (...) {
    ReportException(std::current_exception());
  }
  return true;
}

void TMMConnectorService::RunPump() {
  pumpRequested_ = false;
  if (inMessageStep_) {
    // A handler inside our own message step runs an event loop of its own (a modal
    // dialog, a device wait): keep the meters going from in there, without nesting
    // another message step.
    try {
      TakeCapturedBuffers();
      DeliverFrame();
      if (PumpAlive()) ArmPump(NextFrameDelayMs());
    } catch (...) {
      ReportException(std::current_exception());
    }
    return;
  }
  try {
    // Armed before the message step, so that a nested event loop inside it still pumps.
    if (PumpAlive()) ArmPump(NextFrameDelayMs());
    PumpCycle();
    if (!PumpAlive()) {
      pumpTimer_.stop();
      pumpRequested_ = false;
    }
  } catch (...) {
    inMessageStep_ = false;
    // Delivery halts until the next start message posts the pump anew.
    pumpTimer_.stop();
    pumpRequested_ = false;
    ReportException(std::current_exception());
  }
}

void TMMConnectorService::PumpCycle() {
  TakeCapturedBuffers();
  const int n = TMMConnector::kMaxSpeed - maxSpeed_;
  if (n >= 0) {
    inMessageStep_ = true;
    for (int i = 0; i <= n; ++i) {
      if (Step())
        Step()();
      else
        QCoreApplication::processEvents();
    }
    inMessageStep_ = false;
  }
  DeliverFrame();
}

void TMMConnectorService::DeliverFrame() {
  // The meters draw once, after every meter took its readings, and the frame's screen
  // updates go out together.
  DisplayPace::BeginFrame();
  try {
    DeliverAll();
  } catch (...) {
    DisplayPace::EndFrame();
    throw;
  }
  DisplayPace::EndFrame();
}

void TMMConnectorService::DeliverAll() {
  if (!PumpAlive()) return;
  // By index: a meter's handler may not add or remove connectors, but be safe if it does.
  for (std::size_t i = 0; i < connectors_.size(); ++i) {
    TMMConnector* c = connectors_[i];
    if (c->PumpDriven()) c->DeliverDue();
  }
}

}  // namespace ostrel
