#include "silence/uLogFile.h"

#include "platform/OneLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "platform/ExceptionReport.h"
#include "platform/FileDialog.h"
#include "platform/Notice.h"
#include "platform/WindowStyle.h"
#include "silence/SilenceDetector.h"

namespace ostrel {

namespace {
constexpr int kButtonWidth = 137, kButtonHeight = 25;

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(x, y, kButtonWidth, kButtonHeight);
  return b;
}
}  // namespace

TfLogFile::TfLogFile(QWidget* parent) : QWidget(parent, kToolOnTop) {
  SetUpFixedWindow(this, "fLogFile", QStringLiteral("Logfile"), 438, 460);
  setFont(QFont(QStringLiteral("Arial"), 8));

  Label1 = new QLabel(QStringLiteral("Logfile for the Multi Level Ostrel"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont titleFont(QStringLiteral("Arial"));
  titleFont.setPixelSize(19);
  titleFont.setBold(true);
  Label1->setFont(titleFont);
  Label1->setGeometry(32, 16, 385, 28);

  logMemo = new QPlainTextEdit(this);
  logMemo->setObjectName(QStringLiteral("logMemo"));
  logMemo->setReadOnly(true);
  logMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  logMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A watch left running for months must not also keep every line in an undo history.
  logMemo->setUndoRedoEnabled(false);
  logMemo->setGeometry(32, 56, 385, 313);

  btn_stoplog = MakeButton(this, "btn_stoplog", QStringLiteral("Stop Logfile"), 40, 384);
  btn_startlog = MakeButton(this, "btn_startlog", QStringLiteral("Start Logfile"), 264, 384);
  btn_clear = MakeButton(this, "btn_clear", QStringLiteral("Clear"), 184, 400);
  btn_clear->resize(75, kButtonHeight);  // sits between the two columns
  btn_Save = MakeButton(this, "btn_Save", QStringLiteral("Save Logfile as"), 40, 416);
  btn_close = MakeButton(this, "btn_close", QStringLiteral("Close without saving"), 264, 416);
  // The right column may run wider than the left: its longest caption needs the room with
  // the fonts Linux desktops substitute for Arial.
  btn_close->resize(160, kButtonHeight);

  SaveDialog1 = new TFileDialog(TFileDialog::Save, this);
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1->DefaultExt = QStringLiteral("txt");
  SaveDialog1->OverwritePrompt = true;
  SaveDialog1->Owner = this;

  connect(btn_stoplog, &QPushButton::clicked, this, &TfLogFile::btn_stoplogClick);
  connect(btn_startlog, &QPushButton::clicked, this, &TfLogFile::btn_startlogClick);
  connect(btn_clear, &QPushButton::clicked, this, &TfLogFile::btn_clearClick);
  connect(btn_Save, &QPushButton::clicked, this, &TfLogFile::btn_SaveClick);
  connect(btn_close, &QPushButton::clicked, this, &TfLogFile::btn_closeClick);
}

void TfLogFile::btn_stoplogClick() {
  if (!fMain) return;
  fMain->LogActive = false;
  fMain->Detector().ResetCounts();
}

void TfLogFile::btn_startlogClick() {
  if (fMain) fMain->LogActive = true;
}

void TfLogFile::btn_clearClick() {
  logMemo->clear();
  kept_.Clear();
  spoolProblemTold_ = false;
  shownInMemo_ = 0;
  headerInMemo_ = false;
}

void TfLogFile::btn_closeClick() {
  close();
}

QString TfLogFile::DroppedNotice(qint64 dropped, int kept) {
  return QStringLiteral("--- %1 older lines let go: the log keeps its newest %2 ---")
      .arg(dropped)
      .arg(kept);
}

QString TfLogFile::NotShownNotice(qint64 kept, int shown) {
  return QStringLiteral("--- the newest %1 of %2 lines are shown here; \"Save Logfile as\" "
                        "writes them all ---")
      .arg(shown)
      .arg(kept);
}

void TfLogFile::AddLine(const QString& line) {
  // One entry is one line, whatever text from outside it carries: a label or a name with a
  // line break could otherwise write whole lines of its own into the log and its file.
  const QString one = AsOneLine(line);
  kept_.Add(one, MaxLines);
  if (!kept_.Problem().isEmpty()) ReportSpoolProblem();
  // A hidden window holds no lines at all; it is filled when it is shown.
  if (!isVisible()) return;
  // The window: the newest kept lines, after a first line that says what it leaves out. Its
  // oldest lines go in batches, when it is rebuilt, not one by one at its top.
  const bool header = kept_.Dropped() > 0 || kept_.Kept() > ShownLines;
  if (header != headerInMemo_ || shownInMemo_ >= ShownLines + ShownLines / 4) {
    ShowKept();
    return;
  }
  logMemo->appendPlainText(one);
  ++shownInMemo_;
  if (headerInMemo_) {
    QTextCursor top(logMemo->document()->begin());
    top.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    top.insertText(HeaderText());
  }
}

QString TfLogFile::HeaderText() const {
  return kept_.Kept() > shownInMemo_ ? NotShownNotice(kept_.Kept(), shownInMemo_)
                                     : DroppedNotice(kept_.Dropped(), MaxLines);
}

void TfLogFile::ReportSpoolProblem() {
  if (spoolProblemTold_) return;
  spoolProblemTold_ = true;
  ShowNotice(QStringLiteral("log"), QStringLiteral("Ostrel"),
             QStringLiteral("The log's lines are kept in memory, because %1. A watch left "
                            "running for long makes the program grow; \"Clear\" tries the "
                            "disk again.")
                 .arg(kept_.Problem()));
}

void TfLogFile::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowKept();
}

void TfLogFile::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // What the window showed is in the kept lines: a desk left alone with its log window
  // closed keeps nothing but those.
  logMemo->clear();
  shownInMemo_ = 0;
  headerInMemo_ = false;
}

void TfLogFile::ShowKept() {
  shownInMemo_ = int(std::min<qint64>(kept_.Kept(), ShownLines));
  headerInMemo_ = kept_.Dropped() > 0 || kept_.Kept() > shownInMemo_;
  QStringList text;
  if (headerInMemo_) text << HeaderText();
  text << kept_.Newest(shownInMemo_);
  logMemo->setPlainText(text.join(QLatin1Char('\n')));
  logMemo->moveCursor(QTextCursor::End);
}

QStringList TfLogFile::Lines() const {
  QStringList lines;
  if (kept_.Dropped() > 0) lines << DroppedNotice(kept_.Dropped(), MaxLines);
  lines << kept_.All();
  return lines;
}

namespace {
const QString kExportFolder = QStringLiteral("Export Folder");
}

QString TfLogFile::SaveStartFolder() {
  const QString stored = ReadString(kExportFolder, {});
  if (!stored.isEmpty() && !QDir::isRelativePath(stored) &&
      !TFileDialog::IsPseudoFileSystemPath(stored) && QFileInfo(stored).isDir())
    return stored;
  return TFileDialog::UserDocumentsFolder();
}

bool TfLogFile::WriteLines(const QString& path, const QStringList& lines, QString* error) {
  QByteArray bytes;
  for (const QString& line : lines) bytes += line.toLocal8Bit() + "\r\n";
  QSaveFile file(path);
  // Where only the file itself (not its folder) may be written, write it in place.
  file.setDirectWriteFallback(true);
  const QString shown = QDir::toNativeSeparators(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error)
      *error = QStringLiteral("Cannot create file \"%1\". %2").arg(shown, file.errorString());
    return false;
  }
  file.write(bytes);
  if (!file.commit()) {  // a failed write is reported here; the old file stays untouched
    if (error)
      *error = QStringLiteral("Cannot write file \"%1\". %2").arg(shown, file.errorString());
    return false;
  }
  return true;
}

void TfLogFile::btn_SaveClick() {
  SaveDialog1->Filter = QStringLiteral("Multi Level Ostrel |*.txt");
  SaveDialog1->Title = QStringLiteral("Save Multi Level Ostrel logfile");
  SaveDialog1->DefaultExt = QStringLiteral("txt");
  // The process's own working folder stays as it is; only the dialog starts elsewhere.
  // After a failed save only the file's name is proposed again, in the start folder.
  SaveDialog1->InitialDir = SaveStartFolder();
  SaveDialog1->FileName = QFileInfo(SaveDialog1->FileName).fileName();
  if (!SaveDialog1->Execute()) return;
  QString error;
  if (!WriteLines(SaveDialog1->FileName, Lines(), &error)) {
    ShowComponentMessage(QGuiApplication::applicationDisplayName(), error);
    return;
  }
  const QString folder = QFileInfo(SaveDialog1->FileName).absolutePath();
  if (!TFileDialog::IsPseudoFileSystemPath(folder)) WriteString(kExportFolder, folder);
}

}  // namespace ostrel
