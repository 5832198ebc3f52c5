#include "platform/Notice.h"

#include <QApplication>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QtGlobal>

namespace ostrel {

namespace {
QHash<QString, QPointer<QMessageBox>>& Windows() {
  static QHash<QString, QPointer<QMessageBox>> windows;
  return windows;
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
  } else {
    box->setWindowTitle(caption);
    box->setText(text);
  }
  box->show();
}

QWidget* NoticeWindow(const QString& topic) {
  return Windows().value(topic).data();
}

}  // namespace ostrel
