#include "platform/FileDialog.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStyle>

namespace ostrel {

TFileDialog::TFileDialog(Kind kind, QObject* parent) : QObject(parent), kind_(kind) {}

QString TFileDialog::QtFilter() const {
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString text = parts[i].trimmed();
    const QString pattern = parts[i + 1].trimmed();
    const QString bracketed = QLatin1Char('(') + pattern + QLatin1Char(')');
    filters << (text.endsWith(bracketed) ? text : text + QLatin1Char(' ') + bracketed);
  }
  return filters.join(QStringLiteral(";;"));
}

bool TFileDialog::IsPseudoFileSystemPath(const QString& path) {
  if (path.isEmpty()) return false;
  const QString clean = QDir::cleanPath(QDir(path).absolutePath());
  // The folder as the system sees it, through links, when it exists.
  const QString real = QFileInfo(clean).canonicalFilePath();
  for (const QString& p : {clean, real}) {
    for (const char* root : {"/proc", "/sys", "/dev"}) {
      const QLatin1String r(root);
      if (p == r || p.startsWith(r + QLatin1Char('/'))) return true;
    }
  }
  return false;
}

QString TFileDialog::UserDocumentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir() && !IsPseudoFileSystemPath(documents))
    return documents;
  return QDir::homePath();
}

QString TFileDialog::StartFolder() const {
  const auto usable = [](const QString& dir) {
    return !dir.isEmpty() && !IsPseudoFileSystemPath(dir) && QFileInfo(dir).isDir();
  };
  if (usable(InitialDir)) return InitialDir;
  const QFileInfo file(FileName);
  if (!FileName.isEmpty() && !file.isRelative() && usable(file.absolutePath()))
    return file.absolutePath();
  return UserDocumentsFolder();
}

namespace {
// Icons and type names from what the listing already knows (a folder or a file and its
// name), never from the file's contents: the default provider asks the MIME database,
// which opens and reads files to recognise them.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
 public:
  QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override {
    QStyle* style = QApplication::style();
    if (!style) return {};
    return style->standardIcon(info.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
  }
};
}  // namespace

QString TFileDialog::RunQtDialog() const {
  // Qt's own dialog, whatever the desktop: its listing is under our control (see the icon
  // provider), a desktop's native dialog is not.
  QFileDialog dialog(Owner, Title, StartFolder(), QtFilter());
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  NameOnlyIconProvider icons;
  dialog.setIconProvider(&icons);
  dialog.setAcceptMode(kind_ == Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(kind_ == Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(DefaultExt);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt);
  // The name is proposed in the start folder; a path would move the dialog to its folder.
  if (!FileName.isEmpty()) dialog.selectFile(QFileInfo(FileName).fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

bool TFileDialog::Execute() {
  QString chosen = chooser_ ? chooser_(*this) : RunQtDialog();
  if (chosen.isEmpty()) return false;
  // A typed name without an extension gets the default one, as the user expects.
  if (!DefaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
    chosen += QLatin1Char('.') + DefaultExt;
  FileName = chosen;
  return true;
}

}  // namespace ostrel
