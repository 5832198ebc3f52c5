/*
 * A fixed tool window for the commands run when a channel alarms and when it comes back. The two
 * commands are read from the settings once at construction and are written back only by OK, and
 * only after both pass SplitCommand. Closing or cancelling leaves the stored commands alone, and
 * the next programmatic show puts them back into the edits. The Test buttons run the text
 * currently in an edit through the same runner, for channel 1. RunAlarm and RunReturn run the
 * stored commands. The runner's report lines go to the log window whenever that window exists.
 */
#include "silence/uAlarmActions.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "metering/MMLevel.h"
#include "platform/WindowStyle.h"
#include "platform/controls/MMLEDLabel.h"
#include "silence/AlarmCommand.h"
#include "silence/SilenceLogLine.h"
#include "silence/uLogFile.h"

namespace ostrel {

namespace {
// Settings keys for the two commands. The captions below also head each error message, and Test
// compares against kAlarmCaption to decide which command name it reports under.
const QString kAlarmName = QStringLiteral("Alarm Command");
const QString kReturnName = QStringLiteral("Return Command");
const QString kAlarmCaption = QStringLiteral("Run on alarm");
const QString kReturnCaption = QStringLiteral("Run on return");

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const QRect& at) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(at);
  return b;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& at) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(at);
  return l;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QRect& at) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setGeometry(at);
  return e;
}
}  // namespace

TfAlarmActions::TfAlarmActions(QWidget* parent) : QWidget(parent, kToolOnTop) {
  SetUpFixedWindow(this, "fAlarmActions", QStringLiteral("Alarm actions"), 520, 228);
  setFont(QFont(QStringLiteral("Arial"), 8));

  lab_alarm = MakeLabel(this, "lab_alarm", kAlarmCaption, {16, 12, 400, 18});
  ed_alarm = MakeEdit(this, "ed_alarm", {16, 32, 416, 24});
  btn_testalarm = MakeButton(this, "btn_testalarm", QStringLiteral("Test"), {440, 31, 64, 26});
  lab_return = MakeLabel(this, "lab_return", kReturnCaption, {16, 66, 400, 18});
  ed_return = MakeEdit(this, "ed_return", {16, 86, 416, 24});
  btn_testreturn = MakeButton(this, "btn_testreturn", QStringLiteral("Test"), {440, 85, 64, 26});
  lab_help = MakeLabel(this, "lab_help",
                       QStringLiteral("Each argument may hold %c channel, %l label, %d level, "
                                      "%t date and time, %s silent seconds. No shell runs: "
                                      "write sh -c '...' for one."),
                       {16, 118, 488, 36});
  lab_help->setWordWrap(true);
  lab_error = MakeLabel(this, "lab_error", QString(), {16, 156, 488, 30});
  lab_error->setWordWrap(true);
  QPalette red = lab_error->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  lab_error->setPalette(red);
  btn_ok = MakeButton(this, "btn_ok", QStringLiteral("OK"), {328, 192, 84, 26});
  btn_cancel = MakeButton(this, "btn_cancel", QStringLiteral("Cancel"), {420, 192, 84, 26});

  // The runner is a child of this window, so it goes away with the window. Report checks fLogFile
  // on every call, so a report made while no log window exists is dropped.
  Runner = new AlarmCommandRunner(this);
  Runner->setObjectName(QStringLiteral("Runner"));
  Runner->Report = [](const QString& line) {
    if (fLogFile) fLogFile->AddLine(line);
  };

  alarmCommand_ = ReadString(kAlarmName, QString());
  returnCommand_ = ReadString(kReturnName, QString());
  ed_alarm->setText(alarmCommand_);
  ed_return->setText(returnCommand_);

  connect(btn_ok, &QPushButton::clicked, this, &TfAlarmActions::btn_okClick);
  connect(btn_cancel, &QPushButton::clicked, this, &TfAlarmActions::btn_cancelClick);
  connect(btn_testalarm, &QPushButton::clicked, this, &TfAlarmActions::btn_testalarmClick);
  connect(btn_testreturn, &QPushButton::clicked, this, &TfAlarmActions::btn_testreturnClick);
}

void TfAlarmActions::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows come from the window system, for example a restore after minimizing. These
  // keep any unconfirmed edits; only a show from the program resets them.
  if (event->spontaneous()) return;
  // Each showing starts from what is stored: edits left by a close were not confirmed.
  ed_alarm->setText(alarmCommand_);
  ed_return->setText(returnCommand_);
  // A long command shows from its program name on.
  ed_alarm->setCursorPosition(0);
  ed_return->setCursorPosition(0);
  lab_error->clear();
}

bool TfAlarmActions::Check(const QString& caption, const QString& command,
                           const QString& consequence) {
  QString error;
  // Only the verdict and the error text are used here, so nothing is run or stored when the check
  // fails.
  if (SplitCommand(command, nullptr, &error)) return true;
  lab_error->setText(caption + QStringLiteral(": ") + error + QLatin1Char(' ') + consequence);
  return false;
}

void TfAlarmActions::btn_okClick() {
  lab_error->clear();
  const QString refused = QStringLiteral("Nothing was stored.");
  // Both commands must pass before either is stored, so a bad return command also keeps a good
  // alarm command from being saved. When the alarm command fails, the return command is not
  // checked.
  if (!Check(kAlarmCaption, ed_alarm->text(), refused) ||
      !Check(kReturnCaption, ed_return->text(), refused))
    return;
  // Trimmed on storing, so the next show presents the trimmed text.
  alarmCommand_ = ed_alarm->text().trimmed();
  returnCommand_ = ed_return->text().trimmed();
  WriteString(kAlarmName, alarmCommand_);
  WriteString(kReturnName, returnCommand_);
  hide();
}

void TfAlarmActions::btn_cancelClick() {
  // Cancel only hides the window; showEvent discards the edits at the next show.
  hide();
}

void TfAlarmActions::Test(const QString& caption, const QString& command) {
  lab_error->clear();
  if (!Check(caption, command, QStringLiteral("Nothing was run."))) return;
  // The test event stands for channel 1. Its label and current block peak fill the event only when
  // the main window exists; otherwise both stay empty.
  SilenceEvent event{1, QString(), QString(), QDateTime::currentDateTime(), 0};
  if (fMain) {
    event.label = fMain->Led(1)->Caption();
    event.levelText = SilenceLevelText(fMain->Level(1)->BlockPeak());
  }
  Runner->Run(
      caption == kAlarmCaption ? QStringLiteral("Alarm command") : QStringLiteral("Return command"),
      command, event);
}

void TfAlarmActions::btn_testalarmClick() {
  Test(kAlarmCaption, ed_alarm->text());
}

void TfAlarmActions::btn_testreturnClick() {
  Test(kReturnCaption, ed_return->text());
}

void TfAlarmActions::RunAlarm(const SilenceEvent& event) {
  // Runs the confirmed command, not the edit's text, so unconfirmed edits never run on a real
  // alarm.
  Runner->Run(QStringLiteral("Alarm command"), alarmCommand_, event);
}

void TfAlarmActions::RunReturn(const SilenceEvent& event) {
  Runner->Run(QStringLiteral("Return command"), returnCommand_, event);
}

}  // namespace ostrel
