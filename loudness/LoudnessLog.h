#pragma once
// The loudness log over time: once a second, one line per input (M, S, I, LRA and both true
// peaks) in a CSV file of its own per input and day, "loudness-<yyyy-MM-dd>-input<kk>.csv" in
// the chosen folder, so a day's programme can be plotted or checked afterwards. A new day
// starts new files; the old ones stay as they are. The files stay open between lines.
//
// Also the CSV text of a table (the programme report): fields quoted where they need it.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

#include "loudness/LoudnessEngine.h"

class QFile;

namespace ostrel {

class LoudnessCsvLog {
 public:
  // The user's state folder for it: $XDG_STATE_HOME/ostrel/loudness (~/.local/state/...).
  static QString DefaultFolder();
  static QString Heading();
  // One line (without its end) for input k with `labels` at `when`: empty fields where there is no
  // value, "-inf" for silence.
  static QString Line(const QDateTime& when, int input, const QString& labels,
                      const LoudnessReading& reading);
  static QString FileName(const QDate& day, int input);

  explicit LoudnessCsvLog(QString folder);
  ~LoudnessCsvLog();
  LoudnessCsvLog(const LoudnessCsvLog&) = delete;
  LoudnessCsvLog& operator=(const LoudnessCsvLog&) = delete;

  const QString& Folder() const { return folder_; }
  // Appends input k's line to its file of `when`'s day, starting the file with the heading.
  // False with the reason for the user in `error` when it cannot be written.
  bool Write(int input, const QString& labels, const LoudnessReading& reading,
             const QDateTime& when, QString* error);

 private:
  struct Open {
    std::unique_ptr<QFile> file;
    QDate day;
  };
  QString folder_;
  std::array<Open, LoudnessEngine::kInputs + 1> open_;
};

// A field of a CSV line, in double quotes (doubled inside) when it holds a comma, a quote or
// a line break.
QString CsvField(const QString& text);
// Tab-separated lines as CSV lines.
QStringList TabsToCsv(const QStringList& lines);

}  // namespace ostrel
