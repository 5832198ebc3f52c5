#pragma once
// What the desktop knows the program by: the application title "Ostrel" (task bar, window
// switcher, message boxes), the menu entry it belongs to (ostrel.desktop, whose
// StartupWMClass matches the windows' WM_CLASS) and the icon every window carries.

namespace ostrel {

// Sets the application's name, version, desktop entry and window icon. Call once, after the
// application object exists and before the first window is created.
void SetProgramIdentity();

}  // namespace ostrel
