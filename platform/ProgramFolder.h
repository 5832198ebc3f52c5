#pragma once
// Where the program's own files (skins, manual) are found: beside the executable in a build
// tree, in the installed data folder (share/ostrel beside lib/ostrel) once installed.

#include <QString>

namespace ostrel {

// The folder of the running executable, without a trailing '/'.
QString ProgramFolder();

// The folder of the program's data, without a trailing '/': the program's folder when a
// "skins" folder lies there (a build tree), else the installed data folder when it exists,
// else the program's folder. Found from the program's own place, never from the current
// folder, so the program may be started from anywhere.
QString DataFolder();

// Points ProgramFolder() at another folder, so that tests can run the program's windows
// against files of their own; an empty folder restores the executable's folder.
void SetProgramFolder(const QString& folder);

}  // namespace ostrel
