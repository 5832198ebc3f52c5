/*
 * Colour picker button: the face paints the current value, and a click pops up a lazily built menu
 * of twenty named swatches plus an "&Other..." entry. Both the swatches and "&Other..." end in
 * SetValue, which alone stores the colour, repaints and runs OnChange. "&Other..." asks a
 * process-wide chooser function and falls back to the Qt colour dialog when it is empty. Swatch
 * and OtherAction build the menu first, so tests can reach its buttons without opening it.
 */
#include "platform/controls/MMColorButton.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWidgetAction>

namespace ostrel {

namespace {
constexpr int kPaletteColumns = 5;
constexpr int kSwatchSize = 18;

// One chooser shared by every button; an empty function here means the standard dialog is used.
TMMColorButton::OtherChooser& Chooser() {
  static TMMColorButton::OtherChooser chooser;
  return chooser;
}

// QColorDialog returns an invalid colour on cancel, which becomes nullopt, so the value stays.
std::optional<TColor> StandardDialog(TColor current, QWidget* parent) {
  const QColor picked = QColorDialog::getColor(ToQColor(current), parent, QStringLiteral("Color"));
  if (!picked.isValid()) return std::nullopt;
  return FromQColor(picked);
}

// The outline is drawn at size - 1 so that the whole 18-pixel frame lands inside the pixmap.
QIcon SwatchIcon(TColor c) {
  QPixmap pm(kSwatchSize, kSwatchSize);
  pm.fill(ToQColor(c));
  QPainter p(&pm);
  p.setPen(Qt::darkGray);
  p.drawRect(0, 0, kSwatchSize - 1, kSwatchSize - 1);
  return QIcon(pm);
}
}  // namespace

TMMColorButton::TMMColorButton(QWidget* parent) : QPushButton(parent) {
  setMinimumSize(40, 20);
  // Return in a dialog's edit field must not pop up a palette.
  setAutoDefault(false);
  // The menu opens just below the button's bottom-left corner.
  connect(this, &QPushButton::clicked, this,
          [this] { Menu()->popup(mapToGlobal(QPoint(0, height()))); });
}

const std::vector<NamedColor>& TMMColorButton::Palette() {
  // The sixteen standard colours, then the four extra desktop ones.
  static const std::vector<NamedColor> palette{
      {"clBlack", clBlack}, {"clMaroon", clMaroon},     {"clGreen", clGreen},
      {"clOlive", clOlive}, {"clNavy", clNavy},         {"clPurple", clPurple},
      {"clTeal", clTeal},   {"clGray", clGray},         {"clSilver", clSilver},
      {"clRed", clRed},     {"clLime", clLime},         {"clYellow", clYellow},
      {"clBlue", clBlue},   {"clFuchsia", clFuchsia},   {"clAqua", clAqua},
      {"clWhite", clWhite}, {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
      {"clCream", clCream}, {"clMedGray", 0xA4A0A0},
  };
  return palette;
}

// Static, so it changes "&Other..." for all buttons, including those already built.
void TMMColorButton::SetOtherChooser(OtherChooser chooser) {
  Chooser() = std::move(chooser);
}

QMenu* TMMColorButton::Menu() {
  EnsureMenu();
  return menu_;
}

QAction* TMMColorButton::OtherAction() {
  EnsureMenu();
  return other_;
}

void TMMColorButton::EnsureMenu() {
  // Built once. menu_ is parented to the button, so it is deleted with it.
  if (menu_) return;
  menu_ = new QMenu(this);
  auto* grid = new QWidget(menu_);
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  const auto& palette = Palette();
  for (int i = 0; i < int(palette.size()); ++i) {
    auto* b = new QToolButton(grid);
    b->setObjectName(QString::fromLatin1(palette[i].name));
    // mid(2) drops the two-letter prefix: "clLime" shows as "Lime".
    b->setToolTip(QString::fromLatin1(palette[i].name).mid(2));
    b->setAutoRaise(true);
    b->setIcon(SwatchIcon(palette[i].color));
    b->setIconSize(QSize(kSwatchSize, kSwatchSize));
    const TColor c = palette[i].color;
    // Each swatch captures its own colour by value. The menu is hidden before SetValue, so
    // OnChange runs with the menu closed.
    connect(b, &QToolButton::clicked, this, [this, c] {
      menu_->hide();
      SetValue(c);
    });
    // Index 7 with five columns lands in row 1, column 2; the twenty entries fill four rows.
    layout->addWidget(b, i / kPaletteColumns, i % kPaletteColumns);
    swatches_.push_back(b);
  }
  auto* gridAction = new QWidgetAction(menu_);
  gridAction->setDefaultWidget(grid);
  menu_->addAction(gridAction);
  menu_->addSeparator();
  other_ = menu_->addAction(QStringLiteral("&Other..."));
  connect(other_, &QAction::triggered, this, &TMMColorButton::ChooseOther);
}

QToolButton* TMMColorButton::Swatch(int index) {
  EnsureMenu();
  return index >= 0 && index < int(swatches_.size()) ? swatches_[index] : nullptr;
}

void TMMColorButton::ChooseOther() {
  const OtherChooser& chooser = Chooser();
  const std::optional<TColor> picked =
      chooser ? chooser(value_, this) : StandardDialog(value_, this);
  // Only the low 24 bits are kept, so any high byte the chooser returns is dropped.
  if (picked) SetValue(*picked & 0xFFFFFF);
}

void TMMColorButton::SetValue(TColor c) {
  // An equal value neither repaints nor runs OnChange.
  if (c == value_) return;
  value_ = c;
  update();
  if (OnChange) OnChange();
}

void TMMColorButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  // The colour fills the face inside the bevel, with a small drop-down mark at the right.
  QStyleOptionButton opt;
  initStyleOption(&opt);
  const QRect face = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
  const int arrowWidth = 10;
  // Two pixels of margin all round, plus 14 more on the right (10 + 4) to hold the arrow.
  QRect swatch = face.adjusted(2, 2, -arrowWidth - 4, -2);
  QPainter p(this);
  p.fillRect(swatch, ToQColor(value_));
  p.setPen(isEnabled() ? Qt::black : Qt::gray);
  p.drawRect(swatch.adjusted(0, 0, -1, -1));
  // The arrow is 7 pixels wide and 4 high, 4 pixels right of the swatch and vertically centred on
  // the face.
  const int ax = swatch.right() + 4, ay = face.center().y() - 1;
  const QPoint arrow[3] = {{ax, ay}, {ax + 6, ay}, {ax + 3, ay + 3}};
  p.setBrush(p.pen().color());
  p.drawPolygon(arrow, 3);
}

}  // namespace ostrel
