// Text from outside the program's words on one line: every control character escaped, so a
// label or a name cannot start a log line of its own nor reach a terminal raw, and an
// escape seen in the output always stands for a control character.
#include "platform/OneLine.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(OneLine, ControlCharactersAreEscapedAndNothingElse) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {"Git", "Git"},
      {"", ""},
      {QString::fromUtf8("Gitarre ä €"), QString::fromUtf8("Gitarre ä €")},
      {"a\nb", "a\\nb"},
      {"a\r\nLevel 7 : - FAKE-   back after 0:00:01", "a\\r\\nLevel 7 : - FAKE-   back after 0:00:01"},
      {"tab\there", "tab\\there"},
      {QString("esc") + QChar(0x1B) + "[31m", "esc\\x1b[31m"},
      {QString("bell") + QChar(0x07), "bell\\x07"},
      {QString("del") + QChar(0x7F), "del\\x7f"},
      {QString("nul") + QChar(0x00) + "x", "nul\\x00x"},
      {QString("c1") + QChar(0x85), "c1\\x85"},
      {QString("ls") + QChar(0x2028) + "ps" + QChar(0x2029), "ls\\u2028ps\\u2029"},
      // A backslash that would read as an escape is doubled; any other stays single.
      {"C:\\new", "C:\\\\new"},
      {"a\\b", "a\\b"},
      {"end\\", "end\\"},
      {"\\\\", "\\\\\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OneLine(c.in), c.out) << c.in.toStdString();
    EXPECT_FALSE(HasControlCharacters(OneLine(c.in))) << c.in.toStdString();
  }
}

TEST(OneLine, AsOneLineLeavesCleanTextAsItIs) {
  // Already escaped parts are not escaped again; a raw control character still is.
  EXPECT_EQ(AsOneLine("Input 1 lost: \"a\\nb\""), "Input 1 lost: \"a\\nb\"");
  EXPECT_EQ(AsOneLine("two\nlines"), "two\\nlines");
  EXPECT_TRUE(HasControlCharacters(QString("x") + QChar(0x1B)));
  EXPECT_FALSE(HasControlCharacters(QString::fromUtf8("Größe")));
}

}  // namespace
}  // namespace ostrel
