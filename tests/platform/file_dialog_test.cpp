// The file dialog component: where it starts, and that showing a folder never reads the
// files listed in it (a pseudo-file such as /proc/kmsg blocks whoever reads it).
#include "platform/FileDialog.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

namespace ostrel {
namespace {

// Runs the real dialog and cancels it; returns the folder it opened in. With `entries`, it
// first waits until that many entries of the folder are listed and asks for everything a
// view shows of each (icon, name, size, type, date).
QString OpenedFolder(TFileDialog& dialog, int entries = 0, bool* listedAll = nullptr) {
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* qt = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!qt) return;
    shown = qt->directory().absolutePath();
    auto* model = qt->findChild<QFileSystemModel*>();
    if (!entries || !model) {
      qt->reject();
      return;
    }
    auto lookAtAll = [&, qt, model] {
      const QModelIndex parent = model->index(shown);
      if (model->rowCount(parent) < entries) return;
      for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int col = 0; col < model->columnCount(parent); ++col) {
          const QModelIndex i = model->index(row, col, parent);
          model->data(i, Qt::DecorationRole);
          model->data(i, Qt::DisplayRole);
        }
      }
      if (listedAll) *listedAll = true;
      qt->reject();
    };
    QObject::connect(model, &QFileSystemModel::rowsInserted, qt, lookAtAll);
    QObject::connect(model, &QFileSystemModel::directoryLoaded, qt, lookAtAll);
    lookAtAll();
    QTimer::singleShot(30000, qt, &QDialog::reject);  // only so that a failure cannot hang
  });
  dialog.Execute();
  return shown;
}

TEST(FileDialog, ListingAFolderNeverOpensTheFilesInIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Files whose kind only their contents tell, and some with known endings.
  const char* names[] = {"noext", "log.txt", "manual.pdf", "data.bin", ".hidden"};
  for (const char* name : names) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n#!/bin/sh\n<?xml version=\"1.0\"?>\n");
  }
  // The kernel reports every open of a file in the folder, whoever does it.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(
      ::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN | IN_ACCESS),
      0);

  TFileDialog dialog(TFileDialog::Save);
  dialog.InitialDir = dir.path();
  bool listed = false;
  EXPECT_EQ(QDir(OpenedFolder(dialog, 4, &listed)), QDir(dir.path()));
  EXPECT_TRUE(listed);

  QStringList opened;
  alignas(inotify_event) char buffer[4096];
  ssize_t n;
  while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (!(e->mask & IN_ISDIR) && e->len) opened << QString::fromLocal8Bit(e->name);
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(watch);
  EXPECT_TRUE(opened.isEmpty()) << opened.join(", ").toStdString();
}

TEST(FileDialog, NeverStartsInAPseudoFileSystemFolder) {
  const QString home = TFileDialog::UserDocumentsFolder();
  EXPECT_FALSE(home.isEmpty());
  struct Case {
    QString initialDir, fileName;
  };
  for (const Case& c : {Case{"/proc", ""}, Case{"/sys/kernel", ""}, Case{"/dev", ""},
                        Case{"", "/proc/x.txt"}, Case{"/proc/self/fd", "/dev/x.txt"}}) {
    SCOPED_TRACE((c.initialDir + " " + c.fileName).toStdString());
    TFileDialog dialog(TFileDialog::Save);
    dialog.InitialDir = c.initialDir;
    dialog.FileName = c.fileName;
    EXPECT_EQ(QDir(OpenedFolder(dialog)), QDir(home));
  }
  for (const char* pseudo : {"/proc", "/proc/1", "/sys", "/dev", "/dev/shm/x", "/sys/../proc"})
    EXPECT_TRUE(TFileDialog::IsPseudoFileSystemPath(pseudo)) << pseudo;
  for (const char* real : {"/tmp", "/home", "/procedures", "/device", "/"})
    EXPECT_FALSE(TFileDialog::IsPseudoFileSystemPath(real)) << real;
}

}  // namespace
}  // namespace ostrel
