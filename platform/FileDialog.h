#pragma once
// The file open and save dialogs as components: their settings are kept between runs of
// the dialog, Execute shows it modally. Filters are written as "Text|pattern|Text|pattern".
// A test (or anything else) can put its own chooser in place of the real dialog.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace ostrel {

class TFileDialog : public QObject {
  Q_OBJECT
 public:
  enum Kind { Open, Save };
  // Returns the chosen path, or an empty string when the user cancelled.
  using Chooser = std::function<QString(const TFileDialog& dialog)>;

  explicit TFileDialog(Kind kind, QObject* parent = nullptr);

  QString Title;
  QString Filter;               // "Text|*.ext", pairs separated by "|"
  QString DefaultExt;           // without the dot; added to a chosen name that has no extension
  QString InitialDir;           // empty: the current folder
  QString FileName;             // the last chosen path; proposed when the dialog opens
  bool OverwritePrompt = true;  // a save dialog asks before replacing an existing file
  QWidget* Owner = nullptr;     // the window the dialog sits on

  // The filter as Qt writes it: "Text (*.ext);;...". A text that already ends with its
  // pattern in brackets is kept as it is.
  QString QtFilter() const;

  // Shows the dialog; true when the user confirmed, with FileName set to the chosen path.
  bool Execute();

  // Replaces the real dialog for this component (an empty chooser restores it).
  void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

  // True for a path in a pseudo-file system (/proc, /sys, /dev): its "files" may block
  // whoever reads them, so no dialog starts there and no folder there is remembered.
  static bool IsPseudoFileSystemPath(const QString& path);
  // The user's documents folder when it exists, else the home folder.
  static QString UserDocumentsFolder();
  // The folder the dialog opens in: InitialDir when it is a real folder, else the folder of
  // FileName when it has one, else the user's documents folder; never a pseudo-file system.
  QString StartFolder() const;

 private:
  QString RunQtDialog() const;

  Kind kind_;
  Chooser chooser_;
};

}  // namespace ostrel
