/*
 * Builds, once, the table of every stored setting, then checks names and texts against it. Each
 * NamedValue is either a plain name or a numbered family such as "Level Decay1" to "Level
 * Decay24", which NumberIn matches. FindNamedValue scans the table in order, ignoring case, and
 * returns a pointer into the static table together with the name as the table spells it.
 * ParseNamedValue then turns a text into a PlainValue by that entry's kind, range and optional
 * check. PlainValueText prints a PlainValue in a form ParseNamedValue reads back.
 */
#include "app/NamedValues.h"

#include "ballistics/MeterStandards.h"
#include "platform/ProgramFolder.h"
#include "platform/audio/StreamAddress.h"
#include "status/StatusAddress.h"

#include <limits>
#include <tuple>

namespace ostrel {

namespace {

constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
// The top byte must stay zero; 0x1000000 is refused.
constexpr std::int32_t kMaxColor = 0xFFFFFF;  // 0x00BBGGRR
// Last number of per-channel families: "Level Decay24" is found, "Level Decay25" is not.
constexpr int kChannels = 24;
// Last number of per-input families, "multi_1" to "multi_12".
constexpr int kInputs = 12;
constexpr int kStreams = 99;  // composed names carry at most two digits

// The value is captured in the lambda, so each call returns the same one.
std::function<std::optional<PlainValue>()> Fixed(PlainValue value) {
  return [value] { return std::optional<PlainValue>(value); };
}

NamedValue Integer(QString name, std::int32_t lo, std::int32_t hi,
                   std::optional<std::int32_t> fallback) {
  // Fields in declaration order: prefix, suffix, first, last, kind, minimum, maximum, fallback,
  // check, rule. first 0 marks a plain name. Without a fallback the std::function stays empty,
  // which is how "no fixed value" is recorded.
  NamedValue v{std::move(name), {}, 0, 0, ValueKind::kInteger, lo, hi, {}, {}, {}};
  if (fallback) v.fallback = Fixed(*fallback);
  return v;
}

NamedValue Boolean(QString name, std::optional<bool> fallback) {
  NamedValue v{std::move(name), {}, 0, 0, ValueKind::kBoolean, 0, 1, {}, {}, {}};
  if (fallback) v.fallback = Fixed(*fallback);
  return v;
}

// A text always has a fixed value, the empty text unless one is given.
NamedValue Text(QString name, QString fallback = {}) {
  return NamedValue{std::move(name), {}, 0, 0, ValueKind::kText, 0, 0, Fixed(fallback), {}, {}};
}

// The name given becomes the prefix; the number sits between it and suffix.
NamedValue Composed(NamedValue v, int first, int last, QString suffix = {}) {
  v.first = first;
  v.last = last;
  v.suffix = std::move(suffix);
  return v;
}

// A bearer token as HTTP carries it (RFC 6750's b64token), so the token a monitor is given
// is the token the endpoint compares.
QString CheckToken(const QString& text) {
  // The text is read as letters, digits and - . _ ~ + /, then '=' padding at the end only. "ab=="
  // passes, "=ab" fails the first test and "a=b" the second.
  qsizetype i = 0;
  auto tokenChar = [](QChar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
  };
  while (i < text.size() && tokenChar(text[i])) ++i;
  // An empty text skips both tests and passes, meaning no token.
  if (i == 0 && !text.isEmpty())
    return QStringLiteral("a token starts with a letter, a digit or one of - . _ ~ + /");
  while (i < text.size() && text[i] == '=') ++i;
  if (i != text.size())
    return QStringLiteral(
        "a token holds only letters, digits and - . _ ~ + /, with '=' only at its end");
  return {};
}

// An empty address leaves the stream out; any other must be one a stream opens at.
QString CheckUrl(const QString& text) {
  if (text.isEmpty()) return {};
  // The stream check's result is used as this check's message, so an empty string accepts the
  // address.
  return QString::fromStdString(CheckStreamUrl(text.toStdString()));
}

QString CheckAddress(const QString& text) {
  QString error;
  // Only the error is kept; the parsed address is dropped.
  ParseStatusAddress(text, &error);
  return error;
}

// Order matters: FindNamedValue takes the first entry that matches.
std::vector<NamedValue> BuildTable() {
  const std::optional<std::int32_t> none;
  std::vector<NamedValue> t;
  // Per channel: the meters' values follow the level settings until the program has stored
  // them at a close, so they have no fixed value of their own.
  for (const auto& [name, lo, hi] : {std::tuple{"Level Delay", 0, 50},
                                     {"Level Speed", 0, 50},
                                     {"Level Decay", 1, 16},
                                     {"Level NumPeaks", 0, 5},
                                     {"Level Sensi", -90, -9},
                                     {"Level Bar1Color", 0, kMaxColor},
                                     {"Level Bar2Color", 0, kMaxColor},
                                     {"Level Bar3Color", 0, kMaxColor},
                                     {"Level Point1", 1, 100},
                                     {"Level Point2", 1, 100},
                                     {"LedColor", 0, kMaxColor}})
    t.push_back(Composed(Integer(QString::fromLatin1(name), lo, hi, none), 1, kChannels));
  // The prefix ends in a space, so the names are "Edit 1" to "Edit 24".
  t.push_back(Composed(Text(QStringLiteral("Edit ")), 1, kChannels));
  t.push_back(Composed(Boolean(QStringLiteral("Silence Ignore"), false), 1, kChannels));

  // Main window and inputs.
  t.push_back(Integer(QStringLiteral("rg Mode"), 0, 4, 2));
  t.push_back(Integer(QStringLiteral("Window Left"), kMinInt, kMaxInt, none));
  t.push_back(Integer(QStringLiteral("Window Top"), kMinInt, kMaxInt, none));
  t.push_back(Integer(QStringLiteral("Window height"), 0, kMaxInt, none));
  t.push_back(Integer(QStringLiteral("Input Mode"), 0, kMaxInt, none));
  t.push_back(Integer(QStringLiteral("Samplerate"), 0, 2, 2));  // 44100, 48000, the device's
  // Device numbers: -1 the system's default, -2 none chosen.
  t.push_back(Composed(Integer(QStringLiteral("multi_"), -2, kMaxInt, 0), 1, kInputs));
  // One text family per suffix, for example "multi_12 ports".
  for (const char* suffix : {" name", " ports", " source", " node"})
    t.push_back(Composed(Text(QStringLiteral("multi_")), 1, kInputs, QString::fromLatin1(suffix)));
  // Network streams: each is a capture source under its name, opened at its address.
  t.push_back(Composed(Text(QStringLiteral("stream_")), 1, kStreams, QStringLiteral(" name")));
  NamedValue url = Composed(Text(QStringLiteral("stream_")), 1, kStreams, QStringLiteral(" url"));
  // Texts are refused unless empty or an address a stream opens at.
  url.check = CheckUrl;
  url.rule = QStringLiteral("a stream's address (http, https, rtsp, rtmp, srt, rtp, udp or a file)");
  t.push_back(std::move(url));
  t.push_back(Integer(QStringLiteral("out"), -2, kMaxInt, 0));
  t.push_back(Text(QStringLiteral("out name")));
  t.push_back(Boolean(QStringLiteral("is Sound"), false));

  // Level settings.
  t.push_back(Integer(QStringLiteral("rg Meter"), 0, int(MeterStandards().size()) - 1, 1));
  t.push_back(Integer(QStringLiteral("rg Integral ms"), 0, 5, 0));
  t.push_back(Integer(QStringLiteral("rg Integral"), 0, 3, 0));
  t.push_back(Integer(QStringLiteral("rg Stereo"), 0, 1, 0));
  t.push_back(Integer(QStringLiteral("Peaks nr"), 0, 5, 3));
  t.push_back(Integer(QStringLiteral("PSpot Space"), 0, 2, 1));
  t.push_back(Boolean(QStringLiteral("Leave Peaks"), true));
  t.push_back(Integer(QStringLiteral("Point1"), 1, 100, 58));
  t.push_back(Boolean(QStringLiteral("Stay Top"), std::nullopt));  // stored, never read back
  t.push_back(Integer(QStringLiteral("nEdit2"), kMinInt, kMaxInt, 0));
  // Each standard adds a top and a bottom value with its own defaults.
  for (const MeterStandardRow& row : MeterStandards()) {
    t.push_back(Integer(QString::fromLatin1(row.topName), 1, 100, row.topDefault));
    t.push_back(Integer(QString::fromLatin1(row.bottomName), 1, 100, row.bottomDefault));
  }
  t.push_back(Integer(QStringLiteral("Window Left2"), kMinInt, kMaxInt, none));
  t.push_back(Integer(QStringLiteral("Window Top2"), kMinInt, kMaxInt, none));

  // Silence watch and alarm.
  t.push_back(Boolean(QStringLiteral("cb detect"), false));
  t.push_back(Integer(QStringLiteral("db_value2"), -99, -1, -40));
  t.push_back(Integer(QStringLiteral("db_value"), 0, 32768, none));  // follows db_value2
  t.push_back(Integer(QStringLiteral("sec_value"), 1, 32768, 5));
  t.push_back(Integer(QStringLiteral("rg Interval"), 1, 999, 10));
  t.push_back(Integer(QStringLiteral("arlam sec"), 1, 999, 10));
  t.push_back(Text(QStringLiteral("arlam file")));
  t.push_back(Text(QStringLiteral("Alarm Command")));
  t.push_back(Text(QStringLiteral("Return Command")));
  t.push_back(Text(QStringLiteral("Export Folder")));

  // Loudness window.
  // EBU R128, ATSC A/85, streaming -16 and -14 LUFS
  t.push_back(Integer(QStringLiteral("Loudness Target"), 0, 3, 0));
  t.push_back(Integer(QStringLiteral("Loudness Alarm"), 0, 1, 0));
  t.push_back(Integer(QStringLiteral("Loudness Alarm Seconds"), 1, 3600, 10));
  t.push_back(Integer(QStringLiteral("Loudness Log"), 0, 1, 0));
  t.push_back(Integer(QStringLiteral("Loudness History"), 0, 1, 0));
  t.push_back(Text(QStringLiteral("Loudness Log Folder")));
  // Per input: the window's target (-1), one of the list, or its own (4); own target,
  // tolerance and true-peak limit in tenths.
  t.push_back(Composed(Integer(QStringLiteral("Loudness Target "), -1, 4, -1), 1, kInputs));
  // Tenths: -230 is -23.0 and the range runs from -70.0 to 0.0.
  t.push_back(Composed(Integer(QStringLiteral("Loudness Own "), -700, 0, -230), 1, kInputs));
  // 0.1 to 10.0, by default 1.0.
  t.push_back(Composed(Integer(QStringLiteral("Loudness Tolerance "), 1, 100, 10), 1, kInputs));
  // -20.0 to 3.0, by default -1.0.
  t.push_back(Composed(Integer(QStringLiteral("Loudness Peak Limit "), -200, 30, -10), 1, kInputs));
  t.push_back(Integer(QStringLiteral("Loudness Left"), kMinInt, kMaxInt, none));
  t.push_back(Integer(QStringLiteral("Loudness Top"), kMinInt, kMaxInt, none));
  t.push_back(Integer(QStringLiteral("Loudness Show"), 0, 1, 0));

  // Skin: the one shipped with the program until another is chosen.
  NamedValue skin = Text(QStringLiteral("skin"));
  // Evaluated at each call rather than fixed when the table is built, so it follows DataFolder at
  // the time it is asked.
  skin.fallback = [] {
    return std::optional<PlainValue>(DataFolder() + QStringLiteral("/skins/iTunes.skn"));
  };
  t.push_back(std::move(skin));

  // Status endpoint.
  NamedValue address = Text(QStringLiteral("Status Address"), DefaultStatusAddress());
  // DefaultStatusAddress above is taken once, when the table is built.
  address.check = CheckAddress;
  address.rule = QStringLiteral("host:port, or nothing to turn the status endpoint off");
  t.push_back(std::move(address));
  NamedValue token = Text(QStringLiteral("Status Token"));
  token.check = CheckToken;
  token.rule = QStringLiteral("a bearer token, or nothing for none");
  t.push_back(std::move(token));
  return t;
}

// The number a composed name carries between its prefix and suffix, or 0.
int NumberIn(const NamedValue& v, const QString& name) {
  // At least one character must remain for the number.
  if (name.size() <= v.prefix.size() + v.suffix.size()) return 0;
  if (!name.startsWith(v.prefix, Qt::CaseInsensitive) ||
      !name.endsWith(v.suffix, Qt::CaseInsensitive))
    return 0;
  const QString digits = name.mid(v.prefix.size(), name.size() - v.prefix.size() - v.suffix.size());
  // No leading zeros and at most two digits: "Level Decay07" and "Level Decay100" give 0, so the
  // name is written one way only.
  if (digits.size() > 2 || digits.startsWith('0')) return 0;
  for (const QChar c : digits)
    if (c < '0' || c > '9') return 0;
  const int n = digits.toInt();
  // Inside the family's first..last only. A result of 0 means no match, which works because every
  // family starts at 1.
  return n >= v.first && n <= v.last ? n : 0;
}

// Reads an optional sign, an optional case-insensitive "0x" and then digits. "-0x10" gives -16.
// "0x", "+" and "" give nothing.
std::optional<std::int64_t> WholeNumber(const QString& text) {
  qsizetype i = 0;
  const bool negative = text.startsWith('-');
  if (negative || text.startsWith('+')) ++i;
  int base = 10;
  if (text.mid(i, 2).compare(QStringLiteral("0x"), Qt::CaseInsensitive) == 0) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;
  std::int64_t n = 0;
  for (; i < text.size(); ++i) {
    const int digit = text[i] >= '0' && text[i] <= '9'   ? text[i].unicode() - '0'
                      : text[i] >= 'a' && text[i] <= 'f' ? text[i].unicode() - 'a' + 10
                      : text[i] >= 'A' && text[i] <= 'F' ? text[i].unicode() - 'A' + 10
                                                         : 99;
    // Letters are worth 10 to 15 and other characters 99, so "1a" fails in decimal and "0xg" in
    // hexadecimal.
    if (digit >= base) return std::nullopt;
    n = n * base + digit;
    // Stops past 2^32 so the int64 never overflows; the range check then refuses such a number
    // anyway.
    if (n > (std::int64_t(1) << 32)) return std::nullopt;  // far past any range
  }
  return negative ? -n : n;
}

}  // namespace

QString NamedValue::Accepts() const {
  switch (kind) {
    case ValueKind::kBoolean:
      return QStringLiteral("true or false");
    case ValueKind::kText:
      return rule.isEmpty() ? QStringLiteral("text") : rule;
    case ValueKind::kInteger:
      break;
  }
  // Full int32 range: "Window Left". Open top: "Window height" gives "a whole number from 0 up".
  if (minimum == kMinInt && maximum == kMaxInt) return QStringLiteral("a whole number");
  if (maximum == kMaxInt) return QStringLiteral("a whole number from %1 up").arg(minimum);
  return QStringLiteral("a whole number from %1 to %2").arg(minimum).arg(maximum);
}

const std::vector<NamedValue>& NamedValues() {
  // Built on the first call only; entries never move afterwards, so the pointers in
  // NamedValueMatch stay valid.
  static const std::vector<NamedValue> table = BuildTable();
  return table;
}

std::optional<NamedValueMatch> FindNamedValue(const QString& name) {
  for (const NamedValue& v : NamedValues()) {
    // A plain name must match whole, ignoring case.
    if (v.first == 0) {
      if (name.compare(v.prefix, Qt::CaseInsensitive) == 0) return NamedValueMatch{&v, v.prefix};
    } else if (const int n = NumberIn(v, name)) {
      // Rebuilt in the table's spelling: "level decay3" gives "Level Decay3".
      return NamedValueMatch{&v, v.prefix + QString::number(n) + v.suffix};
    }
  }
  return std::nullopt;
}

std::optional<PlainValue> ParseNamedValue(const NamedValue& value, const QString& text,
                                          QString* error) {
  // Cleared first, so an accepted value leaves the error empty.
  if (error) error->clear();
  auto refuse = [&](const QString& why = {}) -> std::optional<PlainValue> {
    if (error) {
      *error = QStringLiteral("takes %1, not '%2'").arg(value.Accepts(), text);
      if (!why.isEmpty()) *error += QStringLiteral(": ") + why;
    }
    return std::nullopt;
  };
  switch (value.kind) {
    case ValueKind::kInteger: {
      const std::optional<std::int64_t> n = WholeNumber(text);
      if (!n || *n < value.minimum || *n > value.maximum) return refuse();
      // The range test above keeps the number inside int32, so this narrowing keeps it unchanged.
      return PlainValue(std::int32_t(*n));
    }
    case ValueKind::kBoolean: {
      // Lowered first, so "YES" and "Off" are accepted too.
      const QString word = text.toLower();
      if (word == QLatin1String("true") || word == QLatin1String("yes") ||
          word == QLatin1String("on") || word == QLatin1String("1"))
        return PlainValue(true);
      if (word == QLatin1String("false") || word == QLatin1String("no") ||
          word == QLatin1String("off") || word == QLatin1String("0"))
        return PlainValue(false);
      return refuse();
    }
    case ValueKind::kText:
      if (value.check) {
        if (const QString why = value.check(text); !why.isEmpty()) return refuse(why);
      }
      // Texts without a check are taken as given, empty included.
      return PlainValue(text);
  }
  // Reached only for a kind outside the three listed.
  return refuse();
}

QString PlainValueText(const PlainValue& value) {
  if (const auto* n = std::get_if<std::int32_t>(&value)) return QString::number(*n);
  if (const auto* b = std::get_if<bool>(&value))
    return *b ? QStringLiteral("true") : QStringLiteral("false");
  // The only alternative left. Together with "true"/"false" and the decimal number, each printed
  // form is accepted back by ParseNamedValue.
  return std::get<QString>(value);
}

}  // namespace ostrel
