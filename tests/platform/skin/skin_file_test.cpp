// Reading a skin file: the palette it gives, what it derives, and every way a file can fail
// to be a skin (each is refused with a reason, never half-applied).
#include "platform/skin/SkinFile.h"
#include "platform/skin/SkinStyleSheet.h"
#include "platform/skin/skin_test_support.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

namespace ostrel {
namespace {

using skintest::SkinText;
using skintest::WriteFile;

// ParseSkin works on bytes in memory and writes its reason into error on failure, so a refusal of
// this valid text shows why. The expected sheet is not the text as given: each selector carries
// the skinned mark, and each declaration sits on its own indented line.
TEST(SkinFileTest, AValidSkinGivesItsNamePaletteAndScopedStyleSheet) {
  QString error;
  const auto skin = ParseSkin(SkinText(), &error);
  ASSERT_TRUE(skin) << error.toStdString();
  EXPECT_EQ(skin->Name, "Test Red");
  const QPalette& p = skin->Palette;
  // Disabled is left out because its text roles are derived, not copied, as the next test shows.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    EXPECT_EQ(p.color(g, QPalette::Window), QColor("#102030"));
    EXPECT_EQ(p.color(g, QPalette::WindowText), QColor("#f0e0d0"));
    EXPECT_EQ(p.color(g, QPalette::Base), QColor("#000000"));
    EXPECT_EQ(p.color(g, QPalette::Text), QColor("#ffffff"));
    EXPECT_EQ(p.color(g, QPalette::Button), QColor("#203040"));
    EXPECT_EQ(p.color(g, QPalette::ButtonText), QColor("#eeeeee"));
    EXPECT_EQ(p.color(g, QPalette::Highlight), QColor("#ff0000"));
    EXPECT_EQ(p.color(g, QPalette::HighlightedText), QColor("#000000"));
  }
  EXPECT_EQ(skin->StyleSheet,
            "QPushButton[skinned=\"true\"] {\n"
            "  background: #00ff00;\n"
            "  border: 1px solid #000000;\n"
            "}\n"
            "QLabel[skinned=\"true\"] {\n"
            "  color: #ff00ff;\n"
            "}\n");
}

TEST(SkinFileTest, MissingRolesAreDerivedAndGreyedTextStaysDistinct) {
  QString error;
  const auto skin = ParseSkin(SkinText(), &error);
  ASSERT_TRUE(skin);
  const QPalette& p = skin->Palette;
  // Tool tips and placeholders follow the text roles; greyed-out text lies between the text
  // and its ground (55 % of the way to the ground).
  EXPECT_EQ(p.color(QPalette::ToolTipBase), QColor("#000000"));
  EXPECT_EQ(p.color(QPalette::ToolTipText), QColor("#ffffff"));
  // PlaceholderText lies halfway between Text 255 and Base 0. That is 127.5, which becomes 128.
  EXPECT_EQ(p.color(QPalette::PlaceholderText), QColor(128, 128, 128));
  // AlternateBase is Base nudged towards Text, from 0 to 15 in each channel.
  EXPECT_EQ(p.color(QPalette::AlternateBase), QColor(15, 15, 15));
  // Disabled Text is 55 % of the way from #ffffff to Base #000000. That is 255 − 0.55 × 255 =
  // 114.75, which becomes 115.
  EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Text), QColor(115, 115, 115));
  // Disabled WindowText uses Window as its ground. Red is 240 + 0.55 × (16 − 240) = 116.8, giving
  // 117. Green is 224 + 0.55 × (32 − 224) = 118.4, giving 118. Blue is 208 + 0.55 × (48 − 208) =
  // 120.
  EXPECT_EQ(p.color(QPalette::Disabled, QPalette::WindowText), QColor(117, 118, 120));
  // Only inequality is checked here, which proves the Disabled group got a value of its own.
  EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::ButtonText));
}

// The header syntax may be loose: a comment line ending in CRLF, blanks around a key line, a
// lower-case key and a colour given by name are all accepted.
TEST(SkinFileTest, OptionalRolesDisabledColoursCommentsAndCaseOfKeysAreHonoured) {
  QByteArray text = SkinText();
  // The lines go just before [StyleSheet] so they are read as header keys, not as style sheet
  // text.
  text.replace("[StyleSheet]",
               "\n# optional roles\r\n  link = #123456  \nDisabledText = #aabbcc\n"
               "ToolTipBase = yellow\n[StyleSheet]");
  QString error;
  // EF BB BF is the UTF-8 byte order mark, and the text must still parse with it in front.
  const auto skin = ParseSkin("\xEF\xBB\xBF" + text, &error);  // with a byte order mark
  ASSERT_TRUE(skin) << error.toStdString();
  EXPECT_EQ(skin->Palette.color(QPalette::Link), QColor("#123456"));
  // An explicit DisabledText replaces the derived grey (115 in each channel above).
  EXPECT_EQ(skin->Palette.color(QPalette::Disabled, QPalette::Text), QColor("#aabbcc"));
  EXPECT_EQ(skin->Palette.color(QPalette::ToolTipBase), QColor(Qt::yellow));
}

TEST(SkinFileTest, AnEmptyStyleSheetIsAPaletteOnlySkin) {
  QString error;
  // An empty third argument leaves nothing after [StyleSheet], and that is accepted.
  const auto skin = ParseSkin(SkinText("Plain", "#102030", ""), &error);
  ASSERT_TRUE(skin) << error.toStdString();
  EXPECT_TRUE(skin->StyleSheet.isEmpty());
}

TEST(SkinFileTest, FilesThatAreNoValidSkinAreRefusedWithTheirReason) {
  const QByteArray good = SkinText();
  // with copies the valid text and replaces every occurrence of from, so each case breaks the skin
  // at the spot it names.
  const auto with = [&good](const char* from, const QByteArray& to) {
    QByteArray t = good;
    t.replace(from, to);
    return t;
  };
  const auto sheet = [](const char* css) {
    return SkinText("Test", "#102030", QString::fromUtf8(css));
  };
  // kMaxSkinFileSize spaces added to a valid skin put it over the limit by good.size() bytes,
  // whatever that limit is.
  QByteArray huge = good + QByteArray(kMaxSkinFileSize, ' ');
  // The binary case passes the length 24 so the bytes after the NUL are kept: 13 for the first
  // line, 8 for "Name = X", then NUL, 0x01 and 0x02. The lone 0xE9 in the not-UTF-8 case has no
  // continuation byte after it. The lower-case "base" in the colour-twice case repeats Base, so
  // keys are compared without regard to case.
  struct Case {
    const char* what;
    QByteArray bytes;
    const char* reason;
  } const cases[] = {
      {"empty file", "", "not a skin file"},
      {"other text", "hello\nworld\n", "not a skin file"},
      {"binary", QByteArray("OstrelSkin 1\nName = X\0\x01\x02", 24), "control character"},
      {"not UTF-8", with("Test Red", "Caf\xE9"), "not UTF-8"},
      {"escape character", with("Test Red", "A\x1b[31m"), "control character"},
      {"over 1 MiB", huge, "too large"},
      {"unknown key", with("Window =", "Windw ="), "unknown key \"Windw\""},
      {"no key = value", with("# a test skin", "just words"), "expected \"Key = value\""},
      {"bad colour", with("#102030", "#10203g"), "not a colour"},
      {"colour twice", with("Base = #000000", "Base = #000000\nbase = #111111"), "given twice"},
      {"name twice", with("Name = Test Red", "Name = A\nName = B"), "Name given twice"},
      {"empty name", with("Name = Test Red", "Name ="), "Name must have"},
      {"long name", with("Test Red", QByteArray(65, 'n')), "Name must have"},
      {"no name", with("Name = Test Red\n", ""), "no Name"},
      {"required colour missing", with("Highlight = #ff0000\n", ""), "no Highlight colour"},
      {"no style sheet section", SkinText("T", "#102030", "").replace("[StyleSheet]\n", ""),
       "no [StyleSheet]"},
      {"unbalanced open brace", sheet("QPushButton { color: red;\n"), "missing '}'"},
      {"unbalanced close brace", sheet("QPushButton { color: red; } }"), "unbalanced '}'"},
      {"nested block", sheet("QPushButton { QLabel { color: red; } }"), "nested"},
      {"selector without block", sheet("QPushButton"), "without a rule block"},
      {"unterminated comment", sheet("/* QPushButton { color: red; }"), "unterminated comment"},
      {"unterminated string", sheet("QPushButton { font-family: \"Sans; }\n"),
       "unterminated string"},
      {"unknown property", sheet("QPushButton { colour: red; }"), "unknown property \"colour\""},
      {"behaviour property", sheet("QPushButton { qproperty-text: \"x\"; }"), "unknown property"},
      {"external image", sheet("QPushButton { image: url(/etc/passwd); }"), "url"},
      {"at-rule", sheet("@media screen { QPushButton { color: red; } }"), "at-rules"},
      {"declaration without colon", sheet("QPushButton { color red; }"), "without ':'"},
      {"empty value", sheet("QPushButton { color: ; }"), "without a value"},
      {"unbalanced parentheses", sheet("QPushButton { background: qlineargradient(x1:0; }"),
       "parentheses"},
      {"bad selector character", sheet("QPushButton$ { color: red; }"), "unexpected character"},
      {"empty selector in a list", sheet("QPushButton, { color: red; }"), "empty selector"},
      {"semicolon outside a rule", sheet("color: red;"), "outside a rule"},
      {"dangling combinator", sheet("QGroupBox > { color: red; }"), "dangling"},
  };
  for (const Case& c : cases) {
    // The case name goes into any failure report, since the bytes alone are hard to tell apart.
    SCOPED_TRACE(c.what);
    QString error;
    EXPECT_FALSE(ParseSkin(c.bytes, &error));
    // The reason is matched as a substring, so the full message may say more.
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
  }
}

// These skins are well formed, but they would hide text or grow widgets. Limits differ by
// property: 64 px for min-height and 32 px for padding. Em lengths are converted before the check.
TEST(SkinFileTest, SkinsThatWouldHideOrGrowTheProgramAreRefused) {
  const auto sheet = [](const char* css) {
    return SkinText("Test", "#102030", QString::fromUtf8(css));
  };
  QByteArray blackOnBlack = SkinText("Night", "#000000");
  // The error gives colours as #AARRGGBB, so #050505 on the black window appears as #ff050505.
  blackOnBlack.replace("WindowText = #f0e0d0", "WindowText = #050505");
  QByteArray buttonsUnreadable = SkinText();
  // #213141 is one step per channel above Button #203040.
  buttonsUnreadable.replace("ButtonText = #eeeeee", "ButtonText = #213141");
  QByteArray invisibleText = SkinText();
  // #00ffffff is white with alpha 0. The pattern matches only the Text line, not WindowText or
  // ButtonText.
  invisibleText.replace("Text = #ffffff", "Text = #00ffffff");
  struct Case {
    const char* what;
    QByteArray bytes;
    const char* reason;
  } const cases[] = {
      {"huge minimum height", sheet("QMenuBar { min-height: 2000px; }"), "larger than 64 px"},
      {"huge scroll bar", sheet("QScrollBar:horizontal { height: 900px; }"), "larger than"},
      {"huge padding in ems", sheet("QWidget { padding: 10em; }"), "larger than 32 px"},
      {"huge border", sheet("QMenuBar { border: 400px solid #000000; }"), "larger than"},
      {"huge font", sheet("QWidget { font-size: 300px; }"), "font size"},
      {"huge font in points", sheet("QLabel { font: bold 120pt \"Arial\"; }"), "font size"},
      {"tiny font", sheet("QMenuBar { font-size: 1px; }"), "font size"},
      {"transparent text", sheet("QLabel { color: rgba(0, 0, 0, 0); }"), "transparent"},
      {"transparent named", sheet("QMenuBar { color: transparent; }"), "transparent"},
      {"text on its own colour",
       sheet("QMenuBar { color: #000000; }\nQMenuBar { background: #010101; }"), "cannot be read"},
      {"window text on the window", blackOnBlack, "WindowText #ff050505 cannot be read"},
      {"button text on the button", buttonsUnreadable, "ButtonText"},
      {"see-through text", invisibleText, "Text #00ffffff cannot be read"},
  };
  // The text-on-its-own-colour case gives color and background in separate rules for one selector,
  // so readability is judged across rules.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString error;
    EXPECT_FALSE(ParseSkin(c.bytes, &error));
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
  }
  // What real skins do stays allowed: small negative margins, font weights, gradients with
  // their stops, faint greyed-out text.
  for (const char* css :
       {"QSlider::handle { margin: -5px 0px; width: 14px; }",
        "QMenuBar { font: bold 9pt \"Sans\"; font-weight: 600; padding: 4px 24px 4px 26px; }",
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d0d2d6, "
        "stop:1 #989da3); border: 1px solid #5d636b; }",
        "QLineEdit:disabled { color: #9e9184; background: #aa9682; }",
        "QGroupBox { margin-top: 0.75em; padding-top: 0.35em; }"}) {
    QString error;
    // Each of these sheets must pass on its own, so small negative margins and em lengths within
    // the limits are not taken as oversize.
    EXPECT_TRUE(ParseSkin(sheet(css), &error)) << css << ": " << error.toStdString();
  }
}

// ReadSkinFile takes a path. It refuses a file by its kind or size before reading its contents.
TEST(SkinFileTest, ReadingRefusesWhatIsNoRegularFileOrTooLargeBeforeReadingIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString good = dir.path() + "/good.skn";
  ASSERT_TRUE(WriteFile(good, SkinText()));
  QString error;
  EXPECT_TRUE(ReadSkinFile(good, &error)) << error.toStdString();

  // A sparse file far over the limit: refused by its size, without reading 64 MiB.
  const QString big = dir.path() + "/big.skn";
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 64 << 20 is 67,108,864 bytes. resize extends the file without writing those bytes, and the
    // block closes it before it is read.
    ASSERT_TRUE(f.resize(64 << 20));
  }
  // /dev/zero is an endless character device, and like a directory it must be refused by kind.
  struct Case {
    QString path;
    const char* reason;
  } const cases[] = {
      {dir.path() + "/missing.skn", "no such file"},
      {dir.path(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {big, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_FALSE(ReadSkinFile(c.path, &error));
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
  }
}

}  // namespace
}  // namespace ostrel
