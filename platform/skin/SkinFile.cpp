/*
 * Turns the bytes of a skin file into a TSkinDescription, or into a one-line reason for refusing
 * it. ReadSkinFile checks the path and reads at most one byte past the size limit, then hands the
 * bytes to ParseSkin. ParseSkin decodes and screens the text, reads the Key = value header into
 * two role-to-colour maps, one for plain roles and one for "Disabled" roles, and stops at the
 * [StyleSheet] line. BuildPalette completes the palette from those maps, the finished palette is
 * checked for readable text pairs, and the rest of the file goes through ScopeStyleSheet. Every
 * failure returns through Fail, so *error is written only when a pointer is given.
 */
#include "platform/skin/SkinFile.h"

#include "platform/Contrast.h"
#include "platform/skin/SkinStyleSheet.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>

#include <array>

namespace ostrel {

namespace {

// Compared case-sensitively with the trimmed first line, so "ostrelskin 1" is refused.
constexpr QLatin1String kMagic("OstrelSkin 1");
constexpr QLatin1String kStyleSheetSection("[StyleSheet]");
// "DisabledText = ..." sets Text in the Disabled group only; the prefix is matched
// case-insensitively and counts only when the rest of the key names a role.
constexpr QLatin1String kDisabledPrefix("Disabled");
constexpr int kMaxNameLength = 64;

struct RoleName {
  QPalette::ColorRole role;
  const char* name;
};
// The keys a header may use, each with its colour role; both lookups below walk the table in
// order.
constexpr std::array<RoleName, 20> kRoles = {{
    {QPalette::Window, "Window"},
    {QPalette::WindowText, "WindowText"},
    {QPalette::Base, "Base"},
    {QPalette::AlternateBase, "AlternateBase"},
    {QPalette::Text, "Text"},
    {QPalette::Button, "Button"},
    {QPalette::ButtonText, "ButtonText"},
    {QPalette::BrightText, "BrightText"},
    {QPalette::Highlight, "Highlight"},
    {QPalette::HighlightedText, "HighlightedText"},
    {QPalette::ToolTipBase, "ToolTipBase"},
    {QPalette::ToolTipText, "ToolTipText"},
    {QPalette::PlaceholderText, "PlaceholderText"},
    {QPalette::Light, "Light"},
    {QPalette::Midlight, "Midlight"},
    {QPalette::Mid, "Mid"},
    {QPalette::Dark, "Dark"},
    {QPalette::Shadow, "Shadow"},
    {QPalette::Link, "Link"},
    {QPalette::LinkVisited, "LinkVisited"},
}};
// BuildPalette reads these roles directly, so ParseSkin refuses a header that lacks any of them
// before calling it.
constexpr std::array<QPalette::ColorRole, 8> kRequired = {
    QPalette::Window, QPalette::WindowText, QPalette::Base,      QPalette::Text,
    QPalette::Button, QPalette::ButtonText, QPalette::Highlight, QPalette::HighlightedText};

// Case-insensitive, so "windowtext" and "WindowText" name the same role; nullopt for any name not
// in kRoles.
std::optional<QPalette::ColorRole> RoleByName(QStringView name) {
  for (const RoleName& r : kRoles) {
    if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0) return r.role;
  }
  return std::nullopt;
}

// Header spelling of a role, used in error messages; empty for a role outside kRoles.
QString NameOfRole(QPalette::ColorRole role) {
  for (const RoleName& r : kRoles) {
    if (r.role == role) return QLatin1String(r.name);
  }
  return {};
}

// Blends channel by channel and rounds to the nearest value: Mix(#000000, #ffffff, 0.55) gives 255
// * 0.55 + 0.5 = 140.75, truncated to 140, so #8c8c8c. Alpha is not blended, so the result is
// opaque.
QColor Mix(const QColor& a, const QColor& b, double towardB) {
  const auto mix = [towardB](int x, int y) { return int(x + (y - x) * towardB + 0.5); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

using RoleColors = QHash<int, QColor>;

// Fills in the roles a skin leaves out from the ones it gives, so that every skin yields a
// complete, readable palette, including greyed-out text that still differs from its ground.
QPalette BuildPalette(const RoleColors& given, const RoleColors& disabled) {
  const auto at = [&given](QPalette::ColorRole r) { return given.value(r); };
  // The two-colour constructor also derives the shade roles (Light, Mid, Dark and the like) from
  // Button; any of them given in the header overwrite these below.
  QPalette pal(at(QPalette::Button), at(QPalette::Window));
  // A copy, so fallback can tell which roles the skin gave without changing the caller's map.
  RoleColors all = given;
  const auto fallback = [&all](QPalette::ColorRole r, const QColor& c) {
    if (!all.contains(r)) all.insert(r, c);
  };
  // Derived roles are built only from required roles, which ParseSkin has already checked:
  // AlternateBase is Base moved 6% toward Text.
  fallback(QPalette::AlternateBase, Mix(at(QPalette::Base), at(QPalette::Text), 0.06));
  fallback(QPalette::ToolTipBase, at(QPalette::Base));
  fallback(QPalette::ToolTipText, at(QPalette::Text));
  fallback(QPalette::PlaceholderText, Mix(at(QPalette::Text), at(QPalette::Base), 0.5));
  fallback(QPalette::Link, at(QPalette::Highlight));
  fallback(QPalette::LinkVisited, Mix(at(QPalette::Highlight), at(QPalette::Text), 0.35));
  // Every role, given or derived, is set the same in all three groups; the greyed-out Disabled
  // roles are overwritten afterwards.
  for (auto it = all.cbegin(); it != all.cend(); ++it) {
    const auto role = QPalette::ColorRole(it.key());
    pal.setColor(QPalette::Active, role, it.value());
    pal.setColor(QPalette::Inactive, role, it.value());
    pal.setColor(QPalette::Disabled, role, it.value());
  }
  // Greyed text lies 55% of the way from its own colour to its ground, so it is fainter than
  // active text yet still differs from the ground.
  const auto greyed = [&](QPalette::ColorRole text, QPalette::ColorRole ground) {
    pal.setColor(QPalette::Disabled, text, Mix(all.value(text), all.value(ground), 0.55));
  };
  greyed(QPalette::WindowText, QPalette::Window);
  greyed(QPalette::Text, QPalette::Base);
  greyed(QPalette::ButtonText, QPalette::Button);
  pal.setColor(QPalette::Disabled, QPalette::Highlight,
               Mix(all.value(QPalette::Highlight), all.value(QPalette::Window), 0.5));
  // Applied last, so an explicit Disabled* key wins over the greyed value derived above.
  for (auto it = disabled.cbegin(); it != disabled.cend(); ++it) {
    pal.setColor(QPalette::Disabled, QPalette::ColorRole(it.key()), it.value());
  }
  return pal;
}

std::optional<TSkinDescription> Fail(QString* error, const QString& why) {
  if (error) *error = why;
  return std::nullopt;
}

}  // namespace

std::optional<TSkinDescription> ParseSkin(const QByteArray& bytes, QString* error) {
  // Checked here as well because ParseSkin can be given bytes that did not come through
  // ReadSkinFile.
  if (bytes.size() > kMaxSkinFileSize) return Fail(error, QStringLiteral("file too large"));

  QStringDecoder decode(QStringDecoder::Utf8);
  QString text = decode(bytes);
  if (decode.hasError()) return Fail(error, QStringLiteral("not UTF-8 text"));
  // A leading byte-order mark would otherwise make the magic line compare unequal.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  // Tab, CR and LF are the only control characters allowed; the code point is reported as four hex
  // digits.
  for (const QChar c : std::as_const(text)) {
    if (c.category() == QChar::Other_Control && c != QLatin1Char('\n') && c != QLatin1Char('\r') &&
        c != QLatin1Char('\t')) {
      return Fail(error, QStringLiteral("control character U+%1 in the file")
                             .arg(c.unicode(), 4, 16, QLatin1Char('0')));
    }
  }

  // Splitting on LF and dropping a trailing CR makes CRLF files parse the same; the style sheet is
  // later rejoined with LF only.
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  }
  if (lines.isEmpty() || lines.first().trimmed() != kMagic) {
    return Fail(error, QStringLiteral("not a skin file (first line must be \"%1\")").arg(kMagic));
  }

  TSkinDescription skin;
  RoleColors colors, disabled;
  bool nameSeen = false;
  qsizetype sheetStart = -1;
  // The header starts after the magic line; messages report i + 1, the line number an editor
  // shows.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    // Only this exact trimmed text ends the header; everything after it, comments and blank lines
    // included, belongs to the style sheet.
    if (line == kStyleSheetSection) {
      sheetStart = i + 1;
      break;
    }
    // Splits at the first '=' only, so a value may itself contain '='.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return Fail(error, QStringLiteral("line %1: expected \"Key = value\"").arg(i + 1));
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) {
      if (nameSeen) return Fail(error, QStringLiteral("line %1: Name given twice").arg(i + 1));
      if (value.isEmpty() || value.size() > kMaxNameLength) {
        return Fail(error, QStringLiteral("line %1: Name must have 1 to %2 characters")
                               .arg(i + 1)
                               .arg(kMaxNameLength));
      }
      skin.Name = value;
      nameSeen = true;
      continue;
    }
    const bool isDisabled = key.startsWith(kDisabledPrefix, Qt::CaseInsensitive) &&
                            RoleByName(QStringView(key).mid(kDisabledPrefix.size()));
    const std::optional<QPalette::ColorRole> role =
        isDisabled ? RoleByName(QStringView(key).mid(kDisabledPrefix.size())) : RoleByName(key);
    if (!role)
      return Fail(error, QStringLiteral("line %1: unknown key \"%2\"").arg(i + 1).arg(key));
    // Duplicates are tracked per map: Text and DisabledText may both appear, but Text twice is
    // refused.
    RoleColors& target = isDisabled ? disabled : colors;
    if (target.contains(*role)) {
      return Fail(error, QStringLiteral("line %1: \"%2\" given twice").arg(i + 1).arg(key));
    }
    const QColor color = QColor::fromString(value);
    if (!color.isValid()) {
      return Fail(error, QStringLiteral("line %1: \"%2\" is not a colour").arg(i + 1).arg(value));
    }
    target.insert(*role, color);
  }
  if (sheetStart < 0) return Fail(error, QStringLiteral("no [StyleSheet] section"));
  if (!nameSeen) return Fail(error, QStringLiteral("no Name"));
  // Checked after the header loop, so the message names the first missing role in kRequired order.
  for (QPalette::ColorRole r : kRequired) {
    if (!colors.contains(r)) return Fail(error, QStringLiteral("no %1 colour").arg(NameOfRole(r)));
  }
  skin.Palette = BuildPalette(colors, disabled);
  // Text must stay readable on its ground: a skin with black on black would blank the
  // program's menus and captions.
  constexpr double kMinContrast = 2.5;
  // Checked on the finished palette, so derived and overwritten colours are tested the same way as
  // given ones.
  const struct {
    QPalette::ColorRole text, ground;
  } pairs[] = {{QPalette::WindowText, QPalette::Window},
               {QPalette::ButtonText, QPalette::Button},
               {QPalette::Text, QPalette::Base},
               {QPalette::HighlightedText, QPalette::Highlight}};
  for (const auto& p : pairs) {
    const QColor text = skin.Palette.color(QPalette::Active, p.text);
    const QColor ground = skin.Palette.color(QPalette::Active, p.ground);
    if (text.alpha() < 128 || ground.alpha() < 128 || ContrastRatio(text, ground) < kMinContrast) {
      return Fail(error, QStringLiteral("%1 %2 cannot be read on %3 %4")
                             .arg(NameOfRole(p.text), text.name(QColor::HexArgb),
                                  NameOfRole(p.ground), ground.name(QColor::HexArgb)));
    }
  }

  QString why;
  // The sheet is the remainder of the file, starting at the line after [StyleSheet], rejoined with
  // LF.
  const std::optional<QString> sheet =
      ScopeStyleSheet(lines.mid(sheetStart).join(QLatin1Char('\n')), &why);
  if (!sheet) return Fail(error, QStringLiteral("style sheet: ") + why);
  skin.StyleSheet = *sheet;
  return skin;
}

std::optional<TSkinDescription> ReadSkinFile(const QString& path, QString* error) {
  const QFileInfo info(path);
  if (!info.exists()) return Fail(error, QStringLiteral("no such file"));
  if (!info.isFile()) return Fail(error, QStringLiteral("not a regular file"));
  if (info.size() > kMaxSkinFileSize) return Fail(error, QStringLiteral("file too large"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Fail(error, file.errorString());
  // Read one byte past the limit: a file that grew since it was measured is still refused.
  const QByteArray bytes = file.read(kMaxSkinFileSize + 1);
  if (file.error() != QFileDevice::NoError) return Fail(error, file.errorString());
  return ParseSkin(bytes, error);
}

}  // namespace ostrel
