#pragma once
// Every named value the program keeps in its settings store, with its kind, the range the
// program accepts and the value it uses while nothing is stored: what `ostrel --get` and
// `ostrel --set` check names and values against, so that a script provisioning a desk can
// store nothing the program would not take from its own windows.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace ostrel {

enum class ValueKind { kInteger, kBoolean, kText };

using PlainValue = std::variant<std::int32_t, bool, QString>;

struct NamedValue {
  // The whole name, or for a composed name the part before its number ("Level Decay",
  // "multi_") and after it (" name"); composed names take first..last.
  QString prefix;
  QString suffix;
  int first = 0;
  int last = 0;
  ValueKind kind = ValueKind::kInteger;
  std::int32_t minimum = 0;  // integers: the range the program's controls accept
  std::int32_t maximum = 0;
  // The value in use while nothing is stored; nothing where the program has no fixed one
  // (a window's place, which the window manager picks; a meter's values, which follow the
  // level settings until stored).
  std::function<std::optional<PlainValue>()> fallback;
  // Text values with rules of their own: an empty result accepts the text, otherwise it
  // says what is wrong with it; `rule` names what such a value takes.
  std::function<QString(const QString&)> check;
  QString rule;
  // How the program's own windows spell a value they accept, for messages: "a whole number
  // from 1 to 16".
  QString Accepts() const;
};

const std::vector<NamedValue>& NamedValues();

struct NamedValueMatch {
  const NamedValue* value = nullptr;
  QString name;  // as the table spells it ("Window Top" for "window top")
};
// The value a name stands for, matched without regard to letter case as the store matches
// names; a composed name's number is written without leading zeros.
std::optional<NamedValueMatch> FindNamedValue(const QString& name);

// The value `text` gives, checked against the value's kind and range; nothing, with a
// sentence in `error`, when the value would not take it. Whole numbers are decimal or
// 0x-prefixed hexadecimal (colours: 0x0000FF is red); truth values are true/false, yes/no,
// on/off or 1/0.
std::optional<PlainValue> ParseNamedValue(const NamedValue& value, const QString& text,
                                          QString* error);

// How --get prints a value, and --set reads it back: decimal, "true"/"false", the text.
QString PlainValueText(const PlainValue& value);

}  // namespace ostrel
