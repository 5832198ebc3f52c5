/*
 * Builds the program's cache and state folder paths from an XDG variable, falling back to a folder
 * under home when the variable is empty or relative.
 */
#include "platform/UserFolders.h"

#include <QDir>

namespace ostrel {

namespace {
QString OwnFolder(const char* variable, const QString& underHome) {
  QString base = qEnvironmentVariable(variable);
  // For example, XDG_CACHE_HOME=cache, being relative, gives ~/.cache/ostrel.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + underHome;
  return QDir::cleanPath(base + QStringLiteral("/ostrel"));
}
}  // namespace

QString UserCacheFolder() {
  return OwnFolder("XDG_CACHE_HOME", QStringLiteral("/.cache"));
}

QString UserStateFolder() {
  return OwnFolder("XDG_STATE_HOME", QStringLiteral("/.local/state"));
}

}  // namespace ostrel
