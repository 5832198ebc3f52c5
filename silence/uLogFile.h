#pragma once
// The log window: one line per silence alarm, return or failed alarm action, in order of
// arrival. The user can pause and resume logging, clear the list and save it as a text file;
// closing only hides the window and keeps the lines.

#include <QStringList>
#include <QWidget>

#include "silence/LogSpool.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ostrel {

class TFileDialog;

class TfLogFile : public QWidget {
  Q_OBJECT
 public:
  explicit TfLogFile(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;             // "Logfile for the Multi Level Ostrel"
  QPlainTextEdit* logMemo = nullptr;    // the log lines, read-only
  QPushButton* btn_stoplog = nullptr;   // "Stop Logfile"
  QPushButton* btn_startlog = nullptr;  // "Start Logfile"
  QPushButton* btn_clear = nullptr;     // "Clear"
  QPushButton* btn_Save = nullptr;      // "Save Logfile as"
  QPushButton* btn_close = nullptr;     // "Close without saving"
  TFileDialog* SaveDialog1 = nullptr;

  void btn_stoplogClick();
  void btn_startlogClick();
  void btn_clearClick();
  void btn_SaveClick();
  void btn_closeClick();

  // The log keeps its newest lines up to this number; a line of its own on top says how
  // many older ones were let go. Smaller in tests.
  static constexpr int kMaxLines = 100000;
  int MaxLines = kMaxLines;
  static QString DroppedNotice(qint64 dropped, int kept);
  // The window shows the newest lines up to this number, while it is shown; all of them are
  // kept on disk (see LogSpool) and saved whole: a desk that logs for months must not grow
  // by its log. Smaller in tests.
  static constexpr int kShownLines = 2000;
  int ShownLines = kShownLines;
  static QString NotShownNotice(qint64 kept, int shown);

  // Adds one line at the end of the log (the silence detector's only way in).
  void AddLine(const QString& line);
  // The lines in order of arrival, after the notice of dropped lines if there is one; none
  // for an empty log.
  QStringList Lines() const;
  // The newest `n` lines, oldest first, without any notice.
  QStringList NewestLines(int n) const { return kept_.Newest(n); }

  // Where "Save Logfile as" opens: the folder of the last successful save (stored as
  // "Export Folder") while it exists, else the user's documents or home folder. Never the
  // program's own folder, never a pseudo-file system such as /proc.
  static QString SaveStartFolder();
  // Writes the lines, each ended by CR LF, in the system's 8-bit encoding, replacing the
  // file. An existing file is only replaced once the new content is complete. On failure
  // returns false with a message for the user in `error`.
  static bool WriteLines(const QString& path, const QStringList& lines, QString* error);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Rebuilds the window's text from the kept lines.
  void ShowKept();
  // Tells the user, once per clear, when the lines cannot be kept on disk.
  void ReportSpoolProblem();
  // The window's first line while it leaves lines out.
  QString HeaderText() const;

  LogSpool kept_;
  bool spoolProblemTold_ = false;
  int shownInMemo_ = 0;  // kept lines the window shows now, the newest ones
  bool headerInMemo_ = false;
};

}  // namespace ostrel
