// The table --get and --set check against: every name in it is found as itself whatever
// its letter case, composed names only with their own numbers, and values are taken only
// in the kind and range the program's windows would give them.
#include "app/NamedValues.h"

#include <gtest/gtest.h>

#include <set>

namespace ostrel {
namespace {

// Every name the table stands for, spelled as it spells them.
std::vector<QString> AllNames() {
  // Expands each table entry into its names. When first is 0 the entry is one name, the prefix
  // alone. Otherwise it yields prefix + n + suffix for each n from first to last, e.g. prefix "P",
  // suffix "S", first 1, last 3 give "P1S", "P2S", "P3S".
  std::vector<QString> names;
  for (const NamedValue& v : NamedValues()) {
    if (v.first == 0)
      names.push_back(v.prefix);
    else
      for (int n = v.first; n <= v.last; ++n)
        names.push_back(v.prefix + QString::number(n) + v.suffix);
  }
  return names;
}

// For each expanded name, the lower-case form must be new, so no two entries may differ only in
// letter case. The name and its upper-case form must both be found, and both must return the
// table's own spelling and the same entry.
TEST(NamedValuesTest, EveryNameIsFoundAsItselfAndOnlyOnce) {
  std::set<QString> seen;
  for (const QString& name : AllNames()) {
    SCOPED_TRACE(name.toStdString());
    // insert returns false in second when the lower-case form is already in the set.
    EXPECT_TRUE(seen.insert(name.toLower()).second) << "two values share this name";
    const auto match = FindNamedValue(name);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->name, name);
    const auto upper = FindNamedValue(name.toUpper());
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->name, name);
    EXPECT_EQ(upper->value, match->value);
  }
  // The per-channel values, the inputs' and the standards' points are all there.
  for (const char* name :
       {"Level Point124", "LedColor1", "Edit 24", "Silence Ignore12", "multi_12", "multi_1 ports",
        "DIN2", "DPPM", "N92", "Status Address", "Status Token", "Window top", "skin"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(FindNamedValue(QString::fromLatin1(name)));
  }
}

// These must all be refused: numbers outside a composed entry's range ("Level Decay25",
// "multi_13"), numbers with a leading zero, sign or blank, a prefix without its number, a
// shortened suffix, and surrounding blanks. "Level Point1" is refused even though "Level Point124"
// is found.
TEST(NamedValuesTest, RefusesNamesTheProgramNeverKeeps) {
  for (const char* name :
       {"", "Bogus", "Level Decay", "Level Decay0", "Level Decay25", "Level Decay03",
        "Level Decay+3", "Level Decay 3", "Edit 0", "Edit1", "multi_13", "multi_0 name",
        "multi_1 nam", "Silence Ignore", "Status Address ", " rg Mode", "Level Point1"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FindNamedValue(QString::fromLatin1(name)));
  }
}

// In each case, value is the parse result expected, or nullopt for a refusal. Whole numbers take
// an optional '+' and a 0x form, but no blanks and no fraction. A leading zero stays decimal, both
// bounds are inclusive, and anything beyond int32 is refused. Booleans accept several words in any
// letter case, and text values may be empty.
TEST(NamedValuesTest, TakesValuesOnlyInTheirKindAndRange) {
  const struct {
    const char* name;
    const char* text;
    std::optional<PlainValue> value;
  } cases[] = {
      {"Level Decay1", "1", std::int32_t(1)},
      {"Level Decay1", "16", std::int32_t(16)},
      {"Level Decay1", "0", std::nullopt},
      {"Level Decay1", "17", std::nullopt},
      {"Level Decay1", "+7", std::int32_t(7)},
      {"Level Decay1", " 7", std::nullopt},
      {"Level Decay1", "7 ", std::nullopt},
      {"Level Decay1", "7.0", std::nullopt},
      {"Level Decay1", "", std::nullopt},
      {"Level Decay1", "0x10", std::int32_t(16)},
      {"Level Decay1", "010", std::int32_t(10)},  // decimal, never octal
      {"LedColor3", "0x0000FF", std::int32_t(255)},
      {"LedColor3", "0xFFFFFF", std::int32_t(0xFFFFFF)},
      {"LedColor3", "0x1000000", std::nullopt},
      {"LedColor3", "-1", std::nullopt},
      {"LedColor3", "0x", std::nullopt},
      {"db_value2", "-99", std::int32_t(-99)},
      {"db_value2", "0", std::nullopt},
      {"Window Left", "-2147483648", std::int32_t(-2147483647 - 1)},
      {"Window Left", "2147483648", std::nullopt},
      {"Window Left", "99999999999999999999", std::nullopt},
      {"multi_4", "-2", std::int32_t(-2)},
      {"multi_4", "-3", std::nullopt},
      {"Samplerate", "2", std::int32_t(2)},
      {"Samplerate", "3", std::nullopt},
      {"rg Mode", "4", std::int32_t(4)},
      {"rg Mode", "5", std::nullopt},
      {"cb detect", "TRUE", true},
      {"cb detect", "yes", true},
      {"cb detect", "on", true},
      {"cb detect", "1", true},
      {"cb detect", "Off", false},
      {"cb detect", "0", false},
      {"cb detect", "2", std::nullopt},
      {"cb detect", "", std::nullopt},
      {"Edit 3", "", QString()},
      {"Edit 3", "Mic \"1\" = left", QStringLiteral("Mic \"1\" = left")},
      {"Status Address", "", QString()},
      {"Status Address", "0.0.0.0:9673", QStringLiteral("0.0.0.0:9673")},
      {"Status Address", "desk-3.studio.example:80", QStringLiteral("desk-3.studio.example:80")},
      {"Status Address", "[::1]:9673", QStringLiteral("[::1]:9673")},
      {"Status Address", "127.0.0.1", std::nullopt},
      {"Status Address", "127.0.0.1:", std::nullopt},
      {"Status Address", ":9673", std::nullopt},
      {"Status Address", "127.0.0.1:0", std::nullopt},
      {"Status Address", "127.0.0.1:65536", std::nullopt},
      {"Status Address", "127.0.0.1:+80", std::nullopt},
      {"Status Address", "::1:9673", std::nullopt},
      {"Status Address", "[::1:9673", std::nullopt},
      {"Status Address", "my host:80", std::nullopt},
      {"Status Token", "", QString()},
      {"Status Token", "s3cr3t-Token_~+/==", QStringLiteral("s3cr3t-Token_~+/==")},
      {"Status Token", "two words", std::nullopt},
      {"Status Token", "a=b", std::nullopt},
      {"Status Token", "=", std::nullopt},
      {"Status Token", "line\nfeed", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = '" + c.text + "'");
    const auto match = FindNamedValue(QString::fromLatin1(c.name));
    ASSERT_TRUE(match);
    // error is declared fresh in each pass, so its emptiness reflects only this call.
    QString error;
    const std::optional<PlainValue> value =
        ParseNamedValue(*match->value, QString::fromUtf8(c.text), &error);
    EXPECT_EQ(value, c.value);
    // error must be set exactly when the parse is refused, and must stay empty when it succeeds.
    EXPECT_EQ(error.isEmpty(), c.value.has_value()) << error.toStdString();
  }
}

// The same error is reused across the three calls, so each expected text shows that a call
// replaces the message. Every message names what the value takes and quotes the refused text;
// Status Address adds the reason after it.
TEST(NamedValuesTest, SaysWhatAValueTakes) {
  QString error;
  ParseNamedValue(*FindNamedValue(QStringLiteral("Level Decay2"))->value, QStringLiteral("40"),
                  &error);
  EXPECT_EQ(error, QStringLiteral("takes a whole number from 1 to 16, not '40'"));
  ParseNamedValue(*FindNamedValue(QStringLiteral("Status Address"))->value,
                  QStringLiteral("localhost"), &error);
  EXPECT_EQ(error, QStringLiteral("takes host:port, or nothing to turn the status endpoint off, "
                                  "not 'localhost': no port: write host:port"));
  ParseNamedValue(*FindNamedValue(QStringLiteral("multi_1"))->value, QStringLiteral("x"), &error);
  EXPECT_EQ(error, QStringLiteral("takes a whole number from -2 up, not 'x'"));
}

// Every default must parse back to itself from its own text, so no default lies outside its range.
// Entries without a fallback are skipped, and so is skin, whose default depends on the program's
// folder.
TEST(NamedValuesTest, DefaultsAreValuesTheirOwnRangeTakes) {
  for (const NamedValue& v : NamedValues()) {
    SCOPED_TRACE(v.prefix.toStdString());
    if (!v.fallback || v.prefix == QLatin1String("skin")) continue;  // skin: the program's folder
    const std::optional<PlainValue> def = v.fallback();
    ASSERT_TRUE(def);
    QString error;
    // PlainValueText turns the default into the text form that ParseNamedValue reads back.
    EXPECT_EQ(ParseNamedValue(v, PlainValueText(*def), &error), def) << error.toStdString();
  }
  EXPECT_EQ(FindNamedValue(QStringLiteral("Status Address"))->value->fallback(),
            PlainValue(QStringLiteral("127.0.0.1:9673")));
  EXPECT_EQ(FindNamedValue(QStringLiteral("rg Meter"))->value->fallback(), PlainValue(1));
  EXPECT_EQ(FindNamedValue(QStringLiteral("DIN2"))->value->fallback(), PlainValue(58));
  // Window Left has no fallback function at all, so fallback converts to false.
  EXPECT_FALSE(FindNamedValue(QStringLiteral("Window Left"))->value->fallback);
}

}  // namespace
}  // namespace ostrel
