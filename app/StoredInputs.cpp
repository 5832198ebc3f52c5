/*
 * Maps each input's chosen source and the network streams onto settings keys, and applies the
 * stored streams to a capture table. Input 3's values live under "multi_3", "multi_3 name" and so
 * on, and stream 2's address under "stream_2 url". Reading and writing build their keys with the
 * same helpers, so what is written is what is read back.
 */
#include "app/StoredInputs.h"

#include <algorithm>

#include "app/Settings.h"
#include "audio/MMWavIn.h"
#include "platform/audio/CombinedWaveIn.h"

namespace ostrel {

namespace {
QString StoredDevice(int k) {
  return QStringLiteral("multi_") + QString::number(k);
}
QString StoredKey(int k, const char* suffix) {
  return StoredDevice(k) + QLatin1String(suffix);
}
QString StreamKey(int n, const char* suffix) {
  return QStringLiteral("stream_") + QString::number(n) + QLatin1String(suffix);
}
}  // namespace

StoredChoice ReadStoredChoice(int k) {
  StoredChoice c;
  // The device number falls back to 0 when nothing is stored.
  c.number = ReadInt(StoredDevice(k), 0);
  c.name = ReadString(StoredKey(k, " name"), {});
  c.ports = ReadString(StoredKey(k, " ports"), {});
  c.source = ReadString(StoredKey(k, " source"), {});
  c.nodes = ReadString(StoredKey(k, " node"), {});
  return c;
}

void WriteStoredChoice(int k, const InputEntry& e) {
  const bool graph = e.kind == InputEntry::kGraph;
  // An entry of kind kNone stores InvalidId in place of its device.
  WriteInt(StoredDevice(k), e.kind == InputEntry::kNone ? InvalidId : e.device);
  WriteString(StoredKey(k, " name"), e.text);
  // A graph entry picked port by port stores its ports under " ports"; otherwise they go under "
  // source". The other key is cleared, so a read sees only one of them. Non-graph entries clear
  // all three.
  WriteString(StoredKey(k, " ports"), graph && e.oneByOne ? JoinNames(e.ports) : QString());
  WriteString(StoredKey(k, " source"), graph && !e.oneByOne ? JoinNames(e.ports) : QString());
  WriteString(StoredKey(k, " node"), graph ? JoinNames(e.nodes) : QString());
}

std::vector<StreamSource> ReadStoredStreams() {
  std::vector<StreamSource> streams;
  for (int n = 1; n <= kMaxStreams; ++n) {
    // Trimming makes a name or address of only blanks count as empty, so that entry is skipped.
    const QString name = ReadString(StreamKey(n, " name"), {}).trimmed();
    const QString url = ReadString(StreamKey(n, " url"), {}).trimmed();
    if (name.isEmpty() || url.isEmpty()) continue;
    // A name stands for one source: the first stream of a name wins.
    const std::string own = name.toStdString();
    // The search is linear over at most kMaxStreams entries, and the order of the store is kept.
    if (std::any_of(streams.begin(), streams.end(),
                    [&](const StreamSource& s) { return s.name == own; }))
      continue;
    streams.push_back({own, url.toStdString()});
  }
  return streams;
}

void ApplyStoredStreams(TWaveInTable* platform) {
  // When the table is a combined one, the streams table it holds takes the place of the direct
  // cast. A null platform casts to null, so nothing is set.
  auto* streams = dynamic_cast<StreamWaveIn*>(platform);
  if (auto* combined = dynamic_cast<CombinedWaveIn*>(platform)) streams = combined->Streams();
  if (streams) streams->SetStreams(ReadStoredStreams());
}

}  // namespace ostrel
