// Capture component through the simulated audio system: the state table with the platform
// calls it makes, error texts, property rules, deferred stop, record limit and Close.

#include <gtest/gtest.h>
#include <QThread>

#include <functional>
#include <string>
#include <vector>

#include "audio_test_support.h"
#include "platform/ExceptionReport.h"

namespace ostrel {
namespace {

using test::Settle;
using test::SimRig;
using Calls = std::vector<std::string>;

// Builds the expected record of a call made once per buffer, such as two "waveInPrepareHeader"
// entries for an input with two buffers.
Calls Repeat(const std::string& call, int n) {
  return Calls(std::size_t(n), call);
}
// Concatenates the parts in the given order; the order matters because the result is compared
// element by element with the recorded platform calls.
Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Runs f and returns the text of the EMMWaveInError it throws, or "(no error)" when it returns
// normally; any other exception type escapes and fails the test.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const EMMWaveInError& e) {
    return e.what();
  }
  return "(no error)";
}

// Each test gets its own SimRig, so platform calls, device settings and failures planted in one
// test never reach another.
class WaveInTest : public ::testing::Test {
 protected:
  SimRig rig;
};

// ---- State table ----------------------------------------------------------------------------

TEST_F(WaveInTest, StateTableWithItsPlatformCalls) {
  // Two buffers here, so every per-buffer call below is expected twice.
  auto w = rig.MakeWaveIn(2);
  // Opening first asks whether the format is supported, then opens for real, then prepares each
  // buffer.
  const Calls openCalls =
      Join({{"waveInOpen query", "waveInOpen"}, Repeat("waveInPrepareHeader", 2)});
  // Closing stops and resets the device, unprepares each buffer and only then closes the handle.
  const Calls closeCalls =
      Join({{"waveInStop", "waveInReset"}, Repeat("waveInUnprepareHeader", 2), {"waveInClose"}});
  struct Step {
    const char* what;
    std::function<void(TMMWaveIn&)> op;
    TMMWaveInStates state;
    Calls calls;
  };
  // The steps run in order on one object, each starting from the state the previous one left.
  // "Pause while only open" makes no platform call but keeps wiPaused, so the following Start
  // queues buffers without waveInStart until Restart. "Close while started" expects stop and reset
  // twice: once to stop, then again as part of the close sequence.
  const std::vector<Step> steps = {
      {"Open from closed", [](TMMWaveIn& x) { x.Open(); }, wiOpened, openCalls},
      {"Start from opened", [](TMMWaveIn& x) { x.Start(); }, wiOpened | wiStarted,
       Join({Repeat("waveInAddBuffer", 2), {"waveInStart"}})},
      {"Start again does nothing", [](TMMWaveIn& x) { x.Start(); }, wiOpened | wiStarted, {}},
      {"Pause while started",
       [](TMMWaveIn& x) { x.Pause(); },
       wiOpened | wiStarted | wiPaused,
       {"waveInStop"}},
      {"Restart", [](TMMWaveIn& x) { x.Restart(); }, wiOpened | wiStarted, {"waveInStart"}},
      {"Stop", [](TMMWaveIn& x) { x.Stop(); }, wiOpened, {"waveInStop", "waveInReset"}},
      {"Pause while only open", [](TMMWaveIn& x) { x.Pause(); }, wiOpened | wiPaused, {}},
      {"Start while paused queues without starting", [](TMMWaveIn& x) { x.Start(); },
       wiOpened | wiStarted | wiPaused, Repeat("waveInAddBuffer", 2)},
      {"Restart starts", [](TMMWaveIn& x) { x.Restart(); }, wiOpened | wiStarted, {"waveInStart"}},
      {"Close while started stops first", [](TMMWaveIn& x) { x.Close(); }, wiClosed,
       Join({{"waveInStop", "waveInReset"}, closeCalls})},
      {"Close on closed", [](TMMWaveIn& x) { x.Close(); }, wiClosed, {}},
      {"Start from closed opens", [](TMMWaveIn& x) { x.Start(); }, wiOpened | wiStarted,
       Join({openCalls, Repeat("waveInAddBuffer", 2), {"waveInStart"}})},
      {"Stop", [](TMMWaveIn& x) { x.Stop(); }, wiOpened, {"waveInStop", "waveInReset"}},
      {"Open while open closes first", [](TMMWaveIn& x) { x.Open(); }, wiOpened,
       Join({closeCalls, openCalls})},
  };
  // Drops the calls made while building the input, so the first step is compared only with its own
  // calls.
  rig.TakeCalls();
  for (const Step& s : steps) {
    s.op(*w);
    // Lets posted device notices arrive before the state is read.
    Settle();
    EXPECT_EQ(w->State(), s.state) << s.what;
    EXPECT_EQ(rig.TakeCalls(), s.calls) << s.what;
  }
  w->Close();
  // The last step leaves the input open; closing it must hand every pool block back.
  EXPECT_EQ(w->Allocator().InUse(), 0);
}

// Each handler records the state at the moment it fires, so the expected list proves every event
// comes after its state change; closing a started input fires stop before close.
TEST_F(WaveInTest, EventsFireAfterTheStateChange) {
  auto w = rig.MakeWaveIn();
  std::vector<std::string> seen;
  auto note = [&](const char* name) {
    return [&seen, name, &w](QObject*) {
      seen.push_back(std::string(name) + ":" + std::to_string(w->State()));
    };
  };
  w->OnOpen = note("open");
  w->OnStart = note("start");
  w->OnPause = note("pause");
  w->OnRestart = note("restart");
  w->OnStop = note("stop");
  w->OnClose = note("close");
  w->Start();
  w->Pause();
  w->Restart();
  w->Close();
  // States are compared as their numeric text, since the record is a string.
  const auto s = [](int v) { return std::to_string(v); };
  EXPECT_EQ(seen,
            (std::vector<std::string>{"open:" + s(wiOpened), "start:" + s(wiOpened | wiStarted),
                                      "pause:" + s(wiOpened | wiStarted | wiPaused),
                                      "restart:" + s(wiOpened | wiStarted), "stop:" + s(wiOpened),
                                      "close:" + s(wiClosed)}));
}

TEST_F(WaveInTest, PoolKeepsItsBlocksAcrossCloseAndOpen) {
  // With five buffers, starting takes five blocks from the pool.
  auto w = rig.MakeWaveIn(5);
  w->Start();
  EXPECT_EQ(w->Allocator().InUse(), 5);
  TWaveHdr* first = w->Header(0);
  ASSERT_NE(first, nullptr);
  // The samples sit in the same block as their header, 60 bytes past the header's start.
  EXPECT_EQ(first->Data(), reinterpret_cast<std::uint8_t*>(first) + 60);
  EXPECT_EQ(first->dwBufferLength, 2048u);
  w->Close();
  EXPECT_EQ(w->Allocator().InUse(), 0);
  // After Close no header is left for the input.
  EXPECT_EQ(w->Header(0), nullptr);
  w->Start();
  // Restarting takes the same five blocks back instead of allocating more.
  EXPECT_EQ(w->Allocator().BlockCount(), 5u);  // reused, none new
  w->Close();
  // Blocks of the old size cannot serve the new one, so changing the buffer size discards them.
  w->SetBufferSize(4096);  // a new size empties the pool
  EXPECT_EQ(w->Allocator().BlockCount(), 0u);
}

// ---- Failures and their texts ----------------------------------------------------------------

TEST_F(WaveInTest, EveryFailureRaisesItsTextAndLeavesTheDeviceClosed) {
  // The separator between a call's name and the system's text is LF then CR, in that order.
  const std::string lfcr = "\n\r";
  struct Case {
    const char* what;
    std::function<void(SimRig&, TMMWaveIn&)> setup;
    std::function<void(TMMWaveIn&)> op;
    std::string text;
  };
  // Each case plants one failure before the operation; where the operation needs a started or
  // paused input, the setup starts it first so that only the planted call fails.
  const std::vector<Case> cases = {
      {"device cannot record the format",
       [](SimRig& r, TMMWaveIn&) { r.sim->DeviceAt(0).queryError = WAVERR_BADFORMAT; },
       [](TMMWaveIn& w) { w.Open(); },
       "WaveInOpen:" + lfcr + "The actual device can''t record this format"},
      {"open refused by the device",
       [](SimRig& r, TMMWaveIn&) { r.sim->DeviceAt(0).openError = MMSYSERR_ALLOCATED; },
       [](TMMWaveIn& w) { w.Start(); },
       "WaveInOpen:" + lfcr + "The specified device is already in use."},
      {"open notice never comes",
       [](SimRig& r, TMMWaveIn&) {
         // The open notice is never posted, so the component gives up waiting and reports that it
         // could not open.
         r.sim->DeviceAt(0).openNotice = SimulatedWaveIn::Notice::kNever;
       },
       [](TMMWaveIn& w) { w.Open(); }, "WaveInOpen:" + lfcr + "Unable to open device"},
      {"prepare fails",
       [](SimRig& r, TMMWaveIn&) { r.sim->FailNext("waveInPrepareHeader", MMSYSERR_NOMEM); },
       [](TMMWaveIn& w) { w.Open(); },
       "WaveInPrepareHeader:" + lfcr + "Not enough memory available for this task."},
      {"queueing fails",
       [](SimRig& r, TMMWaveIn&) { r.sim->FailNext("waveInAddBuffer", MMSYSERR_INVALPARAM); },
       [](TMMWaveIn& w) { w.Start(); },
       "WaveInAddBuffer:" + lfcr + "An invalid parameter was passed to a system function."},
      {"start fails with a code without text",
       [](SimRig& r, TMMWaveIn&) { r.sim->FailNext("waveInStart", SimulatedWaveIn::kTextless); },
       [](TMMWaveIn& w) { w.Start(); },
       "WaveInStart:" + lfcr + "Specified error number is out of range (unknown error)"},
      {"pause fails",
       [](SimRig& r, TMMWaveIn& w) {
         // Started first, so the planted failure hits the stop call that Pause makes.
         w.Start();
         r.sim->FailNext("waveInStop", MMSYSERR_ERROR);
       },
       [](TMMWaveIn& w) { w.Pause(); }, "WaveInPause:" + lfcr + "Undefined external error."},
      {"restart fails",
       [](SimRig& r, TMMWaveIn& w) {
         w.Start();
         w.Pause();
         r.sim->FailNext("waveInStart", MMSYSERR_ERROR);
       },
       [](TMMWaveIn& w) { w.Restart(); }, "WaveInRestart:" + lfcr + "Undefined external error."},
      {"stop fails",
       [](SimRig& r, TMMWaveIn& w) {
         w.Start();
         r.sim->FailNext("waveInStop", MMSYSERR_ERROR);
       },
       [](TMMWaveIn& w) { w.Stop(); }, "WaveInStop:" + lfcr + "Undefined external error."},
      {"reset fails",
       [](SimRig& r, TMMWaveIn& w) {
         w.Start();
         r.sim->FailNext("waveInReset", MMSYSERR_ERROR);
       },
       [](TMMWaveIn& w) { w.Stop(); }, "WaveInReset:" + lfcr + "Undefined external error."},
      {"device number beyond the list", [](SimRig&, TMMWaveIn& w) { w.SetDeviceID(2); },
       [](TMMWaveIn& w) { w.Open(); }, "Invalid DeviceID"},
  };
  // A fresh rig per case keeps a planted failure from carrying over into the next case.
  for (const Case& c : cases) {
    SimRig r;
    auto w = r.MakeWaveIn();
    c.setup(r, *w);
    int errors = 0;
    w->OnError = [&](QObject*) { ++errors; };
    EXPECT_EQ(Message([&] { c.op(*w); }), c.text) << c.what;
    // Whatever failed, the input ends closed, without a handle, with no platform handle left open
    // and every pool block returned.
    EXPECT_EQ(w->State(), wiClosed) << c.what;
    EXPECT_EQ(w->Handle(), 0u) << c.what;
    // At least one OnError per failure; the exact count is not pinned.
    EXPECT_GE(errors, 1) << c.what;
    EXPECT_TRUE(r.sim->OpenHandles().empty()) << c.what;
    EXPECT_EQ(w->Allocator().InUse(), 0) << c.what;
  }
}

TEST_F(WaveInTest, NoCaptureDeviceAtAll) {
  // A platform with no devices at all.
  auto empty = std::make_shared<SimulatedWaveIn>();
  TMMWaveIn w(nullptr, empty);
  EXPECT_EQ(w.NumDevs(), 0);
  EXPECT_EQ(w.ProductName().toStdString(), "No wave audio recording device found");
  // The default number 0 is already beyond an empty list, so it reads back as InvalidId.
  EXPECT_EQ(w.DeviceID(), InvalidId);  // 0 is beyond an empty list
  w.SetDeviceID(MapperId);
  EXPECT_EQ(w.DeviceID(), MapperId);  // the default device is always kept
  // Open fails with the same text that ProductName shows.
  EXPECT_EQ(Message([&] { w.Open(); }), "No wave audio recording device found");
}

TEST_F(WaveInTest, LateOpenNoticeIsAwaited) {
  // The open notice is held back until the test releases it.
  rig.sim->DeviceAt(0).openNotice = SimulatedWaveIn::Notice::kHeld;
  auto w = rig.MakeWaveIn();
  rig.waits = 0;
  // onWait is given the number of each wait; at number 30 the held notice is released.
  rig.onWait = [this](int n) {
    if (n == 30) rig.sim->ReleaseHeldNotices(rig.sim->LastHandle());
  };
  w->Open();
  EXPECT_EQ(w->State(), wiOpened);
  // Thirty-one waits show Open kept waiting through the delay instead of failing early.
  EXPECT_EQ(rig.waits, 31);  // the notice arrives inside the 31st wait
}

// Close reports a failure through OnError instead of throwing, and a later Close finishes the job.
TEST_F(WaveInTest, CloseNeverRaisesAndTriesAgainLater) {
  auto w = rig.MakeWaveIn();
  w->Start();
  int errors = 0, closes = 0;
  w->OnError = [&](QObject*) { ++errors; };
  w->OnClose = [&](QObject*) { ++closes; };
  // Only the next waveInClose fails; the second attempt below succeeds.
  rig.sim->FailNext("waveInClose", MMSYSERR_ERROR);
  EXPECT_NO_THROW(w->Close());
  EXPECT_EQ(errors, 1);
  // No close event while the handle is still open.
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(w->StateHas(wiOpened));  // kept open with its handle
  EXPECT_NE(w->Handle(), 0u);
  EXPECT_NO_THROW(w->Close());
  EXPECT_EQ(w->State(), wiClosed);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(w->Allocator().InUse(), 0);
}

TEST_F(WaveInTest, MissingCloseNoticeIsReportedButNothingIsLost) {
  // The device accepts the close but never posts its notice.
  rig.sim->DeviceAt(0).closeNotice = SimulatedWaveIn::Notice::kNever;
  auto w = rig.MakeWaveIn();
  w->Start();
  int errors = 0;
  w->OnError = [&](QObject*) { ++errors; };
  rig.waits = 0;
  EXPECT_NO_THROW(w->Close());
  // The close waits 100 times for the notice and then gives up on it.
  EXPECT_EQ(rig.waits, 1 + 100);  // one for the stopped buffers, 100 for the notice
  EXPECT_EQ(errors, 1);           // "WaveInClose:" LF CR "Unable to close device", swallowed
  // The handle is dropped anyway; the close itself went through.
  EXPECT_EQ(w->Handle(), 0u);
  EXPECT_EQ(w->State(), wiClosed);  // the device took the close; only its notice is missing
  EXPECT_EQ(w->Allocator().InUse(), 0);
  // It opens again.
  rig.sim->DeviceAt(0).closeNotice = SimulatedWaveIn::Notice::kPosted;
  // With notices posted again, the same input opens and starts normally.
  w->Start();
  EXPECT_EQ(w->State(), wiOpened | wiStarted);
}

// ---- Properties --------------------------------------------------------------------------------

TEST_F(WaveInTest, PropertyClamps) {
  // The cases below run in order on one input, so each starts from the settings the earlier ones
  // left.
  auto w = rig.MakeWaveIn();
  struct Case {
    const char* what;
    std::function<void(TMMWaveIn&)> set;
    std::function<int(const TMMWaveIn&)> get;
    int expected;
  };
  // Buffer counts are kept between 2 and 4096 (1 is ignored, leaving 2), buffer size is at least
  // 32, channels stay within 1..8 and rates within 8000..192000. Three channels turns the mode
  // into mMultiChannel, while setting that mode with two channels changes nothing. A device number
  // past the two devices, or -2, becomes InvalidId, and -1 becomes MapperId.
  const std::vector<Case> cases = {
      {"NumBuffers 1 ignored", [](TMMWaveIn& x) { x.SetNumBuffers(1); },
       [](const TMMWaveIn& x) { return x.NumBuffers(); }, 2},
      {"NumBuffers 5000", [](TMMWaveIn& x) { x.SetNumBuffers(5000); },
       [](const TMMWaveIn& x) { return x.NumBuffers(); }, 4096},
      {"BufferSize 10", [](TMMWaveIn& x) { x.SetBufferSize(10); },
       [](const TMMWaveIn& x) { return x.BufferSize(); }, 32},
      {"Channels 0", [](TMMWaveIn& x) { x.SetChannels(0); },
       [](const TMMWaveIn& x) { return x.Channels(); }, 1},
      {"Channels 9", [](TMMWaveIn& x) { x.SetChannels(9); },
       [](const TMMWaveIn& x) { return x.Channels(); }, 8},
      {"SampleRate 7000", [](TMMWaveIn& x) { x.SetSampleRate(7000); },
       [](const TMMWaveIn& x) { return x.SampleRate(); }, 8000},
      {"SampleRate 200000", [](TMMWaveIn& x) { x.SetSampleRate(200000); },
       [](const TMMWaveIn& x) { return x.SampleRate(); }, 192000},
      {"Mode mMultiChannel changes nothing",
       [](TMMWaveIn& x) {
         x.SetChannels(2);
         x.SetMode(mMultiChannel);
       },
       [](const TMMWaveIn& x) { return x.Channels(); }, 2},
      {"Mode of 3 channels", [](TMMWaveIn& x) { x.SetChannels(3); },
       [](const TMMWaveIn& x) { return int(x.Mode()); }, int(mMultiChannel)},
      {"DeviceID one beyond the list", [](TMMWaveIn& x) { x.SetDeviceID(2); },
       [](const TMMWaveIn& x) { return x.DeviceID(); }, InvalidId},
      {"DeviceID -2 given", [](TMMWaveIn& x) { x.SetDeviceID(-2); },
       [](const TMMWaveIn& x) { return x.DeviceID(); }, InvalidId},
      {"DeviceID -1", [](TMMWaveIn& x) { x.SetDeviceID(-1); },
       [](const TMMWaveIn& x) { return x.DeviceID(); }, MapperId},
  };
  // Each setter's result is read straight back through its getter.
  for (const Case& c : cases) {
    c.set(*w);
    EXPECT_EQ(c.get(*w), c.expected) << c.what;
  }
}

TEST_F(WaveInTest, DeviceNameComesFromTheDevice) {
  auto w = rig.MakeWaveIn();
  EXPECT_EQ(w->ProductName().toStdString(), "Sim Mic A");
  w->SetDeviceID(1);
  EXPECT_EQ(w->ProductName().toStdString(), "Sim Line B");
  // A number with no device behind it shows the same text as having no device at all.
  w->SetDeviceID(7);
  EXPECT_EQ(w->ProductName().toStdString(), "No wave audio recording device found");
}

// JACK clients join the device list while the program runs; one chosen in the input setup
// afterwards must not be refused as no device.
TEST_F(WaveInTest, ADeviceThatJoinedAfterTheInputWasCreatedCanBeChosen) {
  // The rig starts with two devices.
  auto w = rig.MakeWaveIn();
  ASSERT_EQ(w->NumDevs(), 2);
  SimulatedWaveIn::Device late;
  late.name = "tonegen";
  late.source = test::ConstantStereo(4000, 4000);
  // A device added after the input was made is counted from then on.
  rig.sim->AddDevice(late);
  // The number is checked against the list as it stands at this call, so the new third device is
  // accepted.
  w->SetDeviceID(2);
  EXPECT_EQ(w->DeviceID(), 2);
  EXPECT_EQ(w->NumDevs(), 3);
  EXPECT_EQ(w->ProductName().toStdString(), "tonegen");
  w->Open();
  EXPECT_TRUE(w->StateHas(wiOpened));
  w->Close();
  // Three devices, so 3 is one beyond the list.
  w->SetDeviceID(3);  // still no such device
  EXPECT_EQ(w->DeviceID(), InvalidId);
}

TEST_F(WaveInTest, FormatRecordFollowsTheProperties) {
  // The defaults are two channels of 16 bits at 44100 Hz.
  auto w = rig.MakeWaveIn();
  const TWaveFormatEx* f = w->WaveFormat();
  ASSERT_NE(f, nullptr);
  // Block alignment is 2 channels × 2 bytes = 4, and 44100 × 4 = 176400 bytes per second.
  EXPECT_EQ(f->nBlockAlign, 4);
  EXPECT_EQ(f->nAvgBytesPerSec, 176400u);
  w->SetSampleRate(48000);
  // At 48000 Hz it becomes 48000 × 4 = 192000.
  EXPECT_EQ(w->WaveFormat()->nAvgBytesPerSec, 192000u);
  // A valid PCM record set directly is copied into the properties.
  const TWaveFormatEx mono8 = MakePCMFormat(1, 8, 22050);
  // Setting the record directly rewrites channels, bits and rate to match it.
  w->SetWaveFormat(&mono8);
  EXPECT_EQ(w->Channels(), 1);
  EXPECT_EQ(w->BitLength(), b8Bit);
  EXPECT_EQ(w->SampleRate(), 22050);
}

// While the input is open, any setter that would change a value throws.
TEST_F(WaveInTest, PropertiesRaiseWhenOpen) {
  auto w = rig.MakeWaveIn();
  w->Open();
  const std::string text = "Change to property while device was open";
  // The device number throws even when the value is unchanged.
  EXPECT_EQ(Message([&] { w->SetDeviceID(0); }), text);  // even the same value
  // The refused change leaves the number as it was.
  EXPECT_EQ(w->DeviceID(), 0);
  EXPECT_EQ(Message([&] { w->SetCallBackMode(cmWindow); }), text);
  EXPECT_EQ(Message([&] { w->SetBufferSize(4096); }), text);
  EXPECT_EQ(Message([&] { w->SetNumBuffers(8); }), text);
  EXPECT_EQ(Message([&] { w->SetChannels(1); }), text);
  EXPECT_EQ(Message([&] { w->SetBitLength(b8Bit); }), text);
  EXPECT_EQ(Message([&] { w->SetSampleRate(48000); }), text);
  // Unchanged values pass without a word.
  EXPECT_EQ(Message([&] { w->SetSampleRate(44100); }), "(no error)");
  EXPECT_EQ(Message([&] { w->SetChannels(2); }), "(no error)");
  EXPECT_EQ(Message([&] { w->SetNumBuffers(2); }), "(no error)");
  EXPECT_EQ(w->SampleRate(), 44100);
  EXPECT_EQ(w->NumBuffers(), 2);
  EXPECT_TRUE(w->StateHas(wiOpened));
}

TEST_F(WaveInTest, BufferSizeIsCutToWholeBlocksWhileOpen) {
  auto w = rig.MakeWaveIn();
  // 2050 bytes is not a whole number of 4-byte blocks.
  w->SetBufferSize(2050);
  w->Open();
  // While open, the size is cut to whole blocks: 2050 / 4 = 512 blocks, and 512 × 4 = 2048.
  EXPECT_EQ(w->BufferSize(), 2048);
  EXPECT_EQ(w->Header(0)->dwBufferLength, 2048u);
  w->Close();
  // After closing, the size that was asked for comes back.
  EXPECT_EQ(w->BufferSize(), 2050);
}

TEST_F(WaveInTest, FormatCheckUsesTheAdvertisedBits) {
  struct Case {
    int rate, channels;
    TMMBits bits;
    std::uint32_t advertised;
    bool accepted;
  };
  // Each case gives the device's advertised format mask and whether opening should succeed with
  // it.
  const std::vector<Case> cases = {
      {44100, 2, b16Bit, 0x800, true},  {48000, 2, b16Bit, 0x800, true},
      {22050, 2, b16Bit, 0x800, false}, {22050, 2, b16Bit, 0x080, true},
      {11025, 1, b8Bit, 0x001, true},   {11025, 1, b8Bit, 0x002, false},
      {8000, 2, b16Bit, 0x008, true},   {22051, 1, b16Bit, 0x400, true},
      {96000, 2, b16Bit, 0x000, true},  // outside 8000..48000: no bit test
      {44100, 4, b16Bit, 0x000, true},  // four channels: no bit test
  };
  // Every case gets a fresh rig so that its advertised mask stands alone.
  for (const Case& c : cases) {
    SimRig r;
    r.sim->DeviceAt(0).formats = c.advertised;
    auto w = r.MakeWaveIn();
    w->SetSampleRate(c.rate);
    w->SetChannels(c.channels);
    w->SetBitLength(c.bits);
    const std::string got = Message([&] { w->Open(); });
    EXPECT_EQ(got == "(no error)", c.accepted) << c.rate << " Hz " << c.channels << " ch " << got;
    // Close after each case; on an input that failed to open it does nothing.
    w->Close();
  }
}

TEST_F(WaveInTest, CallbackModeIsRefusedWithANotice) {
  auto w = rig.MakeWaveIn();
  QString caption, text;
  // The old handler is kept so it can be put back right after the call, before any assertion can
  // fail.
  auto old = SetComponentMessageHandler([&](const QString& c, const QString& t) {
    caption = c;
    text = t;
  });
  // Callback mode is refused: the input stays in window mode and a notice goes to the message
  // handler.
  w->SetCallBackMode(cmCallback);
  SetComponentMessageHandler(old);
  EXPECT_EQ(w->CallBackMode(), cmWindow);
  EXPECT_EQ(caption.toStdString(), "TMMWaveIn");
  EXPECT_EQ(text.toStdString(),
            "\"CallBacks\" are called at interrupt time !\n\r"
            "This is currently only supported under Windows 95");
}

// ---- Buffers ---------------------------------------------------------------------------------

TEST_F(WaveInTest, FilledBuffersGoDownTheChainAndAreQueuedAgain) {
  // Two buffers serve five deliveries, so each filled buffer must be queued again after its
  // handler.
  auto w = rig.MakeWaveIn(2);
  std::vector<std::uint32_t> bytes;
  std::vector<std::int16_t> firstLeft;
  w->OnBufferReady = [&](QObject*, TWaveHdr* h) {
    bytes.push_back(h->dwBytesRecorded);
    std::int16_t l;
    // Copies the first 16-bit sample of the buffer, the left channel of the first frame.
    std::memcpy(&l, h->Data(), 2);
    firstLeft.push_back(l);
  };
  w->Start();
  // Drops the start-up calls so only the requeues after each delivery are counted.
  rig.TakeCalls();
  for (int i = 0; i < 5; ++i) rig.PlayBuffer(w->Handle());
  EXPECT_EQ(bytes, std::vector<std::uint32_t>(5, 2048));
  EXPECT_EQ(firstLeft, std::vector<std::int16_t>(5, 1000));
  // One requeue per delivered buffer: 5 AddBuffer calls in all.
  EXPECT_EQ(rig.TakeCalls(), Repeat("waveInAddBuffer", 5));
  // Both buffers are back with the device after the five deliveries.
  EXPECT_EQ(w->BuffersOut(), 2);
  // 5 × 2048 = 10240 bytes in all.
  EXPECT_EQ(w->BytesRecorded(), 5 * 2048);
  // Buffers returned in time mean the simulated device dropped no frames.
  EXPECT_EQ(rig.sim->Losses(w->Handle()).droppedFrames, 0u);
}

// A Stop called inside the buffer handler is deferred until the handler returns.
TEST_F(WaveInTest, StopInsideTheBufferHandlerCompletesAfterIt) {
  auto w = rig.MakeWaveIn(2);
  int stops = 0;
  TMMWaveInStates stateAfterStopInside = 0;
  w->OnStop = [&](QObject*) { ++stops; };
  w->OnBufferReady = [&](QObject*, TWaveHdr*) {
    w->Stop();
    stateAfterStopInside = w->State();
  };
  w->Start();
  rig.PlayBuffer(w->Handle());
  // Inside the handler the input is still running.
  EXPECT_EQ(stateAfterStopInside, wiOpened | wiStarted);  // still running inside
  EXPECT_EQ(w->State(), wiOpened);                        // done through the posted stop
  EXPECT_EQ(stops, 1);
  // After the deferred stop, no buffer is left with the device.
  EXPECT_EQ(w->BuffersOut(), 0);
  EXPECT_EQ(rig.sim->Outstanding(w->Handle()), 0);
  w->Close();
  EXPECT_EQ(w->Allocator().InUse(), 0);
}

// A Close inside the handler is likewise deferred: first the stop, then the close.
TEST_F(WaveInTest, CloseInsideTheBufferHandlerCompletesAfterTheStop) {
  auto w = rig.MakeWaveIn(2);
  std::vector<std::string> order;
  w->OnStop = [&](QObject*) { order.push_back("stop"); };
  w->OnClose = [&](QObject*) { order.push_back("close"); };
  w->OnBufferReady = [&](QObject*, TWaveHdr*) {
    w->Close();
    order.push_back(w->StateHas(wiOpened) ? "open inside" : "closed inside");
  };
  w->Start();
  rig.PlayBuffer(w->Handle());
  EXPECT_EQ(order, (std::vector<std::string>{"open inside", "stop", "close"}));
  EXPECT_EQ(w->State(), wiClosed);
  EXPECT_TRUE(rig.sim->OpenHandles().empty());
  EXPECT_EQ(w->Allocator().InUse(), 0);
}

TEST_F(WaveInTest, MaxRecordTimeCutsTheBufferThatCrossesTheLimit) {
  auto w = rig.MakeWaveIn(2);
  w->SetTimeFormat(tfMillisecond);
  w->SetMaxRecordTime(1000);
  // One second at 176400 bytes per second is 176400 bytes.
  EXPECT_EQ(w->MaxRecordBytes(), 176400);
  std::vector<std::uint32_t> bytes;
  int stops = 0;
  w->OnBufferReady = [&](QObject*, TWaveHdr* h) { bytes.push_back(h->dwBytesRecorded); };
  w->OnStop = [&](QObject*) { ++stops; };
  w->Start();
  // Stops delivering once the input has stopped itself; 90 is only an upper bound.
  for (int i = 0; i < 90 && w->StateHas(wiStarted); ++i) rig.PlayBuffer(w->Handle());
  ASSERT_EQ(bytes.size(), 87u);  // 86 full buffers of 2048 = 176128 bytes, then the cut one
  // 176400 − 86 × 2048 = 176400 − 176128 = 272 bytes in the last buffer.
  EXPECT_EQ(bytes.back(), 272u);
  std::int64_t total = 0;
  for (auto b : bytes) total += b;
  EXPECT_EQ(total, 176400);
  EXPECT_EQ(w->BytesRecorded(), 176400);
  // Reaching the limit stops the input once; it stays open.
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(w->State(), wiOpened);
}

TEST_F(WaveInTest, TimeFormatReexpressesTheLimit) {
  auto w = rig.MakeWaveIn();
  w->SetTimeFormat(tfMillisecond);
  w->SetMaxRecordTime(1000);
  // Changing the unit converts the limit: 1000 ms at 44100 Hz is 44100 samples.
  w->SetTimeFormat(tfSample);
  EXPECT_EQ(w->MaxRecordTime(), 44100);
  EXPECT_EQ(w->MaxRecordBytes(), 176400);
  w->SetTimeFormat(tfByte);
  // In bytes the limit reads 44100 × 4 = 176400.
  EXPECT_EQ(w->MaxRecordTime(), 176400);
  w->SetMaxRecordTime(1001);  // cut down to whole blocks
  // 1001 bytes is cut to whole 4-byte blocks, 1000.
  EXPECT_EQ(w->MaxRecordBytes(), 1000);
  w->SetMaxRecordTime(-1);
  // -1 means no limit, held internally as INT_MAX bytes.
  EXPECT_EQ(w->MaxRecordBytes(), INT_MAX);
  w->SetTimeFormat(tfMillisecond);
  // Without a limit the time reads -1 in any unit.
  EXPECT_EQ(w->MaxRecordTime(), -1);  // unlimited stays unlimited
}

TEST_F(WaveInTest, FailureInTheBufferHandlerClosesAndReports) {
  auto w = rig.MakeWaveIn(2);
  std::vector<std::string> reported;
  // Catches what the component reports, so the handler's exception can be checked.
  auto old = SetExceptionReporter(
      [&](std::exception_ptr e) { reported.push_back(ExceptionText(e).toStdString()); });
  w->OnBufferReady = [&](QObject*, TWaveHdr*) { throw EMMWaveInError("handler broke"); };
  w->Start();
  rig.PlayBuffer(w->Handle());
  // Restored before the assertions, so a failing check cannot leave the recording reporter in
  // place.
  SetExceptionReporter(old);
  EXPECT_EQ(reported, std::vector<std::string>{"handler broke"});
  // The failure in the handler closes the input and returns every block to the pool.
  EXPECT_EQ(w->State(), wiClosed);
  EXPECT_EQ(w->Allocator().InUse(), 0);
}

TEST_F(WaveInTest, CaptureThreadDeliversOffTheGuiThread) {
  auto w = rig.MakeWaveIn(2);
  // In thread mode the buffer handler runs on a capture thread, not the GUI thread.
  w->SetCallBackMode(cmThread);
  std::atomic<int> buffers{0};
  std::atomic<bool> onGui{false};
  w->OnBufferReady = [&](QObject*, TWaveHdr*) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) onGui = true;
    ++buffers;
  };
  w->Start();
  for (int i = 0; i < 3; ++i) {
    // The count before this delivery, so the wait below can tell when the handler has run.
    const int before = buffers;
    rig.sim->Play(w->Handle(), 2048);
    // The thread's turn is not ours to time: wait for its count, pumping the forwarder.
    for (int spin = 0; spin < 100000 && buffers == before; ++spin)
      QCoreApplication::processEvents();
  }
  // All three deliveries reached the handler, none of them on the GUI thread.
  EXPECT_EQ(buffers, 3);
  EXPECT_FALSE(onGui);
  // Close may only be requested here; the loop below pumps events until the deferred close
  // arrives, bounded so the test cannot hang.
  w->Close();
  // A handler still running on the capture thread defers the stop, and the close with it,
  // to a message of the GUI thread: the close must come, whenever the handler leaves.
  for (int spin = 0; spin < 100000 && w->State() != wiClosed; ++spin)
    QCoreApplication::processEvents();
  EXPECT_EQ(w->State(), wiClosed);
  EXPECT_EQ(w->Allocator().InUse(), 0);
}

}  // namespace
}  // namespace ostrel
