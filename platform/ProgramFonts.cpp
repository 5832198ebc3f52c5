#include "platform/ProgramFonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

namespace ostrel {

namespace {
// The stand-ins where a face is missing: the condensed cut keeps a scale's labels about as
// narrow as Tahoma's.
const QStringList kFallbacks = {QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("DejaVu Sans")};
}  // namespace

bool LoadProgramFonts(const QStringList& folders) {
  static const char* const kFiles[] = {"tahoma.ttf", "tahomabd.ttf"};
  for (const QString& folder : folders) {
    for (const char* file : kFiles) {
      const QString path = QDir(folder).filePath(QString::fromLatin1(file));
      if (!QFileInfo::exists(path)) continue;
      // Loading the same file twice would list its face twice.
      static QStringList loaded;
      const QString canonical = QFileInfo(path).canonicalFilePath();
      if (loaded.contains(canonical)) continue;
      if (QFontDatabase::addApplicationFont(path) >= 0) loaded << canonical;
    }
  }
  return QFontDatabase::hasFamily(QStringLiteral("Tahoma"));
}

QFont ScaleFont() {
  QFont f;
  f.setFamilies(QStringList{QStringLiteral("Tahoma")} + kFallbacks);
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(11);
  return f;
}

QFont SmallFont() {
  QFont f;
  f.setFamilies(kFallbacks);
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(6);
  return f;
}

}  // namespace ostrel
