/*
 * Supplies the shared parts of the wave-in table: the texts of the standard result codes, the
 * notification event type and its posting, header preparation that only sets and clears a flag,
 * and fallback answers that a binding without a feature keeps.
 */
#include "platform/audio/WaveInTable.h"

#include <QCoreApplication>

#include <cstring>

namespace ostrel {

// Any other code gets nullptr, which CopyErrorText turns into MMSYSERR_BADERRNUM.
const char* StandardWaveInErrorText(MMRESULT code) {
  switch (code) {
    case MMSYSERR_NOERROR:
      return "The command was carried out.";
    case MMSYSERR_ERROR:
      return "Undefined external error.";
    case MMSYSERR_BADDEVICEID:
      return "A device ID has been used that is out of range for your system.";
    case MMSYSERR_ALLOCATED:
      return "The specified device is already in use.";
    case MMSYSERR_INVALHANDLE:
      return "The device handle is invalid.";
    case MMSYSERR_NODRIVER:
      return "The device is no longer available.";
    case MMSYSERR_NOMEM:
      return "Not enough memory available for this task.";
    case MMSYSERR_NOTSUPPORTED:
      return "This function is not supported.";
    case MMSYSERR_INVALPARAM:
      return "An invalid parameter was passed to a system function.";
    case WAVERR_BADFORMAT:
      return "The specified format is not supported or cannot be translated.";
    case WAVERR_STILLPLAYING:
      return "Cannot perform this operation while media data is still playing.";
    case WAVERR_UNPREPARED:
      return "The wave header was not prepared.";
    default:
      return nullptr;
  }
}

QEvent::Type TWaveInNotifyEvent::EventType() {
  // Registered once on the first call; the function-local static makes that thread-safe, so every
  // event of this kind shares one type id.
  static const auto type = QEvent::Type(QEvent::registerEventType());
  return type;
}

void PostWaveInNotify(QObject* target, std::uint32_t msg, HWAVEIN handle, TWaveHdr* header) {
  // A null target drops the notification without allocating; otherwise Qt's queue owns the event
  // and deletes it after delivery.
  if (target) QCoreApplication::postEvent(target, new TWaveInNotifyEvent(msg, handle, header));
}

MMRESULT TWaveInTable::waveInPrepareHeader(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) {
  if (handle == 0) return MMSYSERR_INVALHANDLE;
  // An lpData of 0 means no data, since Data() returns nullptr for it, so such a header is
  // refused.
  if (!header || size < kWaveHdrBaseSize || !header->Data()) return MMSYSERR_INVALPARAM;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT TWaveInTable::waveInUnprepareHeader(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) {
  if (handle == 0) return MMSYSERR_INVALHANDLE;
  if (!header || size < kWaveHdrBaseSize) return MMSYSERR_INVALPARAM;
  // A buffer still queued at the device keeps its prepared flag.
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

std::string TWaveInTable::DeviceName(int device) {
  TWaveInCaps caps;
  if (waveInGetDevCaps(device, &caps, sizeof caps) != MMSYSERR_NOERROR) return {};
  // strnlen stops at the 32-byte field, so a name without a terminating 0 is cut at the field's
  // end.
  return std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
}

MMRESULT TWaveInTable::waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel,
                                          int channels, const TWaveFormatEx* format,
                                          QObject* target, std::uint32_t flags) {
  // Only channels 0 and 1 map to waveInOpen; for example firstChannel 0 with channels 1 gets
  // MMSYSERR_NOTSUPPORTED.
  if (firstChannel == 0 && channels == 2)
    return waveInOpen(handle, device, format, target, flags);
  return MMSYSERR_NOTSUPPORTED;
}

TDeviceDetails TWaveInTable::DeviceDetails(int) {
  return {};
}

std::uint32_t TWaveInTable::DeviceRate(int) {
  return 0;
}

std::vector<TSourcePort> TWaveInTable::SourcePorts() {
  return {};
}

MMRESULT TWaveInTable::waveInOpenPorts(HWAVEIN*, const std::vector<std::string>&,
                                       const TWaveFormatEx*, QObject*, std::uint32_t) {
  return MMSYSERR_NOTSUPPORTED;
}

TInputLosses TWaveInTable::Losses(HWAVEIN) {
  return {};
}

int TWaveInTable::DeviceOfPort(const std::string&) {
  return -1;
}

MMRESULT TWaveInTable::CopyErrorText(const char* text, char* out, std::uint32_t size) {
  if (!text) return MMSYSERR_BADERRNUM;
  if (!out || size == 0) return MMSYSERR_INVALPARAM;
  // strncpy leaves a cut text unterminated, hence the explicit 0 in the last byte; with size 1 the
  // result is an empty string.
  std::strncpy(out, text, size - 1);
  out[size - 1] = 0;
  return MMSYSERR_NOERROR;
}

}  // namespace ostrel
