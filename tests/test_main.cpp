// Test entry shared by every test program: a headless Qt application with the program's
// fonts and a private, empty settings folder, so no test ever reads or writes the user's
// real settings.
#include "platform/ProgramFonts.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  ostrel::LoadProgramFonts();  // the faces the program loads at start
  return RUN_ALL_TESTS();
}
