/*
 * Gives the executable's folder, or one set in its place by SetProgramFolder and kept in a
 * function-local static. It derives the data folder from that folder by checking for skins first,
 * then for the install-relative path.
 */
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef OSTREL_DATA_FROM_PROGRAM
#define OSTREL_DATA_FROM_PROGRAM "../../share/ostrel"
#endif

namespace ostrel {

namespace {
QString& FolderOverride() {
  static QString folder;
  return folder;
}
}  // namespace

QString ProgramFolder() {
  const QString& folder = FolderOverride();
  return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

QString DataFolder() {
  const QString program = ProgramFolder();
  if (QFileInfo(program + QStringLiteral("/skins")).isDir()) return program;
  const QString installed =
      QDir::cleanPath(program + QLatin1Char('/') + QStringLiteral(OSTREL_DATA_FROM_PROGRAM));
  return QFileInfo(installed).isDir() ? installed : program;
}

void SetProgramFolder(const QString& folder) {
  // Trailing slashes are dropped but a lone "/" stays the root: "/opt/x//" becomes "/opt/x".
  QString f = folder;
  while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
  FolderOverride() = f;
}

}  // namespace ostrel
