#include "app/StoredInputs.h"

#include "app/Settings.h"
#include "audio/MMWavIn.h"

namespace ostrel {

namespace {
QString StoredDevice(int k) {
  return QStringLiteral("multi_") + QString::number(k);
}
QString StoredKey(int k, const char* suffix) {
  return StoredDevice(k) + QLatin1String(suffix);
}
}  // namespace

StoredChoice ReadStoredChoice(int k) {
  StoredChoice c;
  c.number = ReadInt(StoredDevice(k), 0);
  c.name = ReadString(StoredKey(k, " name"), {});
  c.ports = ReadString(StoredKey(k, " ports"), {});
  c.source = ReadString(StoredKey(k, " source"), {});
  c.nodes = ReadString(StoredKey(k, " node"), {});
  return c;
}

void WriteStoredChoice(int k, const InputEntry& e) {
  const bool graph = e.kind == InputEntry::kGraph;
  WriteInt(StoredDevice(k), e.kind == InputEntry::kNone ? InvalidId : e.device);
  WriteString(StoredKey(k, " name"), e.text);
  WriteString(StoredKey(k, " ports"), graph && e.oneByOne ? JoinNames(e.ports) : QString());
  WriteString(StoredKey(k, " source"), graph && !e.oneByOne ? JoinNames(e.ports) : QString());
  WriteString(StoredKey(k, " node"), graph ? JoinNames(e.nodes) : QString());
}

}  // namespace ostrel
