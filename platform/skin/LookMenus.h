#pragma once
// A menu bar and a menu that the skin check can have draw one item in a state of its choosing
// (pointed at, opened, ticked) or without its text, so that it sees each item as a person
// would in every state, on pixels rendered off screen, without opening anything on screen.
// Outside such a rendering they draw exactly as Qt's own.

#include <QMenu>
#include <QMenuBar>
#include <QStyle>

#include <optional>

namespace ostrel {

// How items are to be drawn for the next renderings.
struct MenuItemLook {
  // The item drawn in `state`; every other item is drawn as neither selected nor pressed.
  // None: every item as it is.
  const QAction* action = nullptr;
  // Added to the item's own state: QStyle::State_Selected (pointed at, or its menu open in a
  // menu), with QStyle::State_Sunken in a menu bar (its menu open).
  QStyle::State state = QStyle::State_None;
  // For a checkable item: drawn ticked or not, whatever it is now.
  std::optional<bool> checked;
  // Every item without its text (caption, mnemonic and shortcut), all else the same.
  bool noText = false;
};

class LookMenuBar : public QMenuBar {
  Q_OBJECT
 public:
  using QMenuBar::QMenuBar;
  // Applies to the renderings that follow, until cleared with nullopt. Set it only around a
  // rendering: a paint on screen in between would show it.
  void SetItemLook(std::optional<MenuItemLook> look) { look_ = std::move(look); }

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

 private:
  std::optional<MenuItemLook> look_;
};

class LookMenu : public QMenu {
  Q_OBJECT
 public:
  using QMenu::QMenu;
  void SetItemLook(std::optional<MenuItemLook> look) { look_ = std::move(look); }

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

 private:
  std::optional<MenuItemLook> look_;
};

}  // namespace ostrel
