#include "silence/AlarmCommand.h"

#include <QProcess>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/OneLine.h"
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

namespace {

// Whether a process of the group is still alive. A process that has ended but is not yet
// collected still counts for kill(), and an init that collects slowly or never would keep
// such a group "alive" for ever: on Linux only living members count.
bool GroupAlive(pid_t group) {
  if (group <= 0) return false;
  if (::kill(-group, 0) != 0) return errno == EPERM;  // EPERM: there, but not ours to end
#ifdef __linux__
  DIR* proc = ::opendir("/proc");
  if (!proc) return true;
  bool alive = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) continue;
    buf[n] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything, so read after its end.
    const char* close = std::strrchr(buf, ')');
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') {
      alive = true;
      break;
    }
  }
  ::closedir(proc);
  return alive;
#else
  return true;
#endif
}

}  // namespace

// One command from its start until no process of its group is left.
class AlarmCommandRunner::Command : public QObject {
 public:
  Command(QObject* parent, QString name) : QObject(parent), name(std::move(name)) {}

  QString name;  // "Alarm command \"sh\""
  QProcess* process = nullptr;
  QTimer* watch = nullptr;  // polls the group once its first process has ended
  pid_t group = 0;          // the first process's id, which is the group's
  bool leaderDone = false;  // the first process has ended and been collected
  bool overdue = false;     // the limit came while the first process ran
  bool ending = false;      // SIGTERM sent to the group
  bool killed = false;      // SIGKILL sent to the group
  bool done = false;
};

AlarmCommandRunner::AlarmCommandRunner(QObject* parent) : QObject(parent) {
  Schedule = [](int ms, QObject* context, std::function<void()> action) {
    QTimer::singleShot(ms, context, std::move(action));
  };
}

AlarmCommandRunner::~AlarmCommandRunner() {
  // Commands still running at the end of the program are ended with it, whole.
  for (Command* c : commands_) {
    QObject::disconnect(c->process, nullptr, nullptr, nullptr);
    const bool leaderRuns = c->process->state() != QProcess::NotRunning;
    if (c->group > 0 && (leaderRuns || GroupAlive(c->group))) ::kill(-c->group, SIGKILL);
    if (leaderRuns) c->process->waitForFinished(1000);
  }
}

void AlarmCommandRunner::Tell(const QString& line) {
  ++failures_;
  if (Report)
    Report(line + QStringLiteral("  --> Time: ") + SilenceLogTime(QDateTime::currentDateTime()));
}

void AlarmCommandRunner::Done(Command* c) {
  if (c->done) return;
  c->done = true;
  if (c->watch) c->watch->stop();
  std::erase(commands_, c);
  c->deleteLater();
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

  auto* c = new Command(this, what + QStringLiteral(" \"") + OneLine(program) + QLatin1Char('"'));
  auto* process = new QProcess(c);
  c->process = process;
  process->setProgram(program);
  process->setArguments(words);
  // Output nobody reads can neither fill the program's memory nor block the command.
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // A group of its own, made in the child before it runs the program: everything the command
  // starts is in it unless it leaves on purpose.
  process->setChildProcessModifier([] { ::setpgid(0, 0); });

  connect(process, &QProcess::errorOccurred, c, [this, c](QProcess::ProcessError e) {
    if (e != QProcess::FailedToStart) return;  // the other errors end in finished()
    Tell(c->name + QStringLiteral(" could not be started: ") + OneLine(c->process->errorString()));
    Done(c);
  });
  connect(process, &QProcess::finished, c, [this, c](int code, QProcess::ExitStatus status) {
    c->leaderDone = true;
    if (c->overdue)
      Tell(c->name +
           QStringLiteral(" did not finish within %1 s and was ended").arg(LimitMs / 1000.0));
    else if (status == QProcess::CrashExit)
      Tell(c->name + QStringLiteral(" ended abnormally"));
    else if (code != 0)
      Tell(c->name + QStringLiteral(" failed with exit code %1").arg(code));
    if (c->killed || !GroupAlive(c->group)) {
      Done(c);
      return;
    }
    if (c->ending) return;  // the grace ends the rest
    // What it left running has until the limit; a group that ends by itself is let go.
    c->watch = new QTimer(c);
    c->watch->setInterval(1000);
    connect(c->watch, &QTimer::timeout, c, [this, c] {
      if (!GroupAlive(c->group)) Done(c);
    });
    c->watch->start();
  });

  commands_.push_back(c);
  process->start();
  if (c->done) return true;  // could not be started, and told so
  c->group = pid_t(process->processId());
  // The same from this side, so that the group exists whichever of the two runs first.
  if (c->group > 0) ::setpgid(c->group, c->group);
  Schedule(LimitMs, c, [this, c] { Limit(c); });
  return true;
}

void AlarmCommandRunner::Limit(Command* c) {
  if (c->done) return;
  if (!c->leaderDone) {
    c->overdue = true;
  } else if (!GroupAlive(c->group)) {
    Done(c);
    return;
  } else {
    Tell(c->name + QStringLiteral(" left processes running; they were ended after %1 s")
                       .arg(LimitMs / 1000.0));
  }
  if (c->watch) c->watch->stop();
  c->ending = true;
  if (c->group > 0) ::kill(-c->group, SIGTERM);  // 0 would be our own group
  Schedule(GraceMs, c, [this, c] { Grace(c); });
}

void AlarmCommandRunner::Grace(Command* c) {
  if (c->done) return;
  if (c->group > 0 && (!c->leaderDone || GroupAlive(c->group))) ::kill(-c->group, SIGKILL);
  c->killed = true;
  // A first process that is still there has just been killed: its end, collected by
  // finished(), finds the group gone and lets the command go.
  if (c->leaderDone) Done(c);
}

}  // namespace ostrel
