/*
 * Checks a skin's style sheet and rewrites it so that its rules reach only the widgets marked as
 * skinnable. ScopeStyleSheet drives the work: StripComments blanks comments, and a hand-written
 * scanner cuts the text into selector lists and declaration blocks. ValidSelector and
 * CheckDeclaration refuse what Qt would silently drop or what would push sizes and colours out of
 * bounds, and ScopeSelector inserts the mark into each selector. Colours set per selector are
 * collected across all rules for a contrast test. The rewritten sheet is finally polished on a
 * throwaway widget by QtAcceptsStyleSheet, which captures Qt's parse warnings through a temporary
 * message handler.
 */
#include "platform/skin/SkinStyleSheet.h"

#include "platform/Contrast.h"

#include <QColor>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <cmath>

#include <cstdio>

namespace ostrel {

namespace {

// The properties Qt style sheets understand (Qt 6 reference list). Anything else is a typo
// or a property of another engine; "qproperty-*" is left out on purpose: a skin changes the
// look, not the behaviour of the program's controls.
const QSet<QString>& KnownProperties() {
  // Looked up after CheckDeclaration lowercases the name, so every entry here is lowercase.
  static const QSet<QString> known = {"alternate-background-color",
                                      "background",
                                      "background-color",
                                      "background-image",
                                      "background-repeat",
                                      "background-position",
                                      "background-attachment",
                                      "background-clip",
                                      "background-origin",
                                      "border",
                                      "border-top",
                                      "border-right",
                                      "border-bottom",
                                      "border-left",
                                      "border-color",
                                      "border-top-color",
                                      "border-right-color",
                                      "border-bottom-color",
                                      "border-left-color",
                                      "border-image",
                                      "border-radius",
                                      "border-top-left-radius",
                                      "border-top-right-radius",
                                      "border-bottom-right-radius",
                                      "border-bottom-left-radius",
                                      "border-style",
                                      "border-top-style",
                                      "border-right-style",
                                      "border-bottom-style",
                                      "border-left-style",
                                      "border-width",
                                      "border-top-width",
                                      "border-right-width",
                                      "border-bottom-width",
                                      "border-left-width",
                                      "bottom",
                                      "button-layout",
                                      "color",
                                      "dialogbuttonbox-buttons-have-icons",
                                      "font",
                                      "font-family",
                                      "font-size",
                                      "font-style",
                                      "font-weight",
                                      "gridline-color",
                                      "height",
                                      "icon",
                                      "icon-size",
                                      "image",
                                      "image-position",
                                      "left",
                                      "lineedit-password-character",
                                      "lineedit-password-mask-delay",
                                      "margin",
                                      "margin-top",
                                      "margin-right",
                                      "margin-bottom",
                                      "margin-left",
                                      "max-height",
                                      "max-width",
                                      "messagebox-text-interaction-flags",
                                      "min-height",
                                      "min-width",
                                      "opacity",
                                      "outline",
                                      "outline-color",
                                      "outline-offset",
                                      "outline-style",
                                      "outline-radius",
                                      "outline-bottom-left-radius",
                                      "outline-bottom-right-radius",
                                      "outline-top-left-radius",
                                      "outline-top-right-radius",
                                      "padding",
                                      "padding-top",
                                      "padding-right",
                                      "padding-bottom",
                                      "padding-left",
                                      "paint-alternating-row-colors-for-empty-area",
                                      "position",
                                      "right",
                                      "selection-background-color",
                                      "selection-color",
                                      "show-decoration-selected",
                                      "spacing",
                                      "subcontrol-origin",
                                      "subcontrol-position",
                                      "titlebar-show-tooltips-on-buttons",
                                      "widget-animation-duration",
                                      "text-align",
                                      "text-decoration",
                                      "top",
                                      "width",
                                      "-qt-background-role",
                                      "-qt-style-features"};
  return known;
}

// Both quote kinds open a string in every scanner here; a string ends only at the same kind of
// quote that opened it.
bool IsQuote(QChar c) {
  return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Replaces comments by a blank; strings are kept as they are. Fails on an unterminated
// comment or string (a string may not run over the end of its line).
std::optional<QString> StripComments(const QString& s, QString* error) {
  QString out;
  out.reserve(s.size());
  QChar quote;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (!quote.isNull()) {
      // A newline inside a string leaves quote set, so the loop ends and the string is reported as
      // unterminated.
      if (c == QLatin1Char('\n')) break;
      out += c;
      // A backslash copies the next character unread, so an escaped quote does not close the
      // string.
      if (c == QLatin1Char('\\') && i + 1 < s.size()) {
        out += s[++i];
      } else if (c == quote) {
        quote = QChar();
      }
      continue;
    }
    if (c == QLatin1Char('/') && i + 1 < s.size() && s[i + 1] == QLatin1Char('*')) {
      const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
      if (end < 0) {
        *error = QStringLiteral("unterminated comment");
        return std::nullopt;
      }
      out += QLatin1Char(' ');
      i = end + 1;
      continue;
    }
    if (IsQuote(c)) quote = c;
    out += c;
  }
  if (!quote.isNull()) {
    *error = QStringLiteral("unterminated string");
    return std::nullopt;
  }
  return out;
}

// Splits at `sep` where it is outside quotes, brackets and parentheses.
QStringList SplitTopLevel(const QString& s, QChar sep) {
  QStringList parts;
  QString current;
  QChar quote;
  // Parentheses and brackets share one depth counter, so "rgb(1, 2, 3)" stays whole when splitting
  // at ',', while "QLabel, QFrame" splits in two.
  int depth = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (!quote.isNull()) {
      current += c;
      if (c == QLatin1Char('\\') && i + 1 < s.size()) {
        current += s[++i];
      } else if (c == quote) {
        quote = QChar();
      }
      continue;
    }
    if (IsQuote(c)) quote = c;
    if (c == QLatin1Char('(') || c == QLatin1Char('[')) ++depth;
    if (c == QLatin1Char(')') || c == QLatin1Char(']')) --depth;
    if (c == sep && depth == 0) {
      parts << current;
      current.clear();
    } else {
      current += c;
    }
  }
  // The text after the last separator is always added, so a trailing ';' yields an empty last
  // part; the declaration loop skips it and ValidSelector refuses an empty selector.
  parts << current;
  return parts;
}

// Pseudo-states and sub-controls Qt style sheets know. Qt drops a rule with any other name
// without a word; a skin with such a typo is refused instead.
const QSet<QString>& KnownStates() {
  // Checked lowercased, so ":Hover" is accepted as ":hover".
  static const QSet<QString> known = {"active",
                                      "adjoins-item",
                                      "alternate",
                                      "bottom",
                                      "checked",
                                      "closable",
                                      "closed",
                                      "default",
                                      "disabled",
                                      "editable",
                                      "edit-focus",
                                      "enabled",
                                      "exclusive",
                                      "first",
                                      "flat",
                                      "floatable",
                                      "focus",
                                      "has-children",
                                      "has-siblings",
                                      "horizontal",
                                      "hover",
                                      "indeterminate",
                                      "last",
                                      "left",
                                      "maximized",
                                      "middle",
                                      "minimized",
                                      "movable",
                                      "no-frame",
                                      "non-exclusive",
                                      "off",
                                      "on",
                                      "only-one",
                                      "open",
                                      "next-selected",
                                      "pressed",
                                      "previous-selected",
                                      "read-only",
                                      "right",
                                      "selected",
                                      "top",
                                      "unchecked",
                                      "vertical",
                                      "window"};
  return known;
}

const QSet<QString>& KnownSubControls() {
  static const QSet<QString> known = {
      "add-line",    "add-page",       "branch",      "chunk",        "close-button", "corner",
      "down-arrow",  "down-button",    "drop-down",   "float-button", "groove",       "indicator",
      "handle",      "icon",           "item",        "left-arrow",   "left-corner",  "menu-arrow",
      "menu-button", "menu-indicator", "right-arrow", "pane",         "right-corner", "scroller",
      "section",     "separator",      "sub-line",    "sub-page",     "tab",          "tab-bar",
      "tear",        "tearoff",        "text",        "title",        "up-arrow",     "up-button"};
  return known;
}

// Only ASCII letters, '_' and '-' start a name; digits may follow but not lead, so "2nd" is not a
// name.
bool IsIdentStart(QChar c) {
  return c.unicode() < 128 && (c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('-'));
}
bool IsIdentChar(QChar c) {
  return IsIdentStart(c) || (c.unicode() < 128 && c.isDigit());
}

// Checks one selector against the grammar Qt understands: compound selectors (type or '*',
// then #name, [property], [property="value"], :state, :!state, ::sub-control) joined by
// blanks or '>'.
bool ValidSelector(const QString& sel, QString* error) {
  if (sel.isEmpty()) {
    *error = QStringLiteral("empty selector");
    return false;
  }
  const qsizetype n = sel.size();
  qsizetype i = 0;
  const auto fail = [&](const QString& why) {
    *error = QStringLiteral("%1 in selector \"%2\"").arg(why, sel);
    return false;
  };
  const auto unexpected = [&]() {
    return fail(i < n ? QStringLiteral("unexpected character '%1'").arg(sel[i])
                      : QStringLiteral("unexpected end"));
  };
  // Reads the longest name at i and advances past it; returns false, leaving i where it was, when
  // no name starts there.
  const auto ident = [&](QString* out) {
    const qsizetype start = i;
    if (i < n && IsIdentStart(sel[i])) {
      while (i < n && IsIdentChar(sel[i])) ++i;
    }
    *out = sel.mid(start, i - start);
    return !out->isEmpty();
  };
  // Reports whether any blank was skipped, since blanks alone can join two compounds as a
  // descendant combinator.
  const auto skipBlanks = [&]() {
    const qsizetype start = i;
    while (i < n && sel[i].isSpace()) ++i;
    return i > start;
  };

  QString name;
  while (true) {
    // Counts the pieces of one compound selector; a compound with none, such as one starting with
    // '>', is refused.
    int parts = 0;
    // A compound opens with '*', a class written as .Name, a type name, or nothing at all when it
    // starts directly with '#', '[' or ':'.
    if (i < n && sel[i] == QLatin1Char('*')) {
      ++i;
      ++parts;
    } else if (i < n && sel[i] == QLatin1Char('.')) {
      ++i;
      if (!ident(&name)) return unexpected();
      ++parts;
    } else if (ident(&name)) {
      ++parts;
    }
    while (i < n) {
      const QChar c = sel[i];
      if (c == QLatin1Char('#')) {
        ++i;
        if (!ident(&name)) return unexpected();
      } else if (c == QLatin1Char('[')) {
        ++i;
        skipBlanks();
        if (!ident(&name)) return unexpected();
        skipBlanks();
        // [prop] alone is allowed; otherwise an optional '~' or '|', then '=', then a quoted or
        // bare value must follow.
        if (i < n && sel[i] != QLatin1Char(']')) {
          if (sel[i] == QLatin1Char('~') || sel[i] == QLatin1Char('|')) ++i;
          if (i >= n || sel[i] != QLatin1Char('=')) return unexpected();
          ++i;
          skipBlanks();
          if (i < n && IsQuote(sel[i])) {
            const QChar quote = sel[i++];
            while (i < n && sel[i] != quote) i += sel[i] == QLatin1Char('\\') ? 2 : 1;
            if (i >= n) return fail(QStringLiteral("unterminated string"));
            ++i;
          } else if (!ident(&name)) {
            return unexpected();
          }
          skipBlanks();
        }
        if (i >= n || sel[i] != QLatin1Char(']')) return unexpected();
        ++i;
      } else if (c == QLatin1Char(':')) {
        ++i;
        const bool subControl = i < n && sel[i] == QLatin1Char(':');
        if (subControl) ++i;
        // '!' negates a state only; after '::' it is refused as an unexpected character.
        if (!subControl && i < n && sel[i] == QLatin1Char('!')) ++i;
        if (!ident(&name)) return unexpected();
        if (subControl && !KnownSubControls().contains(name.toLower())) {
          return fail(QStringLiteral("unknown sub-control \"::%1\"").arg(name));
        }
        if (!subControl && !KnownStates().contains(name.toLower())) {
          return fail(QStringLiteral("unknown state \":%1\"").arg(name));
        }
      } else {
        break;
      }
      ++parts;
    }
    if (parts == 0) return unexpected();
    // Compounds are joined by blanks or '>'. Trace for "QFrame > QLabel:hover": QFrame is one
    // part; then blanks and '>'; QLabel and :hover make two parts; at the end the function returns
    // true.
    const bool blank = skipBlanks();
    if (i == n) return true;
    if (sel[i] == QLatin1Char('>')) {
      ++i;
      skipBlanks();
      // "QFrame >" is refused here instead of looping into an empty compound.
      if (i == n) return fail(QStringLiteral("dangling '>'"));
    } else if (!blank) {
      return unexpected();
    }
  }
}

// Quotes and backslash escapes are skipped, so a ')' inside a string is not counted; a ')' before
// its '(' fails at once.
bool BalancedParentheses(const QString& value) {
  int depth = 0;
  QChar quote;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (!quote.isNull()) {
      if (c == QLatin1Char('\\'))
        ++i;
      else if (c == quote)
        quote = QChar();
      continue;
    }
    if (IsQuote(c)) quote = c;
    if (c == QLatin1Char('(')) ++depth;
    if (c == QLatin1Char(')') && --depth < 0) return false;
  }
  return depth == 0;
}

// Bounds on what a skin may do to sizes, so that no skin can grow the program's windows
// past the screen or shrink text out of sight. They leave room for any reasonable look.
constexpr double kMaxLengthPx = 32;  // paddings, margins, borders, offsets
constexpr double kMaxExtentPx = 64;  // widths and heights of controls and their parts
constexpr double kMinFontPx = 7, kMaxFontPx = 24;
// 96 px per inch over 72 pt per inch, so 12pt counts as 16 px; em and ex both count as 16 px.
constexpr double kPxPerPt = 96.0 / 72.0, kPxPerEm = 16;
// Text and its ground under one selector must differ at least this much (1 is "the same
// colour"). Greyed-out text (":disabled") is meant to be faint and is left to the skin.
constexpr double kMinRuleContrast = 1.5;

bool IsExtentProperty(const QString& name) {
  static const QSet<QString> extents = {"width",     "height",     "min-width", "min-height",
                                        "max-width", "max-height", "icon-size"};
  return extents.contains(name);
}

bool IsLengthProperty(const QString& name) {
  // The prefix matches cover every side and corner variant, such as border-top-left-radius and
  // outline-offset.
  return IsExtentProperty(name) || name.startsWith(QLatin1String("padding")) ||
         name.startsWith(QLatin1String("margin")) || name.startsWith(QLatin1String("border")) ||
         name.startsWith(QLatin1String("outline")) || name == QLatin1String("spacing") ||
         name == QLatin1String("top") || name == QLatin1String("left") ||
         name == QLatin1String("bottom") || name == QLatin1String("right") ||
         name == QLatin1String("font-size");
}

struct Length {
  double px;
  bool hasUnit;
};

// The lengths written in a value: numbers outside function calls (gradients, rgb()) and
// colours, in pixels.
QList<Length> LengthsIn(const QString& value) {
  QString plain;
  int depth = 0;
  for (const QChar c : value) {
    if (c == QLatin1Char('(')) ++depth;
    if (depth == 0) plain += c;
    if (c == QLatin1Char(')')) --depth;
  }
  static const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]+"));
  plain.remove(hex);
  static const QRegularExpression number(
      QStringLiteral("(?<![A-Za-z_-])(-?(?:\\d+\\.?\\d*|\\.\\d+))(px|pt|em|ex)?(?![A-Za-z0-9_-])"));
  QList<Length> lengths;
  for (auto it = number.globalMatch(plain); it.hasNext();) {
    const auto m = it.next();
    const double v = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    const double px = unit == QLatin1String("pt")                                  ? v * kPxPerPt
                      : unit == QLatin1String("em") || unit == QLatin1String("ex") ? v * kPxPerEm
                                                                                   : v;
    lengths.push_back({px, !unit.isEmpty()});
  }
  return lengths;
}

bool CheckSizes(const QString& name, const QString& value, QString* error) {
  // font and font-size are bounded as text sizes; other length properties are bounded by absolute
  // value, so negative margins are held to the same limit.
  const bool font = name == QLatin1String("font") || name == QLatin1String("font-size");
  if (!font && !IsLengthProperty(name)) return true;
  for (const Length& l : LengthsIn(value)) {
    // In the font shorthand a unitless number such as 600 is skipped; in font-size a unitless
    // number is a pixel size, so "font-size: 30" is refused.
    if (name == QLatin1String("font") && !l.hasUnit) continue;  // a weight, not a size
    if (font) {
      if (l.px < kMinFontPx || l.px > kMaxFontPx) {
        *error = QStringLiteral("font size in \"%1: %2\" is outside %3..%4 px")
                     .arg(name, value)
                     .arg(kMinFontPx)
                     .arg(kMaxFontPx);
        return false;
      }
      continue;
    }
    // Example: "min-width: 80px" exceeds 64 and fails, "padding: 40px" exceeds 32 and fails, and
    // "border: 2px solid" passes.
    const double limit = IsExtentProperty(name) ? kMaxExtentPx : kMaxLengthPx;
    if (std::abs(l.px) > limit) {
      *error = QStringLiteral("\"%1: %2\" is larger than %3 px").arg(name, value).arg(limit);
      return false;
    }
  }
  return true;
}

// A plain colour value (a name, #hex, rgb() or rgba()); invalid for anything else, such as
// a gradient.
QColor PlainColor(const QString& value) {
  const QString v = value.trimmed();
  static const QRegularExpression rgb(
      QStringLiteral("^rgba?\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*(?:,\\s*(\\d+(?:\\.\\d+)"
                     "?)(%)?\\s*)?\\)$"),
      QRegularExpression::CaseInsensitiveOption);
  // rgb() and rgba() are read here with each channel clamped to 0..255; an alpha without % is
  // taken as is, and one with % is scaled, so 50% gives int(127.5) = 127.
  if (const auto m = rgb.match(v); m.hasMatch()) {
    QColor c(qBound(0, m.captured(1).toInt(), 255), qBound(0, m.captured(2).toInt(), 255),
             qBound(0, m.captured(3).toInt(), 255));
    if (!m.captured(4).isEmpty()) {
      const double a = m.captured(4).toDouble();
      c.setAlpha(qBound(0, int(m.captured(5).isEmpty() ? a : a * 2.55), 255));
    }
    return c;
  }
  // Anything else goes to QColor::fromString; gradients and other functions come back invalid,
  // which callers treat as having no plain colour.
  return QColor::fromString(v);
}

// One "name: value" declaration, checked; the result is written back normalised.
std::optional<QString> CheckDeclaration(const QString& decl, QString* error) {
  // Splits at the first ':', so values such as "qlineargradient(x1:0, ...)" keep their own colons.
  const qsizetype colon = decl.indexOf(QLatin1Char(':'));
  if (colon < 0) {
    *error = QStringLiteral("declaration without ':' (\"%1\")").arg(decl);
    return std::nullopt;
  }
  const QString name = decl.left(colon).trimmed().toLower();
  const QString value = decl.mid(colon + 1).trimmed();
  if (!KnownProperties().contains(name)) {
    *error = QStringLiteral("unknown property \"%1\"").arg(name);
    return std::nullopt;
  }
  if (value.isEmpty()) {
    *error = QStringLiteral("property \"%1\" without a value").arg(name);
    return std::nullopt;
  }
  if (!BalancedParentheses(value)) {
    *error = QStringLiteral("unbalanced parentheses in \"%1\"").arg(name);
    return std::nullopt;
  }
  // A skin is one self-contained file: no images or other files are read on its behalf.
  if (value.contains(QLatin1String("url("), Qt::CaseInsensitive)) {
    *error = QStringLiteral("external files (url) are not allowed in a skin");
    return std::nullopt;
  }
  if (!CheckSizes(name, value, error)) return std::nullopt;
  // Only plain colours can be tested, so a gradient used as text colour passes here; an alpha
  // below 128, such as 50%, is refused.
  if (name == QLatin1String("color")) {
    const QColor c = PlainColor(value);
    if (c.isValid() && c.alpha() < 128) {
      *error = QStringLiteral("text colour \"%1\" is (nearly) transparent").arg(value);
      return std::nullopt;
    }
  }
  // Rebuilt as lowercase name, ": ", value and ';'; ScopeStyleSheet later splits this again at the
  // first ':' and the final ';'.
  return name + QStringLiteral(": ") + value + QLatin1Char(';');
}

// Collects Qt's complaints about a style sheet while a probe widget is polished.
QStringList* g_complaints = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void CapturingHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
  // Only warnings that begin with "Could not parse" are taken while a probe runs; every other
  // message still reaches the handler that was installed before.
  if (g_complaints && type == QtWarningMsg && msg.startsWith(QLatin1String("Could not parse"))) {
    g_complaints->append(msg);
    return;
  }
  if (g_previousHandler) {
    g_previousHandler(type, context, msg);
  } else {
    // With no earlier handler, messages are printed to stderr so that none are lost while this
    // handler is installed.
    std::fprintf(stderr, "%s\n", qPrintable(msg));
  }
}

}  // namespace

// Marks only the subject, the last compound, which names the widget the rule styles; ancestors
// stay unmarked. This first pass finds where the subject starts: just after the last blank or '>'
// outside brackets and quotes.
QString ScopeSelector(const QString& selector) {
  const QString sel = selector.trimmed();
  qsizetype subjectStart = 0;
  QChar quote;
  int brackets = 0;
  for (qsizetype i = 0; i < sel.size(); ++i) {
    const QChar c = sel[i];
    if (!quote.isNull()) {
      if (c == QLatin1Char('\\'))
        ++i;
      else if (c == quote)
        quote = QChar();
      continue;
    }
    if (IsQuote(c))
      quote = c;
    else if (c == QLatin1Char('['))
      ++brackets;
    else if (c == QLatin1Char(']'))
      --brackets;
    else if (brackets == 0 && (c.isSpace() || c == QLatin1Char('>')))
      subjectStart = i + 1;
  }
  qsizetype insertAt = sel.size();
  brackets = 0;
  quote = QChar();
  // The second pass places the mark before the subject's first ':' outside brackets, ahead of any
  // state or sub-control, or at its end when there is none: "QFrame > QPushButton:hover" becomes
  // "QFrame > QPushButton[mark]:hover".
  for (qsizetype i = subjectStart; i < sel.size(); ++i) {
    const QChar c = sel[i];
    if (!quote.isNull()) {
      if (c == QLatin1Char('\\'))
        ++i;
      else if (c == quote)
        quote = QChar();
      continue;
    }
    if (IsQuote(c))
      quote = c;
    else if (c == QLatin1Char('['))
      ++brackets;
    else if (c == QLatin1Char(']'))
      --brackets;
    else if (brackets == 0 && c == QLatin1Char(':')) {
      insertAt = i;
      break;
    }
  }
  // The mark requires the kSkinnedProperty dynamic property to equal "true" on the styled widget.
  const QString mark = QStringLiteral("[%1=\"true\"]").arg(QLatin1String(kSkinnedProperty));
  QString scoped = sel;
  scoped.insert(insertAt, mark);
  return scoped;
}

std::optional<QString> ScopeStyleSheet(const QString& sheet, QString* error) {
  // error may be null for callers that only want the result; messages then go to a local string.
  QString ignored;
  if (!error) error = &ignored;
  const std::optional<QString> stripped = StripComments(sheet, error);
  if (!stripped) return std::nullopt;
  const QString& text = *stripped;

  QString out;
  const qsizetype n = text.size();
  qsizetype i = 0;
  int ruleCount = 0;
  // The text colour and plain background each selector ends with, over all rules.
  struct Colours {
    QColor text, ground;
  };
  // Keyed by simplified selector text, so the same selector in two rules shares one entry and the
  // later colour wins; each member of a selector list gets its own entry.
  QHash<QString, Colours> colours;
  while (true) {
    while (i < n && text[i].isSpace()) ++i;
    if (i == n) break;

    // Selector list, up to the opening brace.
    const qsizetype selStart = i;
    QChar quote;
    int brackets = 0;
    // Scans for the '{' that opens the block, ignoring one inside brackets or quotes; a '}', ';'
    // or '@' met first is refused, since none of them can start a rule.
    for (; i < n; ++i) {
      const QChar c = text[i];
      if (!quote.isNull()) {
        if (c == QLatin1Char('\\'))
          ++i;
        else if (c == quote)
          quote = QChar();
        continue;
      }
      if (IsQuote(c))
        quote = c;
      else if (c == QLatin1Char('['))
        ++brackets;
      else if (c == QLatin1Char(']'))
        --brackets;
      else if (c == QLatin1Char('{') && brackets == 0)
        break;
      else if (c == QLatin1Char('}')) {
        *error = QStringLiteral("unbalanced '}'");
        return std::nullopt;
      } else if (c == QLatin1Char(';')) {
        *error = QStringLiteral("';' outside a rule");
        return std::nullopt;
      } else if (c == QLatin1Char('@')) {
        *error = QStringLiteral("at-rules are not supported");
        return std::nullopt;
      }
    }
    // Text after the last rule that has no '{' is refused rather than dropped.
    if (i >= n) {
      *error = QStringLiteral("selector without a rule block");
      return std::nullopt;
    }
    const QString selectorText = text.mid(selStart, i - selStart);
    ++i;  // past '{'

    // Declarations, up to the closing brace; no nesting.
    const qsizetype bodyStart = i;
    int parens = 0;
    quote = QChar();
    // The body ends at the first '}' outside quotes; a '{' met first would mean a nested block,
    // which is refused.
    for (; i < n; ++i) {
      const QChar c = text[i];
      if (!quote.isNull()) {
        if (c == QLatin1Char('\\'))
          ++i;
        else if (c == quote)
          quote = QChar();
        continue;
      }
      if (IsQuote(c))
        quote = c;
      else if (c == QLatin1Char('('))
        ++parens;
      else if (c == QLatin1Char(')'))
        --parens;
      else if (c == QLatin1Char('{')) {
        *error = QStringLiteral("nested '{' in a rule");
        return std::nullopt;
      } else if (c == QLatin1Char('}'))
        break;
    }
    if (i >= n) {
      *error = QStringLiteral("missing '}'");
      return std::nullopt;
    }
    const QString body = text.mid(bodyStart, i - bodyStart);
    ++i;  // past '}'

    QStringList scoped, selectors;
    // Each selector is validated before it is scoped, so ScopeSelector only sees text that
    // ValidSelector accepted; the unscoped, simplified form keys the colour table.
    for (const QString& raw : SplitTopLevel(selectorText, QLatin1Char(','))) {
      const QString sel = raw.trimmed();
      if (!ValidSelector(sel, error)) return std::nullopt;
      scoped << ScopeSelector(sel);
      selectors << sel.simplified();
    }
    QStringList declarations;
    for (const QString& raw : SplitTopLevel(body, QLatin1Char(';'))) {
      const QString decl = raw.trimmed();
      if (decl.isEmpty()) continue;
      const std::optional<QString> checked = CheckDeclaration(decl, error);
      if (!checked) return std::nullopt;
      declarations << *checked;
      // The normalised declaration is split again to record colour and background per selector;
      // chopped(1) drops the trailing ';'.
      const qsizetype colon = checked->indexOf(QLatin1Char(':'));
      const QString name = checked->left(colon);
      const QString value = checked->mid(colon + 1).chopped(1).trimmed();
      for (const QString& sel : selectors) {
        // A gradient background records an invalid colour, which takes that selector out of the
        // contrast test.
        if (name == QLatin1String("color"))
          colours[sel].text = PlainColor(value);
        else if (name == QLatin1String("background") || name == QLatin1String("background-color"))
          colours[sel].ground = PlainColor(value);
      }
    }
    // Each rule is written back with one scoped selector per line and one declaration per line,
    // comments gone.
    out += scoped.join(QStringLiteral(",\n")) + QStringLiteral(" {\n");
    for (const QString& d : declarations) out += QStringLiteral("  ") + d + QLatin1Char('\n');
    out += QStringLiteral("}\n");
    ++ruleCount;
  }

  for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
    const Colours& c = it.value();
    if (it.key().contains(QLatin1String(":disabled"), Qt::CaseInsensitive)) continue;
    // Only an opaque plain background is tested. Both colours must come from the same selector
    // text, so a text colour set for QLabel and a background set for QLabel:hover are not
    // compared.
    if (c.text.isValid() && c.ground.isValid() && c.ground.alpha() == 255 &&
        ContrastRatio(c.text, c.ground) < kMinRuleContrast) {
      *error = QStringLiteral("text colour %1 cannot be read on background %2 in \"%3\"")
                   .arg(c.text.name(), c.ground.name(), it.key());
      return std::nullopt;
    }
  }

  // Qt is asked last, after the custom checks, and only when there is at least one rule; a sheet
  // holding only comments comes back as empty text.
  if (ruleCount > 0 && !QtAcceptsStyleSheet(out)) {
    *error = QStringLiteral("Qt cannot parse the style sheet");
    return std::nullopt;
  }
  return out;
}

bool QtAcceptsStyleSheet(const QString& sheet) {
  // An empty sheet needs no parsing and no probe widget.
  if (sheet.trimmed().isEmpty()) return true;
  QStringList complaints;
  // The complaint list and the previous handler are globals because a Qt message handler is a
  // plain function with no context argument.
  g_complaints = &complaints;
  g_previousHandler = qInstallMessageHandler(CapturingHandler);
  {
    // Polishing applies the sheet to the probe, which is when Qt parses it and warns. Constructing
    // a QWidget requires a QApplication to exist.
    QWidget probe;
    probe.setStyleSheet(sheet);
    probe.ensurePolished();
  }
  // The probe is destroyed by this point, so warnings raised while it is destroyed are captured
  // too; the earlier handler is then restored and the globals cleared, so later warnings pass
  // through.
  qInstallMessageHandler(g_previousHandler);
  g_complaints = nullptr;
  g_previousHandler = nullptr;
  return complaints.isEmpty();
}

}  // namespace ostrel
