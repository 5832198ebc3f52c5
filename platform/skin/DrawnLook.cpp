#include "platform/skin/DrawnLook.h"

#include "platform/skin/DrawnText.h"
#include "platform/skin/LookMenus.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <optional>

namespace ostrel {

namespace {

// A text has lost a part (a gradient can make some of its letters the very colour of their
// ground) when ink shows in fewer columns than this share of its width in its font, or when a
// run of columns without ink is wider than this share of its height: letters stand closer and
// a space between words is narrower.
constexpr double kMinInkShare = 0.6;
constexpr double kMaxGapShare = 0.75;
// Menus inside menus, at most; a menu that contains itself is not followed round.
constexpr int kMaxMenuDepth = 8;

// The text as it shows: mnemonic marks taken out ("&&" shows as "&"), shortcut left off.
QString Shown(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\t')) break;
    if (c == QLatin1Char('&')) {
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) out += text[++i];
      continue;
    }
    out += c;
  }
  return out;
}

QString NameOf(const QWidget* w) {
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                   : w->objectName();
}

QImage Blank(const QSize& logical, qreal dpr) {
  QImage image((QSizeF(logical) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  // What shows where a window draws nothing: the desktop does not shine through a window
  // without a compositor, and the check must not count on one.
  image.fill(Qt::black);
  return image;
}

// A window drawn part by part as the screen draws it: onto a surface of the window's size, each
// part in its place, so that colours spread over the window (a gradient) fall where they fall
// on screen.
class Canvas {
 public:
  explicit Canvas(QWidget* window)
      : window_(window), dpr_(window->devicePixelRatioF()), image_(Blank(window->size(), dpr_)) {}

  qreal Dpr() const { return dpr_; }

  // `area` (in the window's coordinates) as the window draws it now, children included.
  QImage Render(const QRect& area) {
    Clear(area);
    window_->render(&image_, area.topLeft(), QRegion(area),
                    QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return Cut(area);
  }

  // `widget`, inside the window but hidden, drawn in its place over `ground` (what its place
  // shows now) as it would draw if it showed.
  QImage RenderOver(QWidget* widget, const QRect& area, const QImage& ground) {
    Clear(area);
    QPainter painter(&image_);
    painter.drawImage(area.topLeft(), ground);
    widget->render(&painter, area.topLeft(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return Cut(area);
  }

 private:
  QRect Pixels(const QRect& area) const {
    return QRectF(QPointF(area.topLeft()) * dpr_, QSizeF(area.size()) * dpr_).toRect();
  }
  void Clear(const QRect& area) {
    QPainter painter(&image_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, Qt::black);
  }
  QImage Cut(const QRect& area) const { return image_.copy(Pixels(area)); }

  QWidget* window_;
  qreal dpr_;
  QImage image_;
};

// `expectedWidth`: the text's width in its font, in logical pixels, when all of it should
// show; 0 when part of it may rightly be out of sight.
QString JudgeReading(const QString& what, const TextReading& r, qreal dpr, int expectedWidth) {
  if (r.inkPixels == 0) return QStringLiteral("%1 would not show").arg(what);
  if (r.inkHeight < kMinDrawnTextHeight * dpr) {
    return QStringLiteral("%1 would be too small to read (%2 pixels high)")
        .arg(what)
        .arg(qRound(r.inkHeight / dpr));
  }
  if ((expectedWidth > 0 && r.inkColumns < kMinInkShare * expectedWidth * dpr) ||
      r.widestGap > kMaxGapShare * r.inkHeight)
    return QStringLiteral("%1 would show only in part").arg(what);
  if (r.contrast < kMinDrawnTextContrast) {
    return QStringLiteral(
               "%1 would not stand out from its background (contrast %2:1, at least %3:1 needed)")
        .arg(what)
        .arg(r.contrast, 0, 'f', 1)
        .arg(kMinDrawnTextContrast, 0, 'f', 0);
  }
  return {};
}

// Puts a menu's items back to drawing as they are, however the check leaves.
template <class Menu>
struct LookReset {
  Menu* menu;
  ~LookReset() { menu->SetItemLook(std::nullopt); }
};

QString JudgeMenuBar(QWidget* window, Canvas& canvas, LookMenuBar* bar) {
  const qreal dpr = canvas.Dpr();
  const QList<QAction*> actions = bar->actions();
  // Laid out with their texts before any item is drawn without.
  QList<QRect> places;
  for (QAction* a : actions) places << bar->actionGeometry(a);
  LookReset<LookMenuBar> reset{bar};
  const struct {
    QStyle::State state;
    const char* when;
  } states[] = {{QStyle::State_None, ""},
                {QStyle::State_Selected, " when pointed at"},
                {QStyle::State_Selected | QStyle::State_Sunken, " while its menu is open"}};
  const QFontMetrics metrics(bar->font());
  for (qsizetype i = 0; i < actions.size(); ++i) {
    QAction* a = actions[i];
    if (!a->isVisible() || a->isSeparator() || !a->isEnabled()) continue;
    const QString text = Shown(a->text());
    const QRect place = places[i];
    // Items that do not fit sit in the bar's overflow menu instead.
    if (text.trimmed().isEmpty() || place.isEmpty() || !bar->rect().contains(place)) continue;
    const QRect area(bar->mapTo(window, place.topLeft()), place.size());
    for (const auto& s : states) {
      bar->SetItemLook(MenuItemLook{a, s.state, std::nullopt, false});
      const QImage with = canvas.Render(area);
      bar->SetItemLook(MenuItemLook{a, s.state, std::nullopt, true});
      const QImage without = canvas.Render(area);
      const QString why =
          JudgeReading(QStringLiteral("the menu \"%1\"%2").arg(text, QLatin1String(s.when)),
                       ReadDrawnText(with, without), dpr, metrics.horizontalAdvance(text));
      if (!why.isEmpty()) return why;
    }
  }
  return {};
}

QString JudgeMenu(LookMenu* menu, const QString& path, int depth) {
  if (depth > kMaxMenuDepth) return {};
  // A menu is a window of its own that shows only when it opens: sized as it would open (one
  // open now keeps the size it shows with).
  menu->ensurePolished();
  if (!menu->isVisible() && menu->size() != menu->sizeHint()) menu->resize(menu->sizeHint());
  Canvas canvas(menu);
  const qreal dpr = canvas.Dpr();
  const QList<QAction*> actions = menu->actions();
  QList<QRect> places;
  for (QAction* a : actions) places << menu->actionGeometry(a);
  const QFontMetrics metrics(menu->font());
  {
    LookReset<LookMenu> reset{menu};
    for (qsizetype i = 0; i < actions.size(); ++i) {
      QAction* a = actions[i];
      if (!a->isVisible() || a->isSeparator() || !a->isEnabled()) continue;
      const QString text = Shown(a->text());
      const QRect place = places[i];
      if (text.trimmed().isEmpty() || place.isEmpty() || !menu->rect().contains(place)) continue;
      QList<std::optional<bool>> ticks = {std::nullopt};
      if (a->isCheckable()) ticks = {false, true};
      const struct {
        QStyle::State state;
        const char* when;
      } states[] = {
          {QStyle::State_None, ""},
          {QStyle::State_Selected, a->menu() ? " while its menu is open" : " when selected"}};
      for (const std::optional<bool>& tick : ticks) {
        for (const auto& s : states) {
          const auto render = [&](bool noText) {
            menu->SetItemLook(MenuItemLook{a, s.state, tick, noText});
            return canvas.Render(place);
          };
          const QImage with = render(false);
          const QImage without = render(true);
          QString what =
              QStringLiteral("the menu item \"%1\"%2").arg(path + text, QLatin1String(s.when));
          if (tick) what += *tick ? QStringLiteral(" (ticked)") : QStringLiteral(" (not ticked)");
          const QString why = JudgeReading(what, ReadDrawnText(with, without), dpr,
                                           metrics.horizontalAdvance(text));
          if (!why.isEmpty()) return why;
        }
      }
    }
  }
  for (QAction* a : actions) {
    auto* sub = qobject_cast<LookMenu*>(a->menu());
    if (!sub || !a->isVisible() || !a->isEnabled()) continue;
    const QString why = JudgeMenu(sub, path + Shown(a->text()) + QStringLiteral(" > "), depth + 1);
    if (!why.isEmpty()) return why;
  }
  return {};
}

bool ShowsWithWindow(const QWidget* w, const QWidget* window) {
  for (; w && w != window; w = w->parentWidget()) {
    if (w->isHidden()) return false;
  }
  return w == window;
}

QString JudgeLabel(QWidget* window, Canvas& canvas, const DrawnLookParts::Text& t) {
  QLabel* label = t.label;
  if (!label || !window->isAncestorOf(label)) return {};
  const QString original = label->text();
  const QString text = original.trimmed().isEmpty() ? t.sample : original;
  if (text.trimmed().isEmpty() || label->textFormat() == Qt::RichText) return {};
  struct Restore {
    QLabel* label;
    QString text;
    ~Restore() {
      if (label->text() != text) label->setText(text);
    }
  } restore{label, original};
  const qreal dpr = canvas.Dpr();
  const QString what = QStringLiteral("%1 \"%2\"").arg(t.what, text);
  // How much of the text's width can show: its place (aligned in the label, cut at its edges)
  // less what the label's own children (notices in a title) cover; a narrow window cuts a
  // title with no skin at all.
  const auto room = [label, &text] {
    const QRect contents = label->contentsRect();
    const QSize size(QFontMetrics(label->font()).horizontalAdvance(text), contents.height());
    const QRect span =
        QStyle::alignedRect(label->layoutDirection(), label->alignment(), size, contents)
            .intersected(contents);
    int width = span.width();
    for (QWidget* child : label->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isHidden()) continue;
      const QRect covered = span.intersected(child->geometry());
      if (!covered.isEmpty()) width -= covered.width();
    }
    return std::max(0, width);
  };
  int roomForText = 0;
  QImage with, without;
  label->setText(text);
  if (ShowsWithWindow(label, window)) {
    const QRect area(label->mapTo(window, QPoint(0, 0)), label->size());
    if (area.isEmpty()) return QStringLiteral("%1 would not show").arg(what);
    roomForText = room();
    with = canvas.Render(area);
    label->setText(QString());
    without = canvas.Render(area);
  } else {
    // Hidden until it has news: laid out in its place as if it showed (a rendering does that),
    // then drawn over what its place shows now.
    {
      QImage layOut = Blank(QSize(1, 1), dpr);
      label->render(&layOut, QPoint(), QRegion(0, 0, 1, 1), {});
    }
    const QRect area(label->mapTo(window, QPoint(0, 0)), label->size());
    if (area.isEmpty()) return QStringLiteral("%1 would not show").arg(what);
    roomForText = room();
    const QImage ground = canvas.Render(area);
    with = canvas.RenderOver(label, area, ground);
    label->setText(QString());
    without = canvas.RenderOver(label, area, ground);
  }
  return JudgeReading(what, ReadDrawnText(with, without), dpr, roomForText);
}

QString JudgeWhole(QWidget* window, const DrawnLookParts::Part& p) {
  QWidget* part = p.widget;
  if (!part || part->isHidden() || !window->isAncestorOf(part)) return {};
  QRect r = part->rect();
  for (QWidget* cur = part; cur != window; cur = cur->parentWidget()) {
    QWidget* parent = cur->parentWidget();
    r.translate(cur->pos());
    if (cur != part) {
      // Widgets later among the siblings lie on top.
      const QObjectList& siblings = parent->children();
      for (qsizetype i = siblings.indexOf(cur) + 1; i < siblings.size(); ++i) {
        if (!siblings[i]->isWidgetType()) continue;
        const auto* s = static_cast<const QWidget*>(siblings[i]);
        if (s->isWindow() || s->isHidden() || !s->geometry().intersects(r)) continue;
        return QStringLiteral("%1 would be covered by %2").arg(p.what, NameOf(s));
      }
    }
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
    if (area && area->viewport() == parent) {
      // Sideways a scroll area may keep it out of view, as long as it can show it whole.
      if (r.top() < 0 || r.bottom() >= parent->height() || r.width() > parent->width())
        return QStringLiteral("%1 would be cut off").arg(p.what);
      r.moveLeft(std::clamp(r.left(), 0, parent->width() - r.width()));
    } else if (!parent->rect().contains(r)) {
      return QStringLiteral("%1 would be cut off").arg(p.what);
    }
  }
  return {};
}

}  // namespace

QString JudgeDrawnLook(const DrawnLookParts& parts) {
  QWidget* window = parts.window;
  if (!window || window->size().isEmpty()) return {};
  // Everything as it will show: the new palette and fonts handed to every widget (Qt posts
  // that), the layouts the new look asked for, then a rendering of one pixel, which delivers
  // the moves and resizes still pending (and lays out a window that has not been shown yet).
  for (QEvent::Type type :
       {QEvent::ApplicationPaletteChange, QEvent::ApplicationFontChange, QEvent::LayoutRequest}) {
    QCoreApplication::sendPostedEvents(nullptr, type);
  }
  if (window->layout()) window->layout()->activate();
  {
    QImage layOut = Blank(QSize(1, 1), window->devicePixelRatioF());
    window->render(&layOut, QPoint(), QRegion(0, 0, 1, 1));
  }
  for (const DrawnLookParts::Part& p : parts.wholeParts) {
    const QString why = JudgeWhole(window, p);
    if (!why.isEmpty()) return why;
  }
  Canvas canvas(window);
  for (const DrawnLookParts::Text& t : parts.texts) {
    const QString why = JudgeLabel(window, canvas, t);
    if (!why.isEmpty()) return why;
  }
  if (LookMenuBar* bar = parts.menuBar; bar && window->isAncestorOf(bar) && !bar->isHidden()) {
    QString why = JudgeMenuBar(window, canvas, bar);
    if (!why.isEmpty()) return why;
    for (QAction* a : bar->actions()) {
      auto* menu = qobject_cast<LookMenu*>(a->menu());
      if (!menu || !a->isVisible() || !a->isEnabled()) continue;
      why = JudgeMenu(menu, Shown(a->text()) + QStringLiteral(" > "), 1);
      if (!why.isEmpty()) return why;
    }
  }
  return {};
}

}  // namespace ostrel
