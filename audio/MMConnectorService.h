#pragma once
// The one service queue of the GUI thread that all connectors share: it takes their start
// and trigger messages and runs the single pump that hands out their readings. It exists
// while at least one connector exists.
//
// The pump runs at display pace: a precise single-shot timer re-arms it one display frame
// after each cycle, so the GUI thread wakes once per frame while meters run, not once per
// millisecond or per captured buffer. Each cycle takes every buffer the capture streams
// hold, lets the application's messages through, releases every reading that is due, and
// hands the frame's screen updates to Qt. While connectors run, one pump serves all of
// them, however many were started.

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace ostrel {

class TMMConnector;

class TMMConnectorService : public QObject {
  Q_OBJECT
 public:
  static constexpr QEvent::Type kStartMessage = QEvent::Type(45557);
  static constexpr QEvent::Type kTriggerMessage = QEvent::Type(45558);
  static constexpr QEvent::Type kPumpMessage = QEvent::Type(45559);
  // Drain rounds per cycle at most. One round empties a stream whose input queues its
  // buffer again inside the data notification (the window mode); later rounds take the
  // buffers that an input queueing them from a capture thread (the thread mode) has given
  // back meanwhile.
  static constexpr int kMaxDrainRounds = 256;
  // The pause between two cycles: one display frame.
  static int PumpPauseMs();
  // The time to the next frame of the schedule, in whole milliseconds.
  int NextFrameDelayMs();

  // The service while connectors exist, else null.
  static TMMConnectorService* Instance();

  // ---- Connector list (GUI thread) ------------------------------------------------------------
  static void Register(TMMConnector* connector);
  static void Unregister(TMMConnector* connector);
  const std::vector<TMMConnector*>& Connectors() const { return connectors_; }
  TMMConnector* Find(std::uint64_t serial) const;
  int MessageDrivenCount() const { return messageDriven_; }
  void AddMessageDriven();
  void RemoveMessageDriven();
  int MaxSpeed() const { return maxSpeed_; }
  void RecalcMaxSpeed();

  // ---- Messages ---------------------------------------------------------------------------------
  void PostStart(TMMConnector* connector);
  // Any thread.
  void PostTrigger(TMMConnector* connector);
  // Asks for a pump cycle; there is never more than one pump.
  void PostPump();
  // One pump message: the cycle, then re-arming while message-driven connectors run.
  void RunPump();
  // Whether a pump cycle is due (armed, or waiting for RunPump in manual mode).
  bool PumpRequested() const { return pumpRequested_; }

  // ---- Idle handler -------------------------------------------------------------------------
  // While installed the event loop keeps cycling instead of waiting for messages.
  void InstallIdle();
  void RemoveIdle();
  bool IdleInstalled() const { return idleTimer_.isActive(); }

  // ---- Shared settings
  // ---------------------------------------------------------------------------
  static bool EnterIdle();
  static void SetEnterIdle(bool value);
  // Tests drive the pump by hand: no timer is armed, RunPump runs one cycle.
  static void SetManualPump(bool manual);
  // What "let the application process its pending messages" does; tests count it.
  using MessageStep = std::function<void()>;
  static void SetMessageStep(MessageStep step);

 protected:
  bool event(QEvent* e) override;

 private:
  TMMConnectorService();
  ~TMMConnectorService() override;
  void PumpCycle();
  // Every connector's due readings within one display frame, which then draws.
  void DeliverFrame();
  void DeliverAll();
  // Every buffer the capture streams hold reaches its connector.
  static void TakeCapturedBuffers();
  // Display pace on while message-driven connectors run.
  void UpdatePace();
  bool PumpAlive() const;
  void ArmPump(int delayMs);

  std::vector<TMMConnector*> connectors_;
  int messageDriven_ = 0;
  int maxSpeed_ = 0;
  bool pumpRequested_ = false;
  bool inMessageStep_ = false;
  QTimer pumpTimer_;
  std::chrono::steady_clock::time_point nextFrame_{};
  QTimer idleTimer_;
};

}  // namespace ostrel
