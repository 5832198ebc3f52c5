#include "platform/skin/OwnLooks.h"

#include "platform/skin/SkinExclusion.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QPalette>
#include <QVariant>
#include <QWidget>

namespace ostrel {

namespace {
constexpr const char* kOwnPalette = "_ownLookPalette";
constexpr const char* kOwnFont = "_ownLookFont";
// As the last restyling (or the program's last change) left them.
constexpr const char* kSeenPalette = "_seenLookPalette";
constexpr const char* kSeenFont = "_seenLookFont";
constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive,
                                            QPalette::Disabled};

bool SamePalette(const QPalette& a, const QPalette& b) {
  return a == b && a.resolveMask() == b.resolveMask();
}
bool SameFont(const QFont& a, const QFont& b) {
  return a == b && a.resolveMask() == b.resolveMask();
}
}  // namespace

OwnLooks::OwnLooks(const TSkinExclusion& exclusion, QObject* parent)
    : QObject(parent), exclusion_(exclusion) {
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->testAttribute(Qt::WA_WState_Polished)) Record(w);
  }
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

OwnLooks::~OwnLooks() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void OwnLooks::Record(QWidget* w) {
  w->setProperty(kOwnPalette, QVariant::fromValue(w->palette()));
  w->setProperty(kOwnFont, QVariant::fromValue(w->font()));
  Note(w);
}

void OwnLooks::Note(QWidget* w) {
  w->setProperty(kSeenPalette, QVariant::fromValue(w->palette()));
  w->setProperty(kSeenFont, QVariant::fromValue(w->font()));
}

void OwnLooks::PutBack(QWidget* w) {
  const QVariant palette = w->property(kOwnPalette);
  if (!palette.isValid()) return;
  const Restyling restyling(*this);
  const QPalette ownPalette = palette.value<QPalette>();
  if (!SamePalette(w->palette(), ownPalette)) w->setPalette(ownPalette);
  const QFont ownFont = w->property(kOwnFont).value<QFont>();
  if (!SameFont(w->font(), ownFont)) w->setFont(ownFont);
}

void OwnLooks::PutBack() {
  for (QWidget* w : QApplication::allWidgets()) {
    // Their palettes are pinned to the look without a skin (TSkinExclusion) and stay so.
    if (!exclusion_.IsExcluded(w)) PutBack(w);
  }
}

void OwnLooks::NoteAll() {
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->property(kOwnPalette).isValid()) Note(w);
  }
}

bool OwnLooks::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Polish && type != QEvent::PaletteChange && type != QEvent::FontChange)
    return false;
  if (!watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  const bool known = w->property(kOwnPalette).isValid();
  if (type == QEvent::Polish) {
    // Sent before the style polishes the widget: what it carries now is its own.
    if (!known) Record(w);
    return false;
  }
  // Before its first polish the widget is still being set up; its polish takes what it has.
  if (!known) return false;
  // The style at work (polishing the widget: it is marked polished only afterwards).
  if (restyling_ > 0 || !w->testAttribute(Qt::WA_WState_Polished)) {
    if (restyling_ == 0) Note(w);
    return false;
  }
  if (exclusion_.IsExcluded(w)) return false;
  // The program's own change.
  if (type == QEvent::FontChange) {
    // Fonts handed down from a parent or the application change only what the widget's font
    // leaves open; the program's own change is in what it sets.
    const QFont seen = w->property(kSeenFont).value<QFont>();
    const QFont now = w->font();
    const QFont neutral;
    if (now.resolveMask() != seen.resolveMask() || now.resolve(neutral) != seen.resolve(neutral))
      w->setProperty(kOwnFont, QVariant::fromValue(now));
  } else {
    const QPalette seen = w->property(kSeenPalette).value<QPalette>();
    const QPalette now = w->palette();
    QPalette own = w->property(kOwnPalette).value<QPalette>();
    bool changed = false;
    for (QPalette::ColorGroup g : kGroups) {
      for (int r = 0; r < QPalette::NColorRoles; ++r) {
        const auto role = QPalette::ColorRole(r);
        if (role == QPalette::NoRole || !now.isBrushSet(g, role)) continue;
        if (now.brush(g, role) == seen.brush(g, role)) continue;
        own.setBrush(g, role, now.brush(g, role));
        changed = true;
      }
    }
    if (changed) w->setProperty(kOwnPalette, QVariant::fromValue(own));
  }
  Note(w);
  return false;
}

}  // namespace ostrel
