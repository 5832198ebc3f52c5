#include "silence/AlarmCommand.h"

#include <QProcess>
#include <QTimer>

#include <memory>

#include "silence/SilenceLogLine.h"

namespace ostrel {

bool SplitCommand(const QString& command, QStringList* words, QString* error) {
  QStringList out;
  QString word;
  bool inWord = false;  // also true for a word made only of empty quotes
  enum { Plain, Single, Double } state = Plain;
  for (qsizetype i = 0; i < command.size(); ++i) {
    const QChar c = command[i];
    if (state == Single) {
      if (c == QLatin1Char('\''))
        state = Plain;
      else
        word += c;
      continue;
    }
    if (state == Double) {
      if (c == QLatin1Char('"')) {
        state = Plain;
      } else if (c == QLatin1Char('\\') && i + 1 < command.size() &&
                 QStringLiteral("\"\\$`").contains(command[i + 1])) {
        word += command[++i];
      } else {
        word += c;
      }
      continue;
    }
    if (c.isSpace()) {
      if (inWord) out << word;
      word.clear();
      inWord = false;
    } else if (c == QLatin1Char('\'')) {
      state = Single;
      inWord = true;
    } else if (c == QLatin1Char('"')) {
      state = Double;
      inWord = true;
    } else if (c == QLatin1Char('\\')) {
      if (i + 1 >= command.size()) {
        if (error) *error = QStringLiteral("The command ends with a lone backslash.");
        return false;
      }
      word += command[++i];
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (state != Plain) {
    if (error)
      *error = state == Single ? QStringLiteral("The command has a ' without its closing '.")
                               : QStringLiteral("The command has a \" without its closing \".");
    return false;
  }
  if (inWord) out << word;
  if (words) *words = out;
  return true;
}

QStringList SubstituteCommand(const QStringList& words, const SilenceEvent& event) {
  QStringList out;
  for (const QString& w : words) {
    QString s;
    for (qsizetype i = 0; i < w.size(); ++i) {
      if (w[i] != QLatin1Char('%') || i + 1 >= w.size()) {
        s += w[i];
        continue;
      }
      switch (w[i + 1].unicode()) {
        case 'c':
          s += QString::number(event.channel);
          break;
        case 'l':
          s += event.label;
          break;
        case 'd':
          s += event.levelText;
          break;
        case 't':
          s += SilenceLogTime(event.when);
          break;
        case 's':
          s += QString::number(event.silentSeconds);
          break;
        case '%':
          s += QLatin1Char('%');
          break;
        default:
          s += w[i];
          continue;  // not ours: the % stays, the next character follows
      }
      ++i;
    }
    out << s;
  }
  return out;
}

AlarmCommandRunner::AlarmCommandRunner(QObject* parent) : QObject(parent) {}

AlarmCommandRunner::~AlarmCommandRunner() {
  // Commands still running at the end of the program are ended with it.
  for (QProcess* p : findChildren<QProcess*>()) {
    p->disconnect(this);
    p->kill();
    p->waitForFinished(1000);
  }
}

void AlarmCommandRunner::Tell(const QString& line) {
  if (Report)
    Report(line + QStringLiteral("  --> Time: ") + SilenceLogTime(QDateTime::currentDateTime()));
}

bool AlarmCommandRunner::Run(const QString& what, const QString& command,
                             const SilenceEvent& event) {
  QStringList words;
  QString error;
  if (!SplitCommand(command, &words, &error)) {
    Tell(what + QStringLiteral(" not run: ") + error);
    return false;
  }
  if (words.isEmpty()) return true;
  words = SubstituteCommand(words, event);
  const QString program = words.takeFirst();
  const QString name = what + QStringLiteral(" \"") + program + QLatin1Char('"');

  auto* process = new QProcess(this);
  process->setProgram(program);
  process->setArguments(words);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  auto* limit = new QTimer(process);
  limit->setSingleShot(true);
  limit->setInterval(LimitMs);
  auto overdue = std::make_shared<bool>(false);
  connect(limit, &QTimer::timeout, process, [process, overdue] {
    *overdue = true;
    process->kill();
  });
  connect(process, &QProcess::errorOccurred, this, [this, process, name](QProcess::ProcessError e) {
    if (e != QProcess::FailedToStart) return;  // the other errors end in finished()
    Tell(name + QStringLiteral(" could not be started: ") + process->errorString());
    --running_;
    process->deleteLater();
  });
  connect(
      process, &QProcess::finished, this,
      [this, process, name, overdue](int code, QProcess::ExitStatus status) {
        if (*overdue)
          Tell(name +
               QStringLiteral(" did not finish within %1 s and was ended").arg(LimitMs / 1000.0));
        else if (status == QProcess::CrashExit)
          Tell(name + QStringLiteral(" ended abnormally"));
        else if (code != 0)
          Tell(name + QStringLiteral(" failed with exit code %1").arg(code));
        --running_;
        process->deleteLater();
      });
  ++running_;
  process->start();
  limit->start();
  return true;
}

}  // namespace ostrel
