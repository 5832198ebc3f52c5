#include "platform/audio/SoundFileDecoder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ostrel {

namespace {

// What a file system entry is when it is not a regular file; empty for a regular file.
QString NotAFile(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return QStringLiteral("it is a folder, not a sound file");
  if (S_ISFIFO(mode)) return QStringLiteral("it is a named pipe, not a sound file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("it is a device, not a sound file");
  if (S_ISSOCK(mode)) return QStringLiteral("it is a socket, not a sound file");
  return QStringLiteral("it is not a regular file");
}

QString SystemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}
}  // namespace

SoundFileDecoder::SoundFileDecoder(int fd, SNDFILE* file, int channels, int rate)
    : fd_(fd),
      file_(file),
      channels_(channels),
      rate_(rate),
      chunkFrames_(std::clamp<std::int64_t>(kChunkSamples / channels, 1, kChunkFrames)),
      chunk_(std::size_t(chunkFrames_) * std::size_t(channels)) {}

SoundFileDecoder::~SoundFileDecoder() {
  sf_close(file_);
  ::close(fd_);
}

std::unique_ptr<SoundFileDecoder> SoundFileDecoder::Open(const QString& path, QString* why) {
  auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return nullptr;
  };
  if (path.isEmpty()) return fail(QStringLiteral("no file is chosen"));
  const QByteArray native = QFile::encodeName(path);
  // Looked at before it is opened: opening a named pipe or a device may wait for ever or
  // act on the device.
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) {
    const int error = errno;
    return fail(error == ENOENT || error == ENOTDIR
                    ? QStringLiteral("the file does not exist")
                    : QStringLiteral("the file cannot be reached: ") + SystemError(error));
  }
  if (const QString kind = NotAFile(st.st_mode); !kind.isEmpty()) return fail(kind);
  // Opened without waiting and looked at once more: the name may have changed hands between.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(QStringLiteral("the file cannot be read: ") + SystemError(errno));
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(QStringLiteral("the file cannot be read: ") + SystemError(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(NotAFile(st.st_mode));
  }
  if (st.st_size == 0) {
    ::close(fd);
    return fail(QStringLiteral("the file is empty"));
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (!file) {
    QString error = QString::fromLocal8Bit(sf_strerror(nullptr)).trimmed();
    if (error.endsWith(QLatin1Char('.'))) error.chop(1);
    ::close(fd);
    return fail(QStringLiteral("it is not a sound file that can be played (%1)").arg(error));
  }
  if (info.channels < 1 || info.samplerate < 1 || info.samplerate > TSoundStream::kMaxRate) {
    sf_close(file);
    ::close(fd);
    return fail(QStringLiteral("its format cannot be played (%1 channels at %2 Hz)")
                    .arg(info.channels)
                    .arg(info.samplerate));
  }
  std::unique_ptr<SoundFileDecoder> sound(
      new SoundFileDecoder(fd, file, info.channels, info.samplerate));
  // The first chunk is read now: a header without sound data is found out here, not when
  // the alarm comes.
  if (!sound->Fill()) return fail(QStringLiteral("it holds no sound"));
  return sound;
}

QString SoundFileDecoder::Check(const QString& path) {
  QString why;
  return Open(path, &why) ? QString() : why;
}

bool SoundFileDecoder::Fill() {
  pos_ = count_ = 0;
  if (ended_) return false;
  const sf_count_t got = sf_readf_float(file_, chunk_.data(), chunkFrames_);
  // A truncated or damaged file plays what could be read.
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  count_ = got;
  return true;
}

std::int64_t SoundFileDecoder::Read(float* out, std::int64_t frames) {
  std::int64_t done = 0;
  while (done < frames) {
    if (pos_ == count_ && !Fill()) break;
    const std::int64_t n = std::min(frames - done, count_ - pos_);
    const float* in = chunk_.data() + pos_ * channels_;
    float* to = out + 2 * done;
    for (std::int64_t f = 0; f < n; ++f, in += channels_) {
      to[2 * f] = in[0];
      to[2 * f + 1] = channels_ > 1 ? in[1] : in[0];
    }
    pos_ += n;
    done += n;
  }
  return done;
}

std::int64_t SoundFileDecoder::HeldFrames() const {
  return std::int64_t(chunk_.capacity()) / channels_;
}

}  // namespace ostrel
