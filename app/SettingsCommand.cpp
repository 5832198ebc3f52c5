/*
 * Carries out the --get and --set command-line actions against the settings store. Each name is
 * looked up in the named-value table first, and any unknown name or unparsable value stops the
 * command with kUsageExitStatus before the store is touched. --get reads each value as the kind
 * the table gives it, falling back on the table's fallback. --set writes all values inside one
 * SettingsGroup, while a temporary failure handler captures the store's reason so it can be
 * printed.
 */
#include "app/SettingsCommand.h"

#include "app/CommandLine.h"
#include "app/NamedValues.h"
#include "app/Settings.h"
#include "platform/OneLine.h"
#include "platform/store/RegistryStore.h"

#include <QFileInfo>

#include <optional>
#include <utility>

namespace ostrel {

namespace {

// Every message goes out as one line prefixed with the program name, encoded as UTF-8.
void Say(std::FILE* err, const QString& line) {
  std::fprintf(err, "ostrel: %s\n", line.toUtf8().constData());
}

QString UnknownName(const QString& name) {
  return QStringLiteral("'%1' is not a setting of the program (the manual lists them)")
      .arg(OneLine(name));
}

// Yields only a value of the wanted alternative, for ReadStoredSetting to decode by; the value
// itself is not read. Text is the default after the switch.
SettingValue KindOf(ValueKind kind) {
  switch (kind) {
    case ValueKind::kInteger:
      return std::int32_t(0);
    case ValueKind::kBoolean:
      return false;
    case ValueKind::kText:
      break;
  }
  return QString();
}

std::optional<PlainValue> Stored(const NamedValueMatch& match, bool storeExists) {
  // Without a store file nothing is read, so the caller shows the fallback.
  if (!storeExists) return std::nullopt;
  const std::optional<SettingValue> v =
      ReadStoredSetting(HKEY_CURRENT_USER, kProgramKey, match.name, KindOf(match.value->kind));
  if (!v) return std::nullopt;
  if (const auto* n = std::get_if<std::int32_t>(&*v)) return PlainValue(*n);
  if (const auto* b = std::get_if<bool>(&*v)) return PlainValue(*b);
  if (const auto* s = std::get_if<QString>(&*v)) return PlainValue(*s);
  return std::nullopt;
}

}  // namespace

// All names are checked before any value is printed, so an unknown name anywhere prints nothing on
// out.
int RunGetCommand(const std::vector<std::string>& names, std::FILE* out, std::FILE* err) {
  std::vector<NamedValueMatch> matches;
  for (const std::string& name : names) {
    const QString text = QString::fromStdString(name);
    const std::optional<NamedValueMatch> match = FindNamedValue(text);
    if (!match) {
      Say(err, UnknownName(text));
      return kUsageExitStatus;
    }
    matches.push_back(*match);
  }
  // Reading a store that is not there would create it; nothing stored means the defaults.
  const bool storeExists = QFileInfo::exists(RegistryStore::UserStoreFile());
  for (const NamedValueMatch& match : matches) {
    std::optional<PlainValue> value = Stored(match, storeExists);
    // A missing stored value uses the entry's fallback when it has one; otherwise the printed line
    // is empty.
    if (!value && match.value->fallback) value = match.value->fallback();
    std::fprintf(out, "%s\n", value ? PlainValueText(*value).toUtf8().constData() : "");
  }
  return 0;
}

int RunSetCommand(const std::vector<std::string>& assignments, std::FILE* err) {
  std::vector<std::pair<QString, PlainValue>> values;
  for (const std::string& assignment : assignments) {
    const QString text = QString::fromStdString(assignment);
    const qsizetype equals = text.indexOf('=');
    const QString name = text.left(equals);
    const std::optional<NamedValueMatch> match = FindNamedValue(name);
    if (!match) {
      Say(err, UnknownName(name));
      return kUsageExitStatus;
    }
    QString why;
    const std::optional<PlainValue> value =
        ParseNamedValue(*match->value, text.mid(equals + 1), &why);
    if (!value) {
      Say(err, QStringLiteral("'%1' %2").arg(match->name, OneLine(why)));
      return kUsageExitStatus;
    }
    values.emplace_back(match->name, *value);
  }

  // Writability is checked before writing, so a read-only or unusable store gives exit status 1
  // and a message; TellFailure ignores stores that are not writable, so a group failure there
  // would reach no handler.
  const auto store = RegistryStore::ForCurrentUser();
  if (store->Condition() != RegistryStore::Access::kWritable) {
    Say(err, QStringLiteral("nothing stored: \"%1\" cannot be written as the settings file (%2)")
                 .arg(store->FilePath(), store->ConditionReason()));
    return 1;
  }
  QString failure;
  // The lambda holds a reference to failure, so the previous handler is restored before failure
  // goes out of scope; the block below ends the group before that happens.
  const SettingsFailureHandler previous =
      SetSettingsFailureHandler([&failure](const QString& why) { failure = why; });
  bool stored = false;
  {
    SettingsGroup group;
    for (const auto& [name, value] : values) {
      if (const auto* n = std::get_if<std::int32_t>(&value))
        WriteInt(name, *n);
      else if (const auto* b = std::get_if<bool>(&value))
        WriteBool(name, *b);
      else
        WriteString(name, std::get<QString>(value));
    }
    // The outermost Commit reports any failure to the lambda; the destructor at the closing brace
    // then does nothing.
    stored = group.Commit();
  }
  SetSettingsFailureHandler(previous);
  if (!stored) {
    // failure stays empty when no reason reached the handler, for example when Commit caught an
    // exception, so a generic reason is printed.
    Say(err, QStringLiteral("nothing stored: the settings could not be written to \"%1\": %2")
                 .arg(store->FilePath(),
                      failure.isEmpty() ? QStringLiteral("the write failed") : failure));
    return 1;
  }
  return 0;
}

}  // namespace ostrel
