/*
 * Keeps two replaceable handlers as function-local statics, one for errors and one for component
 * messages; each falls back to its default while it is empty. Installing a handler moves the old
 * one out first and returns it, so the caller can put it back.
 */
#include "platform/ExceptionReport.h"

#include "platform/Notice.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace ostrel {

namespace {
ExceptionReporter& Reporter() {
  static ExceptionReporter reporter;
  return reporter;
}
MessageNotice& Notice() {
  static MessageNotice notice;
  return notice;
}
}  // namespace

QString ExceptionText(std::exception_ptr error) {
  try {
    // A null pointer throws nothing and ends in "Unknown error", as does a thrown value that does
    // not derive from std::exception.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

void ReportException(std::exception_ptr error) {
  try {
    if (Reporter())
      Reporter()(error);
    else
      qCritical("%s", qUtf8Printable(ExceptionText(error)));
  } catch (...) {
    // Reporting must never raise into the event loop.
  }
}

ExceptionReporter SetExceptionReporter(ExceptionReporter reporter) {
  ExceptionReporter old = std::move(Reporter());
  Reporter() = std::move(reporter);
  return old;
}

void ShowComponentMessage(const QString& caption, const QString& text) {
  if (Notice())
    Notice()(caption, text);
  else
    ShowNotice(caption, caption, text);
}

MessageNotice SetComponentMessageHandler(MessageNotice handler) {
  MessageNotice old = std::move(Notice());
  Notice() = std::move(handler);
  return old;
}

}  // namespace ostrel
