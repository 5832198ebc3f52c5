#include "platform/audio/AudioPlayer.h"

#include <QMetaObject>

#include "platform/audio/SoundFileDecoder.h"
#include "platform/audio/SoundResampler.h"
#include "platform/audio/WaveOutSink.h"

namespace ostrel {

TMMAudioPlayer::TMMAudioPlayer(QObject* parent, std::shared_ptr<TAudioSink> sink)
    : QObject(parent), sink_(sink ? std::move(sink) : std::make_shared<WaveOutSink>()) {}

TMMAudioPlayer::~TMMAudioPlayer() {
  if (stop_) stop_->store(true);
  JoinWorker();
}

void TMMAudioPlayer::SetFileName(const QString& name) {
  fileName_ = name;
}

void TMMAudioPlayer::SetDeviceID(int id) {
  deviceId_ = id < -1 ? -1 : id;
}

void TMMAudioPlayer::SetSink(std::shared_ptr<TAudioSink> sink) {
  sink_ = sink ? std::move(sink) : std::make_shared<WaveOutSink>();
}

void TMMAudioPlayer::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void TMMAudioPlayer::Play() {
  if (playing_ || fileName_.isEmpty()) return;
  // The previous worker has already reported its end; it is at most returning.
  JoinWorker();
  playing_ = true;
  const unsigned session = ++session_;
  stop_ = std::make_shared<std::atomic<bool>>(false);
  worker_ = std::thread(
      [this, session, path = fileName_, device = deviceId_, sink = sink_, stop = stop_] {
        QString why;
        bool played = false;
        // Read as it plays: a long file never sits in memory whole.
        std::unique_ptr<TSoundStream> sound = SoundFileDecoder::Open(path, &why);
        // A device that refuses the file's rate gets the sound converted to one it takes.
        if (sound && !stop->load()) {
          const int rate = sink->PlayableRate(device, sound->SampleRate());
          sound = SoundResampler::To(std::move(sound), rate, &why);
        }
        if (sound && !stop->load()) played = sink->Play(device, *sound, *stop, &why);
        // Playing that was asked to stop has not failed.
        if (played || stop->load())
          why.clear();
        else if (why.isEmpty())
          why = QStringLiteral("the output device could not play it");
        // The destructor joins this thread before the object goes, so `this` is alive here;
        // the queued call runs on the GUI thread.
        QMetaObject::invokeMethod(
            this, [this, session, played, path, why] { Finished(session, played, path, why); },
            Qt::QueuedConnection);
      });
}

void TMMAudioPlayer::Stop() {
  if (playing_ && stop_) stop_->store(true);
}

void TMMAudioPlayer::Finished(unsigned session, bool played, const QString& path,
                              const QString& why) {
  if (session != session_ || !playing_) return;
  playing_ = false;
  if (!played) {
    if (why.isEmpty()) return;
    if (OnFail) OnFail(path, why);
    emit Failed(path, why);
    return;
  }
  if (OnStop) OnStop();
  emit Stopped();
}

}  // namespace ostrel
