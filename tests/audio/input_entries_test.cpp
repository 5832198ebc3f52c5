// The input lists' entries (a device, then its further channel pairs) and how a stored choice
// finds its entry again: by its text first, by number only where no text was stored.
#include "audio/InputEntries.h"
#include "platform/audio/SimulatedWaveIn.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ostrel {
namespace {

// Gathers each entry's stored text in list order, so a whole list can be checked with one
// comparison; the shown label can differ from this text (see Label below).
QStringList Texts(const std::vector<InputEntry>& entries) {
  QStringList out;
  for (const InputEntry& e : entries) out << e.text;
  return out;
}

TEST(InputEntries, ADeviceOffersItsPairsAndALoneLastChannel) {
  struct Case {
    int channels;
    QStringList texts;
  };
  // One or two channels give only the device's own entry. A third channel left over gives a lone
  // "(3)" entry. Seven channels give pairs 3+4 and 5+6, then the lone 7.
  const Case cases[] = {
      {1, {"Dev"}},
      {2, {"Dev"}},
      {3, {"Dev", "Dev (3)"}},
      {4, {"Dev", "Dev (3+4)"}},
      {7, {"Dev", "Dev (3+4)", "Dev (5+6)", "Dev (7)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    std::vector<InputEntry> entries;
    // Appends to the given vector under device number 4, with the channel count under test.
    AppendDeviceEntries(entries, QStringLiteral("Dev"), 4, c.channels);
    EXPECT_EQ(Texts(entries), c.texts);
  }
  std::vector<InputEntry> seven;
  AppendDeviceEntries(seven, QStringLiteral("Dev"), 4, 7);
  // Fields are text, device, first channel and channel count. The device's own entry always starts
  // at channel 0 with two channels.
  EXPECT_EQ(seven[0], (InputEntry{"Dev", 4, 0, 2}));
  // First channels count from zero, so "(5+6)" starts at 4 and the lone "(7)" at 6 with one
  // channel.
  EXPECT_EQ(seven[2], (InputEntry{"Dev (5+6)", 4, 4, 2}));
  EXPECT_EQ(seven[3], (InputEntry{"Dev (7)", 4, 6, 1}));

  std::vector<InputEntry> big;
  AppendDeviceEntries(big, QStringLiteral("MADI"), 0, 24);
  // 24 channels give the device's entry plus 11 pairs, 12 in all. The last pair, "(23+24)", starts
  // at 22.
  ASSERT_EQ(big.size(), 12u);
  EXPECT_EQ(big.back(), (InputEntry{"MADI (23+24)", 0, 22, 2}));
}

TEST(InputEntries, ListedFromThePlatformWithTheDefaultFirst) {
  SimulatedWaveIn sim;
  for (auto [name, channels] : {std::pair{"Interface", 5}, {"Mic", 1}, {"ALSA plugin", 128}}) {
    SimulatedWaveIn::Device d;
    d.name = name;
    d.channels = channels;
    sim.AddDevice(d);
  }
  // Device 1 ("Mic") becomes the default, so the leading entry carries its text but device -1;
  // "Mic" then appears again in its own place.
  sim.SetDefaultDevice(1);
  const auto entries = CaptureEntries(sim);
  // A device reporting more channels than an interface has takes any count: no pairs.
  EXPECT_EQ(Texts(entries), QStringList({"Mic", "Interface", "Interface (3+4)", "Interface (5)",
                                         "Mic", "ALSA plugin", ""}));
  EXPECT_EQ(entries[0].device, -1);
  // Entry 3 is "Interface (5)": the fifth channel alone, at zero-based channel 4.
  EXPECT_EQ(entries[3].device, 0);
  EXPECT_EQ(entries[3].firstChannel, 4);
  EXPECT_EQ(entries[3].channels, 1);
  // Entry 5 is the 128-channel plugin, device 2, which has no pair entries after it.
  EXPECT_EQ(entries[5].device, 2);
  // Last, an input deliberately left without a source.
  EXPECT_EQ(entries.back().kind, InputEntry::kNone);
  // The none entry has an empty text and device -2, the same number a stored choice of none uses.
  EXPECT_EQ(entries.back().device, -2);
  EXPECT_EQ(entries.back().Label(), "None (no input)");
}

// What a person reads: sources grouped by kind with their descriptions, a sound server's
// plugin without made-up pairs, the default device once, hidden PCMs left out, the monitor
// of an output said so, and a graph client's pairs by its ports.
TEST(InputEntries, ListsAPersonCanRead) {
  SimulatedWaveIn sim;
  // Returns the number AddDevice assigns, so a test can check an entry's device against it (as
  // with pulse below).
  auto add = [&sim](const char* name, TDeviceDetails::Kind kind, int channels,
                    const char* description = "", bool hidden = false) {
    SimulatedWaveIn::Device d;
    d.name = name;
    d.channels = channels;
    d.details.kind = kind;
    d.details.description = description;
    d.details.hidden = hidden;
    return sim.AddDevice(d);
  };
  // Added first, yet listed after the sound card and the graph client: the expected labels show
  // entries grouped by kind, not kept in the order they were added.
  const int pulse = add("pulse", TDeviceDetails::kPlugin, 32, "PulseAudio Sound Server");
  add("default", TDeviceDetails::kPlugin, 32, "Default ALSA Output");
  add("HDA Intel PCH: ALC892 Analog (hw:0,0)", TDeviceDetails::kSoundCard, 4);
  // Hidden, so it gets no entry.
  add("dmix", TDeviceDetails::kPlugin, 2, "", true);
  SimulatedWaveIn::Device player;
  player.name = "pw-play";
  player.channels = 2;
  for (const char* port : {"pw-play:output_FL", "pw-play:output_FR"}) {
    TSourcePort p;
    p.name = port;
    p.client = "pw-play";
    p.node = "pw-play";
    p.description = "Tone";
    player.ports.push_back(p);
  }
  sim.AddDevice(player);
  SimulatedWaveIn::Device sink;
  sink.name = "Built-in Audio Analog Stereo";
  sink.channels = 2;
  for (const char* port : {"monitor_FL", "monitor_FR"}) {
    TSourcePort p;
    p.name = std::string(sink.name) + ":" + port;
    p.client = sink.name;
    p.node = "alsa_output.pci-0000_00_1f.3.analog-stereo";
    p.description = "Built-in Audio Analog Stereo";
    p.monitor = true;
    sink.ports.push_back(p);
  }
  sim.AddDevice(sink);
  sim.SetDefaultDevice(1);  // "default"

  const auto entries = CaptureEntries(sim);
  QStringList labels;
  for (const InputEntry& e : entries) labels << e.Label();
  // "default" shows once, as the leading entry labelled with its description. The 4-channel card
  // gets one pair. The plugins get none. The two monitor ports become a single "Monitor of" entry.
  EXPECT_EQ(labels, QStringList({
                        "default: Default ALSA Output",
                        "HDA Intel PCH: ALC892 Analog (hw:0,0)",
                        "HDA Intel PCH: ALC892 Analog (hw:0,0) (3+4)",
                        "pw-play: Tone",
                        "Monitor of Built-in Audio Analog Stereo",
                        "pulse: PulseAudio Sound Server",
                        "None (no input)",
                    }));
  EXPECT_EQ(entries[1].kind, InputEntry::kSoundCard);
  EXPECT_EQ(entries[3].kind, InputEntry::kGraph);
  // A graph entry keeps one port name and one node per channel, taken from the device's ports in
  // order.
  EXPECT_EQ(entries[3].ports, (std::vector<std::string>{"pw-play:output_FL", "pw-play:output_FR"}));
  EXPECT_EQ(entries[3].nodes, (std::vector<std::string>{"pw-play", "pw-play"}));
  EXPECT_EQ(entries[5].device, pulse);
  EXPECT_EQ(entries[5].text, "pulse");  // what is stored stays the device's name
  EXPECT_EQ(KindHeading(InputEntry::kSoundCard), "Sound cards");
  // KindHeading gives the group title of a kind; kOther has none.
  EXPECT_EQ(KindHeading(InputEntry::kOther), "");
}

TEST(InputEntries, AStoredChoiceFindsItsEntryByTextThenByNumber) {
  // Entry 0 stands for the default device (number -1) and shares the text "Studio" with device 0's
  // entry, so both lookup orders can be tested.
  std::vector<InputEntry> entries = {{"Studio", -1, 0, 2}};
  AppendDeviceEntries(entries, QStringLiteral("Studio"), 0, 5);   // 1 Studio, 2 (3+4), 3 (5)
  AppendDeviceEntries(entries, QStringLiteral("USB Mic"), 1, 1);  // 4
  AppendDeviceEntries(entries, QStringLiteral("Twin"), 2, 2);     // 5
  AppendDeviceEntries(entries, QStringLiteral("Twin"), 3, 2);     // 6
  struct Case {
    const char* what;
    int number;
    const char* name;
    int entry;
  };
  const Case cases[] = {
      {"no text: the device's own entry", 1, "", 4},
      {"no text: the default device", -1, "", 0},
      {"no text: a pair is never chosen by number", 0, "", 1},
      {"no text: a number past the list", 7, "", -1},
      {"no text: none chosen", -2, "", -1},
      {"the text wins over a number renumbered since", 3, "Studio (3+4)", 2},
      {"the lone channel by its text", 0, "Studio (5)", 3},
      {"an absent device does not fall back to its old number", 1, "Gone Interface", -1},
      {"of two equal texts, the stored number's", 3, "Twin", 6},
      {"of two equal texts, the first when the number is neither", 9, "Twin", 5},
      {"the default entry and the device share a text", -1, "Studio", 0},
      {"... and the device's number picks the device", 0, "Studio", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty name means no text was stored, so only the number is matched, and only against a
    // device's own entry. A result of -1 means no entry. For example, name "Twin" with number 3
    // gives entry 6 (the stored number's device), while number 9 fits neither and gives the first,
    // entry 5.
    EXPECT_EQ(MatchStoredEntry(entries, c.number, QString::fromUtf8(c.name)), c.entry);
  }
}

}  // namespace
}  // namespace ostrel
