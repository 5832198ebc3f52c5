#pragma once
// Text from outside the program's own words (device and client names, labels, command
// output) on one line: control characters are shown escaped, so that such text can never
// start a line of its own in the log or a notice, nor reach a terminal raw.

#include <QString>

namespace ostrel {

// Line feed, carriage return and tab as \n, \r and \t, a backslash as \\ only where it
// would be taken for such an escape, every other control character (C0, DEL, C1, the
// Unicode line and paragraph separators) as \x<two hex digits> or \u<four hex digits>.
QString OneLine(const QString& text);

// Whether `text` holds a character OneLine would escape as a control character.
bool HasControlCharacters(const QString& text);

// `text` itself when it holds no control character, else OneLine(text): for a line already
// made of escaped parts, which it leaves as it is, with a guard against any raw part.
QString AsOneLine(const QString& text);

}  // namespace ostrel
