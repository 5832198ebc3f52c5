#include "platform/Notice.h"

#include <QApplication>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QScreen>
#include <QtGlobal>

namespace ostrel {

namespace {
QHash<QString, QPointer<QMessageBox>>& Windows() {
  static QHash<QString, QPointer<QMessageBox>> windows;
  return windows;
}
// A notice must not hide the meters it reports on: it goes below the program's widest window
// (the meters' window) where the screen has room, else above it, else where the system puts it.
void PlaceClearOfMeters(QWidget* box) {
  QWidget* meters = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == box || !w->isVisible() || w->objectName() == QLatin1String("Notice")) continue;
    if (!meters || w->frameGeometry().width() > meters->frameGeometry().width()) meters = w;
  }
  if (!meters || !meters->screen()) return;
  const QRect screen = meters->screen()->availableGeometry();
  const QRect busy = meters->frameGeometry();
  const QSize size = box->frameGeometry().size();
  const int x =
      qBound(screen.left(), busy.left(), qMax(screen.left(), screen.right() - size.width()));
  if (busy.bottom() + 1 + size.height() <= screen.bottom() + 1)
    box->move(x, busy.bottom() + 1);
  else if (busy.top() - size.height() >= screen.top())
    box->move(x, busy.top() - size.height());
}

}  // namespace

void ShowNotice(const QString& topic, const QString& caption, const QString& text) {
  qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QPointer<QMessageBox>& box = Windows()[topic];
  if (!box) {
    box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Close);
    box->setObjectName(QStringLiteral("Notice"));
    // Not modal, and never run by exec(): showing it returns at once.
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->show();
    // Placed once shown: a message box settles its final size only then.
    PlaceClearOfMeters(box);
    return;
  }
  box->setWindowTitle(caption);
  box->setText(text);
  box->show();
}

void ShowNotice(const QString& topic, const QString& caption, const QString& text,
                const QString& actionText, std::function<void()> action) {
  ShowNotice(topic, caption, text);
  QMessageBox* box = Windows().value(topic).data();
  if (!box || actionText.isEmpty() || !action) return;
  // One such button, whichever text came last.
  for (QAbstractButton* old : box->buttons())
    if (box->buttonRole(old) == QMessageBox::ActionRole) box->removeButton(old);
  QPushButton* button = box->addButton(actionText, QMessageBox::ActionRole);
  button->setObjectName(QStringLiteral("NoticeAction"));
  // The box closes itself after any button; the action runs once it has.
  QObject::connect(button, &QPushButton::clicked, box,
                   [action] { QTimer::singleShot(0, qApp, action); });
}

QWidget* NoticeWindow(const QString& topic) {
  return Windows().value(topic).data();
}

}  // namespace ostrel
