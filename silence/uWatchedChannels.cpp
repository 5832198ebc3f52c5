/*
 * Builds a dialog with one check box per silence-detector channel, fills it from a SilenceDetector
 * and writes the choice back. Load sets each box's text and tick from the detector; after the
 * dialog is accepted, Apply pushes every box's state into the detector and stores it as a setting,
 * one key per channel. The boxes sit in Watch at the channel's own number, so slot 0 stays empty.
 */
#include "silence/uWatchedChannels.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Settings.h"
#include "platform/OneLine.h"
#include "silence/SilenceDetector.h"

namespace ostrel {

TfWatchedChannels::TfWatchedChannels(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fWatchedChannels"));
  setWindowTitle(QStringLiteral("Watched channels"));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(
      QStringLiteral("The silence watch looks at the ticked channels. Leave out a channel "
                     "that is meant to be quiet: it never alarms and never runs an action."),
      this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  auto* grid = new QGridLayout;
  // Three columns of eight, in the order of the strips.
  for (int n = 1; n <= SilenceDetector::kChannels; ++n) {
    Watch[std::size_t(n)] = new QCheckBox(this);
    Watch[std::size_t(n)]->setObjectName(QStringLiteral("cb_watch%1").arg(n));
    grid->addWidget(Watch[std::size_t(n)], (n - 1) % 8, (n - 1) / 8);
  }
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btn_ok = new QPushButton(QStringLiteral("OK"), this);
  btn_ok->setObjectName(QStringLiteral("btn_ok"));
  btn_ok->setDefault(true);
  btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
  buttons->addWidget(btn_ok);
  buttons->addWidget(btn_cancel);
  layout->addLayout(buttons);
  connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfWatchedChannels::Load(const SilenceDetector& detector,
                             const std::function<QString(int)>& labelOf) {
  for (int n = 1; n <= SilenceDetector::kChannels; ++n) {
    // An empty labelOf leaves every box named by its number alone, and so does a label that trims
    // to nothing.
    const QString label = labelOf ? OneLine(labelOf(n).trimmed()) : QString();
    Watch[std::size_t(n)]->setText(label.isEmpty() ? QString::number(n)
                                                   : QStringLiteral("%1  %2").arg(n).arg(label));
    Watch[std::size_t(n)]->setChecked(!detector.Ignored(n));
  }
}

void TfWatchedChannels::Apply(SilenceDetector& detector) const {
  for (int n = 1; n <= SilenceDetector::kChannels; ++n) {
    // Every channel is set and written, ticked or not, and the key holds true for a channel left
    // out.
    const bool ignored = !Watch[std::size_t(n)]->isChecked();
    detector.SetIgnored(n, ignored);
    WriteBool(QStringLiteral("Silence Ignore%1").arg(n), ignored);
  }
}

}  // namespace ostrel
