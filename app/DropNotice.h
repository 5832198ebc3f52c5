#pragma once
// Tells the user, while the program runs, that captured audio was lost: an amber "audio
// dropped" at the left end of the title panel, its tooltip saying how much, shown from the
// first loss until ten seconds pass without a new one. The panel's own caption (the meter
// standard) stays as it is. A studio machine that cannot keep up must not go unnoticed
// until the program ends.

#include <QLabel>
#include <QString>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace ostrel {

class DropNotice : public QObject {
  Q_OBJECT
 public:
  struct Losses {
    std::uint64_t frames = 0;    // dropped because the program fell behind
    std::uint64_t overruns = 0;  // reported lost by the audio system
    QString perInput;            // which inputs lost what, one line each; may be empty
  };
  using Counter = std::function<Losses()>;
  static constexpr int kPollMs = 1000;
  static constexpr int kQuietPolls = 10;  // polls without a new loss before it hides

  // Places the notice in `panel`; `counter` reads the losses so far.
  DropNotice(QLabel* panel, Counter counter);

  // One look at the counter (the timer does this every kPollMs).
  void Poll();
  QLabel* Label() const { return label_; }
  bool Showing() const { return showing_; }

 private:
  Counter counter_;
  QLabel* label_;
  QTimer timer_;
  Losses seen_;
  int quiet_ = 0;
  bool showing_ = false;
};

}  // namespace ostrel
