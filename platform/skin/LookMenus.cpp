/*
 * Both overrides let Qt fill in each item's style option first and only then rewrite it from the
 * look set, so the check's chosen states sit on top of Qt's own.
 */
#include "platform/skin/LookMenus.h"

#include <QStyleOptionMenuItem>

namespace ostrel {

namespace {
void ApplyLook(const MenuItemLook& look, QStyleOptionMenuItem* option, const QAction* action,
               QStyle::State withSelection) {
  if (look.action) {
    // Clears every item's selected and pressed state, so only the chosen action shows one.
    option->state &= ~(QStyle::State_Selected | QStyle::State_Sunken);
    if (action == look.action) {
      option->state |= look.state;
      if (look.state & QStyle::State_Selected) option->state |= withSelection;
      if (look.checked && option->checkType != QStyleOptionMenuItem::NotCheckable)
        option->checked = *look.checked;
    }
  }
  // Applies to every item, whichever action is chosen, or none.
  if (look.noText) option->text.clear();
}
}  // namespace

void LookMenuBar::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
  QMenuBar::initStyleOption(option, action);
  // A menu bar with a current item has the keyboard's attention: its items say so.
  if (look_) ApplyLook(*look_, option, action, QStyle::State_HasFocus);
}

void LookMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
  QMenu::initStyleOption(option, action);
  if (look_) ApplyLook(*look_, option, action, QStyle::State_None);
}

}  // namespace ostrel
