// Cost of the audio path after capture, per second of sound on twelve inputs (one
// iteration), with the meters not shown, so nothing is drawn. BM_TwelveConnectors...: 12
// connectors, each feeding a left and a right meter from 48000 Hz 16-bit stereo buffers of
// 2048 bytes, through the shared pump run once per simulated millisecond (readings paced by
// an injected clock). BM_TwelveInputsCaptured...: the same from the capture streams on, at
// display pace (see there).

#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/MMConect.h"
#include "audio/MMConnectorService.h"
#include "audio/MMWavIn.h"
#include "metering/MMLevel.h"
#include "metering/TickService.h"
#include "platform/audio/SimulatedWaveIn.h"

namespace ostrel {
namespace {

constexpr int kInputs = 12;
constexpr int kRate = 48000;
constexpr int kBufferBytes = 2048;
constexpr int kBytesPerSecond = kRate * 4;
constexpr int kBuffersPerSecond = (kBytesPerSecond + kBufferBytes - 1) / kBufferBytes;  // 94
constexpr std::int64_t kPumpStepUs = 1042;  // one reading of 200 bytes is due every 1041.7 us
constexpr int kPumpsPerBuffer = 10;

void BM_TwelveConnectorsOneSecondOfAudio(benchmark::State& state) {
  TMMConnectorService::SetManualPump(true);
  TickService ticks(TickService::Mode::kManual);
  std::int64_t now = 0;
  std::vector<std::unique_ptr<TMMLevel>> meters;
  std::vector<std::unique_ptr<TMMConnector>> connectors;
  const TWaveFormatEx format = MakePCMFormat(2, 16, kRate);
  for (int i = 0; i < kInputs; ++i) {
    auto c = std::make_unique<TMMConnector>(nullptr, ticks);
    c->SetClock([&now] { return now; });
    c->SetWaveFormat(&format);
    for (TMMChannel ch : {chLeft, chRight}) {
      meters.push_back(std::make_unique<TMMLevel>(nullptr, ticks));
      meters.back()->SetChannel(ch);
      meters.back()->SetKind(lkVertical);
      meters.back()->SetBounds(0, 0, 17, 400);
    }
    c->SetLevel1(&meters[meters.size() - 2]->Core());
    c->SetLevel2(&meters.back()->Core());
    c->SetBufferSize(kBufferBytes);
    c->Opened();
    c->Started();
    connectors.push_back(std::move(c));
  }
  QCoreApplication::processEvents();  // the start messages
  auto* service = TMMConnectorService::Instance();

  // A 997 Hz tone at -6 dBFS on both channels, one second of it in buffers.
  std::vector<std::vector<std::uint8_t>> second(kBuffersPerSecond,
                                                std::vector<std::uint8_t>(kBufferBytes));
  std::int64_t frame = 0;
  for (auto& buffer : second)
    for (int i = 0; i < kBufferBytes / 4; ++i, ++frame) {
      const auto v = std::int16_t(16384 * std::sin(2 * M_PI * 997.0 * double(frame) / kRate));
      std::memcpy(&buffer[std::size_t(i) * 4], &v, 2);
      std::memcpy(&buffer[std::size_t(i) * 4 + 2], &v, 2);
    }

  std::int64_t readings = 0;
  for (auto _ : state) {
    for (const auto& buffer : second) {
      for (auto& c : connectors) c->ProcessData(buffer.data(), kBufferBytes);
      for (int p = 0; p < kPumpsPerBuffer; ++p) {
        service->RunPump();
        now += kPumpStepUs;
      }
      readings += kPumpsPerBuffer * kInputs * 2;
    }
  }
  state.counters["meter_readings"] = double(readings) / double(state.iterations());
  for (auto& c : connectors) c->Stopped();
  connectors.clear();
  TMMConnectorService::SetManualPump(false);
}
BENCHMARK(BM_TwelveConnectorsOneSecondOfAudio)->Unit(benchmark::kMillisecond);

// The whole GUI-side way of a buffer at display pace: twelve capture components on simulated
// devices, each with its connector and pair of meters' engines; per display frame (19 ms)
// every device gets the frame's audio in its ring (the copy an audio callback makes), and
// one pump cycle takes every buffer (the drain, the data notification, the chain and the
// connector's copy, the buffer queued again) and releases every due reading. One iteration
// is one second of audio on all twelve inputs. The meters are not shown: nothing is drawn.
void BM_TwelveInputsCapturedToTheMetersOneSecond(benchmark::State& state) {
  auto sim = std::make_shared<SimulatedWaveIn>();
  sim->logCalls = false;
  // A 997 Hz tone at -6 dBFS on both channels, from a table a little longer than a frame.
  constexpr std::size_t kFrameBytes = std::size_t(kBytesPerSecond) * 19 / 1000;  // 19 ms
  auto tone = std::make_shared<std::vector<std::uint8_t>>(2 * kFrameBytes + 4096);
  for (std::size_t i = 0; i + 4 <= tone->size(); i += 4) {
    const auto v = std::int16_t(16384 * std::sin(2 * M_PI * 997.0 * double(i / 4) / kRate));
    std::memcpy(tone->data() + i, &v, 2);
    std::memcpy(tone->data() + i + 2, &v, 2);
  }
  for (int i = 0; i < kInputs; ++i) {
    SimulatedWaveIn::Device d;
    d.name = "Tone " + std::to_string(i + 1);
    d.source = [tone](std::uint8_t* out, std::size_t bytes, std::uint64_t offset) {
      std::memcpy(out, tone->data() + offset % kFrameBytes, std::min(bytes, tone->size()));
    };
    sim->AddDevice(d);
  }
  TMMConnectorService::SetManualPump(true);
  TickService ticks(TickService::Mode::kManual);
  std::int64_t now = 0;
  std::vector<std::unique_ptr<LevelMeterCore>> meters;
  std::vector<std::unique_ptr<TMMConnector>> connectors;
  std::vector<std::unique_ptr<TMMWaveIn>> inputs;
  for (int i = 0; i < kInputs; ++i) {
    auto w = std::make_unique<TMMWaveIn>(nullptr, sim);
    w->SetMode(mStereo);
    w->SetChannels(2);
    w->SetBitLength(b16Bit);
    w->SetSampleRate(kRate);
    w->SetDeviceID(i);
    auto c = std::make_unique<TMMConnector>(nullptr, ticks);
    c->SetClock([&now] { return now; });
    w->SetOutput(c.get());
    for (TMMChannel ch : {chLeft, chRight}) {
      meters.push_back(std::make_unique<LevelMeterCore>(ticks));
      meters.back()->SetChannel(ch);
      meters.back()->SetSpots(300, 150, 255);
    }
    c->SetLevel1(meters[meters.size() - 2].get());
    c->SetLevel2(meters.back().get());
    w->Start();
    inputs.push_back(std::move(w));
    connectors.push_back(std::move(c));
  }
  QCoreApplication::processEvents();  // the open notices and start messages
  auto* service = TMMConnectorService::Instance();
  // A pump driven by hand leaves the streams unpaced, and their wake-ups would drain them
  // in the pump's message step; with no message step the pump's own drain takes every
  // buffer, as it does at display pace.
  TMMConnectorService::SetMessageStep([] {});
  constexpr int kFrames = 1000 / 19;  // 52 frames of 19 ms: 0.988 s
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      for (auto& w : inputs) sim->Play(w->Handle(), kFrameBytes);
      now += 19000;
      service->RunPump();
    }
  }
  std::uint64_t dropped = 0;
  for (auto& w : inputs) dropped += sim->Losses(w->Handle()).droppedFrames;
  state.counters["dropped_frames"] = double(dropped);
  TMMConnectorService::SetMessageStep(nullptr);
  for (auto& w : inputs) w->Close();
  QCoreApplication::processEvents();
  inputs.clear();
  connectors.clear();
  TMMConnectorService::SetManualPump(false);
}
BENCHMARK(BM_TwelveInputsCapturedToTheMetersOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
