#include "platform/OneLine.h"

namespace ostrel {

namespace {
bool IsControl(char16_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029;
}
}  // namespace

QString OneLine(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (!IsControl(c)) {
      // A backslash that starts what reads as an escape is doubled, so that an escape seen
      // in the output always stands for a control character.
      const bool escapeLike =
          c == u'\\' && i + 1 < text.size() &&
          QStringLiteral("nrtxu\\").contains(text[i + 1]);
      out += escapeLike ? QStringLiteral("\\\\") : QString(QChar(c));
      continue;
    }
    switch (c) {
      case u'\n':
        out += QStringLiteral("\\n");
        break;
      case u'\r':
        out += QStringLiteral("\\r");
        break;
      case u'\t':
        out += QStringLiteral("\\t");
        break;
      default:
        out += c < 0x100 ? QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'))
                         : QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
    }
  }
  return out;
}

bool HasControlCharacters(const QString& text) {
  for (const QChar c : text)
    if (IsControl(c.unicode())) return true;
  return false;
}

QString AsOneLine(const QString& text) {
  return HasControlCharacters(text) ? OneLine(text) : text;
}

}  // namespace ostrel
