// The input lists' entries (a device, then its further channel pairs) and how a stored choice
// finds its entry again: by its text first, by number only where no text was stored.
#include "audio/InputEntries.h"
#include "platform/audio/SimulatedWaveIn.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ostrel {
namespace {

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
    AppendDeviceEntries(entries, QStringLiteral("Dev"), 4, c.channels);
    EXPECT_EQ(Texts(entries), c.texts);
  }
  std::vector<InputEntry> seven;
  AppendDeviceEntries(seven, QStringLiteral("Dev"), 4, 7);
  EXPECT_EQ(seven[0], (InputEntry{"Dev", 4, 0, 2}));
  EXPECT_EQ(seven[2], (InputEntry{"Dev (5+6)", 4, 4, 2}));
  EXPECT_EQ(seven[3], (InputEntry{"Dev (7)", 4, 6, 1}));

  std::vector<InputEntry> big;
  AppendDeviceEntries(big, QStringLiteral("MADI"), 0, 24);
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
  sim.SetDefaultDevice(1);
  const auto entries = CaptureEntries(sim);
  // A device reporting more channels than an interface has takes any count: no pairs.
  EXPECT_EQ(Texts(entries), QStringList({"Mic", "Interface", "Interface (3+4)", "Interface (5)",
                                         "Mic", "ALSA plugin"}));
  EXPECT_EQ(entries[0].device, -1);
  EXPECT_EQ(entries[3], (InputEntry{"Interface (5)", 0, 4, 1}));
  EXPECT_EQ(entries[5].device, 2);
}

TEST(InputEntries, AStoredChoiceFindsItsEntryByTextThenByNumber) {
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
    EXPECT_EQ(MatchStoredEntry(entries, c.number, QString::fromUtf8(c.name)), c.entry);
  }
}

}  // namespace
}  // namespace ostrel
