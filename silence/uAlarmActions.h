#pragma once
// The "Alarm actions" window: a command to run when a channel raises its silence alarm and
// one to run when it comes back, stored as "Alarm Command" and "Return Command". A tool
// window that stays on top; closing it only hides it and forgets unsaved edits.

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class AlarmCommandRunner;
struct SilenceEvent;

class TfAlarmActions : public QWidget {
  Q_OBJECT
 public:
  explicit TfAlarmActions(QWidget* parent = nullptr);

  QLabel* lab_alarm = nullptr;            // "Run on alarm"
  QLineEdit* ed_alarm = nullptr;          // the alarm command
  QPushButton* btn_testalarm = nullptr;   // "Test"
  QLabel* lab_return = nullptr;           // "Run on return"
  QLineEdit* ed_return = nullptr;         // the return command
  QPushButton* btn_testreturn = nullptr;  // "Test"
  QLabel* lab_help = nullptr;             // what %c, %l, %d, %t and %s stand for
  QLabel* lab_error = nullptr;            // why a command was refused
  QPushButton* btn_ok = nullptr;          // "OK": stores both commands and hides
  QPushButton* btn_cancel = nullptr;      // "Cancel": forgets the edits and hides
  AlarmCommandRunner* Runner = nullptr;

  // The stored commands (empty: nothing runs).
  QString AlarmCommand() const { return alarmCommand_; }
  QString ReturnCommand() const { return returnCommand_; }

  // Stores both fields when both can be split into words; otherwise shows why in lab_error,
  // stores nothing and stays open.
  void btn_okClick();
  void btn_cancelClick();
  // Runs the field's command once for channel 1 as it is now.
  void btn_testalarmClick();
  void btn_testreturnClick();

  // The silence watch's alarm (first of a stretch) and return of a channel.
  void RunAlarm(const SilenceEvent& event);
  void RunReturn(const SilenceEvent& event);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool Check(const QString& caption, const QString& command, const QString& consequence);
  void Test(const QString& caption, const QString& command);

  QString alarmCommand_, returnCommand_;
};

}  // namespace ostrel
