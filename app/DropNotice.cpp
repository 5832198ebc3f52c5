#include "app/DropNotice.h"

#include <QHBoxLayout>

namespace ostrel {

DropNotice::DropNotice(QLabel* panel, Counter counter)
    : QObject(panel), counter_(std::move(counter)), label_(new QLabel(panel)) {
  setObjectName(QStringLiteral("DropNotice"));
  label_->setObjectName(QStringLiteral("DropNoticeLabel"));
  label_->setText(QStringLiteral("audio dropped"));
  QFont f = panel->font();
  f.setPixelSize(11);
  label_->setFont(f);
  // Amber, a warning: red in this panel says that an input is lost altogether. Filled, so
  // that in a narrow window it covers the caption cleanly rather than mixing with it.
  QPalette pal = label_->palette();
  pal.setColor(QPalette::WindowText, QColor(0xC8, 0x64, 0x00));
  pal.setColor(QPalette::Window, Qt::white);
  label_->setPalette(pal);
  label_->setAutoFillBackground(true);
  label_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  // At the left end; the right end belongs to the lost-inputs notice.
  auto* row = qobject_cast<QHBoxLayout*>(panel->layout());
  if (!row) {
    row = new QHBoxLayout(panel);
    row->setContentsMargins(3, 0, 3, 0);
    row->addStretch(1);
  }
  row->insertWidget(0, label_);
  label_->hide();
  if (counter_) seen_ = counter_();  // what was lost before the notice existed is old news
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, &DropNotice::Poll);
  timer_.start();
}

void DropNotice::Poll() {
  if (!counter_) return;
  const Losses now = counter_();
  if (now.frames > seen_.frames || now.overruns > seen_.overruns) {
    seen_ = now;
    quiet_ = 0;
    QString tip =
        QStringLiteral("Captured audio was lost while the meters ran: %1 frames dropped because "
                       "the program fell behind, %2 input overruns reported by the audio system.")
            .arg(now.frames)
            .arg(now.overruns);
    if (!now.perInput.isEmpty()) tip += QLatin1Char('\n') + now.perInput;
    label_->setToolTip(tip);
    showing_ = true;
    label_->show();
    return;
  }
  if (showing_ && ++quiet_ >= kQuietPolls) {
    showing_ = false;
    label_->hide();
  }
}

}  // namespace ostrel
