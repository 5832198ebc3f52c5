// The combined device table: several bindings' devices renumbered into one list, every call
// routed to the binding of its number or handle with the binding's own number, and the
// list as it follows a binding whose devices change. Simulated bindings stand in for
// PortAudio (a fixed list with devices left out) and JACK (a list that grows, last).

#include "platform/audio/CombinedWaveIn.h"
#include "platform/audio/SimulatedWaveIn.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Calls = std::vector<std::string>;

TWaveFormatEx Pcm16Stereo() {
  TWaveFormatEx f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 44100 * 4;
  return f;
}

// Every sample of the device is `value`.
SimulatedWaveIn::Source Constant(std::int16_t value) {
  return [value](std::uint8_t* out, std::size_t bytes, std::uint64_t offset) {
    for (std::size_t i = 0; i < bytes; ++i)
      out[i] = std::uint8_t(std::uint16_t(value) >> (((offset + i) % 2) * 8));
  };
}

// A simulated binding whose error texts say which binding gave them.
class TaggedSim : public SimulatedWaveIn {
 public:
  TaggedSim(std::string tag, HWAVEIN firstHandle) : SimulatedWaveIn(firstHandle), tag_(tag) {}
  MMRESULT waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) override {
    return CopyErrorText((tag_ + " " + std::to_string(code)).c_str(), text, size);
  }

 private:
  std::string tag_;
};

// The notifications one input receives.
class Recorder : public QObject {
 public:
  struct Notice {
    std::uint32_t msg;
    HWAVEIN handle;
    std::int16_t firstSample;
  };
  std::vector<Notice> notices;

  bool event(QEvent* e) override {
    if (e->type() != TWaveInNotifyEvent::EventType()) return QObject::event(e);
    const auto* n = static_cast<TWaveInNotifyEvent*>(e);
    std::int16_t sample = 0;
    if (n->header) std::memcpy(&sample, n->header->Data(), sizeof sample);
    notices.push_back({n->msg, n->handle, sample});
    return true;
  }
};

// A prepared buffer of 64 bytes.
struct Buffer {
  TWaveHdr header;
  std::array<std::uint8_t, 64> data{};
  Buffer() {
    header.dwBufferLength = std::uint32_t(data.size());
    header.SetData(data.data());
  }
};

void Settle() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
}

SimulatedWaveIn::Device Named(const std::string& name, int channels = 2,
                              std::int16_t level = 0) {
  SimulatedWaveIn::Device d;
  d.name = name;
  d.channels = channels;
  d.source = Constant(level);
  return d;
}

// A part that offers all of the binding's devices.
CombinedWaveIn::Part Part(std::shared_ptr<WaveInBinding> binding, bool fixedList = false) {
  CombinedWaveIn::Part part;
  part.binding = std::move(binding);
  part.fixedList = fixedList;
  return part;
}

// Three bindings: "A" (fixed list, its device 1 not offered, as PortAudio leaves out its
// JACK devices), "B" with no devices, and "C" last (its list read again on every call).
// Table numbers: 0 = A0, 1 = A2, 2 = C0, 3 = C1, 4 = C2.
class CombinedTableTest : public ::testing::Test {
 protected:
  std::shared_ptr<TaggedSim> a = std::make_shared<TaggedSim>("A", 0x100);
  std::shared_ptr<TaggedSim> b = std::make_shared<TaggedSim>("B", 0x10000);
  std::shared_ptr<TaggedSim> c = std::make_shared<TaggedSim>("C", 0x1000000);
  std::unique_ptr<CombinedWaveIn> table;
  const TWaveFormatEx format = Pcm16Stereo();

  CombinedTableTest() {
    a->AddDevice(Named("A0", 2, 1000));
    a->AddDevice(Named("A1 (left out)"));
    a->AddDevice(Named("A2", 4, 2000));
    a->SetDefaultDevice(2);
    SimulatedWaveIn::Device c0 = Named("C0", 1, 3000);
    c0.ports = {{"C0:out", "C0", "", "", "", false}};
    c->AddDevice(c0);
    c->AddDevice(Named("C1", 6));
    SimulatedWaveIn::Device c2 = Named("C2", 2);
    c2.rate = 48000;
    c2.ports = {{"C2:out_1", "C2", "", "", "", false}, {"C2:out_2", "C2", "", "", "", false}};
    c->AddDevice(c2);
    table = std::make_unique<CombinedWaveIn>(std::vector<CombinedWaveIn::Part>{
        {a, [](int d) { return d != 1; }, true, 0, 0},
        {b, {}, false, 2000, 2100},
        {c, {}, false, 3000, 3100}});
    Forget();
  }

  void Forget() {
    for (auto* sim : {a.get(), b.get(), c.get()}) sim->calls.clear();
  }
  // The calls each binding saw since the last look, then forgets them.
  std::array<Calls, 3> TakeCalls() {
    std::array<Calls, 3> seen{a->calls, b->calls, c->calls};
    Forget();
    return seen;
  }
  SimulatedWaveIn& Binding(int index) {
    return index == 0 ? *a : index == 1 ? *b : *c;
  }
};

TEST_F(CombinedTableTest, EveryNumberReachesItsBindingWithItsOwnNumber) {
  struct Case {
    int device;
    const char* name;
    int channels;
    std::uint32_t rate;
    int binding;  // 0 = A, 1 = B, 2 = C
    int local;    // the binding's number of the device it opened
    std::uint32_t id;  // what waveInGetID reads back
  };
  const Case cases[] = {
      {-1, "A2", 4, 0, 0, 2, 1},  // the first binding's default device
      {0, "A0", 2, 0, 0, 0, 0},
      {1, "A2", 4, 0, 0, 2, 1},
      {2, "C0", 1, 0, 2, 0, 2},
      {3, "C1", 6, 0, 2, 1, 3},
      {4, "C2", 2, 48000, 2, 2, 4},
  };
  EXPECT_EQ(table->waveInGetNumDevs(), 5u);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.device);
    EXPECT_EQ(table->DeviceName(k.device), k.name);
    TWaveInCaps caps;
    ASSERT_EQ(table->waveInGetDevCaps(k.device, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, k.name);
    EXPECT_EQ(caps.wChannels, k.channels);
    EXPECT_EQ(table->DeviceRate(k.device), k.rate);

    TWaveFormatEx f = format;
    if (k.rate) f.nSamplesPerSec = k.rate;
    HWAVEIN h = 0;
    ASSERT_EQ(table->waveInOpen(&h, k.device, &f, nullptr, 0), MMSYSERR_NOERROR);
    const auto calls = TakeCalls();
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(calls[i], i == k.binding ? Calls{"waveInOpen"} : Calls{}) << "binding " << i;
    EXPECT_EQ(Binding(k.binding).DeviceOf(h), k.local);
    std::uint32_t id = 99;
    ASSERT_EQ(table->waveInGetID(h, &id), MMSYSERR_NOERROR);
    EXPECT_EQ(id, k.id);
    EXPECT_EQ(table->waveInClose(h), MMSYSERR_NOERROR);
    Forget();
  }
}

TEST_F(CombinedTableTest, ChannelsAndFormatQueriesGoWhereTheNumberSays) {
  HWAVEIN h = 0;
  ASSERT_EQ(table->waveInOpenChannels(&h, 3, 4, 2, &format, nullptr, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(c->DeviceOf(h), 1);
  EXPECT_EQ(c->PickOf(h).first, 4);
  EXPECT_EQ(c->PickOf(h).count, 2);
  // A channel beyond the device's own is refused by its binding.
  EXPECT_EQ(table->waveInOpenChannels(&h, 0, 2, 2, &format, nullptr, 0), MMSYSERR_INVALPARAM);
  Forget();
  EXPECT_EQ(table->waveInOpen(nullptr, 1, &format, nullptr, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  EXPECT_EQ(TakeCalls(), (std::array<Calls, 3>{Calls{"waveInOpen query"}, Calls{}, Calls{}}));
}

TEST_F(CombinedTableTest, NumbersOfNoDeviceAreRefused) {
  // Below -1 no binding is asked; beyond the list the last binding answers for itself.
  for (int device : {-2, -100, 5, 6, 1000}) {
    SCOPED_TRACE(device);
    TWaveInCaps caps;
    EXPECT_EQ(table->waveInGetDevCaps(device, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    HWAVEIN h = 0;
    EXPECT_EQ(table->waveInOpen(&h, device, &format, nullptr, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(table->waveInOpenChannels(&h, device, 0, 1, &format, nullptr, 0),
              MMSYSERR_BADDEVICEID);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(table->DeviceName(device), "");
    EXPECT_EQ(table->DeviceRate(device), 0u);
    EXPECT_EQ(table->DeviceDetails(device).kind, TDeviceDetails::kUnsorted);
  }
  EXPECT_TRUE(a->OpenHandles().empty());
  EXPECT_TRUE(c->OpenHandles().empty());
  EXPECT_FALSE(table->IsJackDevice(2));  // a table without the JACK binding has no JACK device
}

TEST_F(CombinedTableTest, HandlesOfDifferentBindingsStayApart) {
  Recorder onA, onC;
  HWAVEIN ha = 0, hc = 0;
  ASSERT_EQ(table->waveInOpen(&ha, 0, &format, &onA, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(table->waveInOpen(&hc, 2, &format, &onC, 0), MMSYSERR_NOERROR);
  ASSERT_NE(ha, hc);
  Buffer bufA, bufC;
  Forget();
  ASSERT_EQ(table->waveInPrepareHeader(ha, &bufA.header, sizeof(TWaveHdr)), MMSYSERR_NOERROR);
  ASSERT_EQ(table->waveInAddBuffer(ha, &bufA.header, sizeof(TWaveHdr)), MMSYSERR_NOERROR);
  ASSERT_EQ(table->waveInStart(ha), MMSYSERR_NOERROR);
  ASSERT_EQ(table->waveInPrepareHeader(hc, &bufC.header, sizeof(TWaveHdr)), MMSYSERR_NOERROR);
  ASSERT_EQ(table->waveInAddBuffer(hc, &bufC.header, sizeof(TWaveHdr)), MMSYSERR_NOERROR);
  ASSERT_EQ(table->waveInStart(hc), MMSYSERR_NOERROR);
  const Calls setUp{"waveInPrepareHeader", "waveInAddBuffer", "waveInStart"};
  EXPECT_EQ(TakeCalls(), (std::array<Calls, 3>{setUp, Calls{}, setUp}));
  EXPECT_TRUE(a->Started(ha));
  EXPECT_TRUE(c->Started(hc));

  // Each buffer comes back to its own input with its own handle and its own device's audio.
  a->Play(ha, bufA.data.size());
  c->Play(hc, bufC.data.size());
  Settle();
  ASSERT_EQ(onA.notices.size(), 2u);
  ASSERT_EQ(onC.notices.size(), 2u);
  EXPECT_EQ(onA.notices[0].msg, WIM_OPEN);
  EXPECT_EQ(onA.notices[1].msg, WIM_DATA);
  EXPECT_EQ(onA.notices[1].handle, ha);
  EXPECT_EQ(onA.notices[1].firstSample, 1000);
  EXPECT_EQ(onC.notices[1].msg, WIM_DATA);
  EXPECT_EQ(onC.notices[1].handle, hc);
  EXPECT_EQ(onC.notices[1].firstSample, 3000);

  std::uint32_t bytes = 0;
  ASSERT_EQ(table->waveInGetPosition(hc, &bytes), MMSYSERR_NOERROR);
  EXPECT_EQ(bytes, bufC.data.size());
  c->Overrun(hc);
  EXPECT_EQ(table->Losses(hc).overruns, 1u);
  EXPECT_EQ(table->Losses(ha).overruns, 0u);

  // Stopping one leaves the other running.
  Forget();
  EXPECT_EQ(table->waveInReset(ha), MMSYSERR_NOERROR);
  EXPECT_EQ(TakeCalls(), (std::array<Calls, 3>{Calls{"waveInReset"}, Calls{}, Calls{}}));
  EXPECT_FALSE(a->Started(ha));
  EXPECT_TRUE(c->Started(hc));
  EXPECT_EQ(table->waveInClose(ha), MMSYSERR_NOERROR);
  EXPECT_EQ(a->OpenHandles(), std::vector<HWAVEIN>{});
  EXPECT_EQ(c->OpenHandles(), std::vector<HWAVEIN>{hc});
  Forget();
  // A closed handle, and one in a binding's range that it never gave out, are unknown to
  // the binding whose range holds them; none of the others is asked.
  EXPECT_EQ(table->waveInStart(ha), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(table->waveInStop(b->FirstHandle() + 5), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(TakeCalls(), (std::array<Calls, 3>{Calls{"waveInStart"}, Calls{"waveInStop"}, Calls{}}));
  // A handle below every range goes to the lowest binding, which does not know it.
  EXPECT_EQ(table->waveInClose(0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(table->waveInClose(0x50), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(TakeCalls(),
            (std::array<Calls, 3>{Calls{"waveInClose", "waveInClose"}, Calls{}, Calls{}}));
  EXPECT_EQ(table->waveInReset(hc), MMSYSERR_NOERROR);
  EXPECT_EQ(table->waveInClose(hc), MMSYSERR_NOERROR);
}

TEST_F(CombinedTableTest, ErrorTextsComeFromTheBindingThatOwnsTheCode) {
  struct Case {
    MMRESULT code;
    const char* text;
  };
  const Case cases[] = {
      {2050, "B 2050"}, {3000, "C 3000"}, {3099, "C 3099"},
      {3100, "A 3100"},  // past C's own codes: the first binding's text
      {WAVERR_BADFORMAT, "A 32"},
  };
  for (const Case& k : cases) {
    char text[64] = {};
    ASSERT_EQ(table->waveInGetErrorText(k.code, text, sizeof text), MMSYSERR_NOERROR);
    EXPECT_STREQ(text, k.text);
  }
}

TEST_F(CombinedTableTest, PortsAreNumberedAndOpenedThroughTheirBinding) {
  const std::vector<TSourcePort> ports = table->SourcePorts();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].name, "C0:out");
  EXPECT_EQ(table->DeviceOfPort("C0:out"), 2);
  EXPECT_EQ(table->DeviceOfPort("C2:out_2"), 4);
  EXPECT_EQ(table->DeviceOfPort("nobody:out"), -1);
  EXPECT_EQ(table->DeviceDetails(4).kind, TDeviceDetails::kGraph);

  TWaveFormatEx f = format;
  f.nSamplesPerSec = 48000;
  HWAVEIN h = 0;
  ASSERT_EQ(table->waveInOpenPorts(&h, {"C2:out_2"}, &f, nullptr, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(c->PortsOf(h), std::vector<std::string>{"C2:out_2"});
  EXPECT_GE(h, c->FirstHandle());
  // A port nobody knows: the first binding that opens by ports says why not.
  EXPECT_EQ(table->waveInOpenPorts(&h, {"nobody:out"}, &f, nullptr, 0), MMSYSERR_BADDEVICEID);
}

TEST_F(CombinedTableTest, TheListFollowsBindingsThatReadAgain) {
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> names;  // the whole table afterwards
  };
  const std::vector<Step> steps = {
      {"as built", [] {}, {"A0", "A2", "C0", "C1", "C2"}},
      // A's list was read once: a device it gains later is not offered, nothing moves.
      {"the fixed list gains", [this] { a->AddDevice(Named("A3")); },
       {"A0", "A2", "C0", "C1", "C2"}},
      // The last list gains at its end: every number keeps its device.
      {"the last list gains", [this] { c->AddDevice(Named("C3")); },
       {"A0", "A2", "C0", "C1", "C2", "C3"}},
      // A list in the middle that gains moves the numbers after it.
      {"a middle list gains", [this] { b->AddDevice(Named("B0")); },
       {"A0", "A2", "B0", "C0", "C1", "C2", "C3"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    std::vector<std::string> names;
    for (int d = 0; d < int(table->waveInGetNumDevs()); ++d) names.push_back(table->DeviceName(d));
    EXPECT_EQ(names, step.names);
  }
  HWAVEIN h = 0;
  ASSERT_EQ(table->waveInOpen(&h, 2, &format, nullptr, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(b->DeviceOf(h), 0);
  std::uint32_t id = 0;
  ASSERT_EQ(table->waveInGetID(h, &id), MMSYSERR_NOERROR);
  EXPECT_EQ(id, 2u);
}

TEST(CombinedTableSetUp, AnEmptyFirstBindingHasNoDefaultDevice) {
  auto none = std::make_shared<SimulatedWaveIn>(0x100);
  auto other = std::make_shared<SimulatedWaveIn>(0x10000);
  other->AddDevice(Named("O0"));
  CombinedWaveIn table({Part(none, true), Part(other)});
  EXPECT_EQ(table.waveInGetNumDevs(), 1u);
  EXPECT_EQ(table.DeviceName(0), "O0");
  const TWaveFormatEx format = Pcm16Stereo();
  HWAVEIN h = 0;
  EXPECT_EQ(table.waveInOpen(&h, -1, &format, nullptr, 0), MMSYSERR_BADDEVICEID);
  EXPECT_TRUE(other->OpenHandles().empty());
}

TEST(CombinedTableSetUp, BindingsWhoseHandlesCannotBeToldApartAreRefused) {
  auto one = std::make_shared<SimulatedWaveIn>(0x100);
  auto two = std::make_shared<SimulatedWaveIn>(0x100);
  EXPECT_THROW(CombinedWaveIn({Part(one), Part(two)}), std::invalid_argument);
  EXPECT_THROW(CombinedWaveIn(std::vector<CombinedWaveIn::Part>{}), std::invalid_argument);
  EXPECT_THROW(CombinedWaveIn({Part(one), Part(nullptr)}), std::invalid_argument);
}

}  // namespace
}  // namespace ostrel
