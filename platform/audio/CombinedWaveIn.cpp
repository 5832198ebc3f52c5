/*
 * Presents several capture bindings as one device table and routes each call to one of them.
 * Device numbers go through Route: it walks parts_ in order, subtracts each part's list length,
 * and turns the number into a part and that binding's own number. Handles go through ByHandle,
 * which holds pointers into parts_ sorted by first handle. Lists come from Devices: a part marked
 * fixed is read once, any other is read again on each call, so numbers and Offset follow the
 * bindings' current lists.
 */
#include "platform/audio/CombinedWaveIn.h"

#include <algorithm>
#include <stdexcept>

#include "platform/audio/StreamHealth.h"

namespace ostrel {

CombinedWaveIn::CombinedWaveIn(std::vector<Part> parts) {
  if (parts.empty()) throw std::invalid_argument("CombinedWaveIn: no bindings");
  parts_.reserve(parts.size());
  for (Part& p : parts) {
    if (!p.binding) throw std::invalid_argument("CombinedWaveIn: a part without a binding");
    // Each part starts unread with an empty list, so the first Devices call always asks the
    // binding.
    parts_.push_back(Listed{std::move(p), {}, false});
  }
  for (Listed& l : parts_) {
    byHandle_.push_back(&l);
    // Every part whose binding is a StreamWaveIn sets streams_; with several such parts, the last
    // in order wins.
    if (auto streams = std::dynamic_pointer_cast<StreamWaveIn>(l.part.binding)) streams_ = streams;
  }
  // Highest first handle first lets ByHandle return the first range start at or below a handle.
  // For example, with starts 1000 and 2000 the order is [2000, 1000], and handle 1500 goes to the
  // part starting at 1000.
  std::sort(byHandle_.begin(), byHandle_.end(), [](const Listed* a, const Listed* b) {
    return a->part.binding->FirstHandle() > b->part.binding->FirstHandle();
  });
  // After the sort, equal first handles sit next to each other, so comparing neighbours finds any
  // duplicate.
  for (std::size_t i = 1; i < byHandle_.size(); ++i)
    if (byHandle_[i]->part.binding->FirstHandle() == byHandle_[i - 1]->part.binding->FirstHandle())
      throw std::invalid_argument("CombinedWaveIn: two bindings with the same first handle");
}

CombinedWaveIn::CombinedWaveIn(std::shared_ptr<PortAudioWaveIn> portAudio,
                               std::shared_ptr<JackWaveIn> jack)
    : CombinedWaveIn(std::vector<Part>{
          // PortAudio's list is fixed once it started.
          Part{portAudio, [pa = portAudio.get()](int d) { return !pa->ThroughJack(d); }, true},
          Part{jack, {}, false, JackWaveIn::kNoServer, JackWaveIn::kNoServer + 100}}) {
  // The delegated constructor's Part holds its own copy of the pointer, so moving `jack` here
  // leaves that part intact.
  jack_ = std::move(jack);
}

CombinedWaveIn::CombinedWaveIn(std::shared_ptr<PortAudioWaveIn> portAudio,
                               std::shared_ptr<StreamWaveIn> streams,
                               std::shared_ptr<JackWaveIn> jack)
    : CombinedWaveIn(std::vector<Part>{
          Part{portAudio, [pa = portAudio.get()](int d) { return !pa->ThroughJack(d); }, true},
          // Read on every call, as cheap as a list in memory: a stream added shows at once.
          Part{streams, {}, false, kStreamCodeBase, kStreamCodeEnd},
          Part{jack, {}, false, JackWaveIn::kNoServer, JackWaveIn::kNoServer + 100}}) {
  jack_ = std::move(jack);
  streams_ = std::move(streams);
}

std::shared_ptr<CombinedWaveIn> CombinedWaveIn::Shared() {
  // A function-local static is built once, on the first call, and C++ makes that first
  // construction thread-safe; later calls return the same table.
  static const auto shared = std::make_shared<CombinedWaveIn>(
      PortAudioWaveIn::Shared(), std::make_shared<StreamWaveIn>(), std::make_shared<JackWaveIn>());
  return shared;
}

bool CombinedWaveIn::Mapped(const Listed& l) const {
  // Only the last part, and only when it has no filter, goes unmapped.
  return &l != &parts_.back() || l.part.offers;
}

const std::vector<int>& CombinedWaveIn::Devices(Listed& l) {
  // A fixed list already read is returned as it is; anything else is cleared and read again.
  if (l.read && l.part.fixedList) return l.devices;
  l.read = true;
  l.devices.clear();
  const int count = int(l.part.binding->waveInGetNumDevs());
  for (int d = 0; d < count; ++d)
    if (!l.part.offers || l.part.offers(d)) l.devices.push_back(d);
  return l.devices;
}

bool CombinedWaveIn::Route(int device, Listed*& part, int& inner) {
  // -1 goes to the first part unchanged, as its default device.
  if (device == -1) {
    part = &parts_.front();
    inner = -1;
    return true;
  }
  if (device < 0) return false;
  for (Listed& l : parts_) {
    // Reached only for an unmapped last part, which takes whatever number remains. For example,
    // with 3 PortAudio devices and no streams, device 5 becomes JACK number 2.
    if (!Mapped(l)) {
      part = &l;
      inner = device;
      return true;
    }
    const auto& list = Devices(l);
    if (device < int(list.size())) {
      part = &l;
      inner = list[std::size_t(device)];
      return true;
    }
    // The number is made relative to the next part before that part is tried.
    device -= int(list.size());
  }
  return false;
}

int CombinedWaveIn::Offset(const Listed& l) {
  int offset = 0;
  for (Listed& p : parts_) {
    if (&p == &l) break;
    // Each earlier part's list may be read again here, so the offset matches the lists Route would
    // use.
    offset += int(Devices(p).size());
  }
  return offset;
}

CombinedWaveIn::Listed& CombinedWaveIn::ByHandle(HWAVEIN handle) {
  // Ranges are checked from the highest start down, so the first start at or below the handle is
  // the one that holds it.
  for (Listed* l : byHandle_)
    if (handle >= l->part.binding->FirstHandle()) return *l;
  // Below every range: the lowest binding answers that it does not know the handle.
  return *byHandle_.back();
}

bool CombinedWaveIn::IsJackDevice(int device) {
  Listed* part = nullptr;
  int inner = 0;
  // jack_ is null in a table made from a bare list of parts, and then no device counts as JACK.
  return jack_ && Route(device, part, inner) && part->part.binding == jack_;
}

std::uint32_t CombinedWaveIn::waveInGetNumDevs() {
  std::uint32_t count = 0;
  for (Listed& l : parts_)
    count += Mapped(l) ? std::uint32_t(Devices(l).size()) : l.part.binding->waveInGetNumDevs();
  return count;
}

MMRESULT CombinedWaveIn::waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) {
  Listed* part = nullptr;
  int inner = 0;
  if (!Route(device, part, inner)) return MMSYSERR_BADDEVICEID;
  return part->part.binding->waveInGetDevCaps(inner, caps, size);
}

MMRESULT CombinedWaveIn::waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) {
  // A code outside every part's range falls through to the first part's texts.
  for (Listed& l : parts_)
    if (code >= l.part.firstCode && code < l.part.endCode)
      return l.part.binding->waveInGetErrorText(code, text, size);
  return parts_.front().part.binding->waveInGetErrorText(code, text, size);
}

std::string CombinedWaveIn::DeviceName(int device) {
  Listed* part = nullptr;
  int inner = 0;
  if (!Route(device, part, inner)) return {};
  return part->part.binding->DeviceName(inner);
}

TDeviceDetails CombinedWaveIn::DeviceDetails(int device) {
  Listed* part = nullptr;
  int inner = 0;
  if (!Route(device, part, inner)) return {};
  return part->part.binding->DeviceDetails(inner);
}

std::uint32_t CombinedWaveIn::DeviceRate(int device) {
  Listed* part = nullptr;
  int inner = 0;
  if (!Route(device, part, inner)) return 0;
  return part->part.binding->DeviceRate(inner);
}

std::vector<TSourcePort> CombinedWaveIn::SourcePorts() {
  std::vector<TSourcePort> all;
  for (Listed& l : parts_) {
    std::vector<TSourcePort> own = l.part.binding->SourcePorts();
    all.insert(all.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  }
  return all;
}

MMRESULT CombinedWaveIn::waveInOpenPorts(HWAVEIN* handle, const std::vector<std::string>& ports,
                                         const TWaveFormatEx* format, QObject* target,
                                         std::uint32_t flags) {
  // The port's owner is found by asking each binding for the first port's device; the remaining
  // ports go to that same binding.
  if (!ports.empty())
    for (Listed& l : parts_)
      if (l.part.binding->DeviceOfPort(ports.front()) >= 0)
        return l.part.binding->waveInOpenPorts(handle, ports, format, target, flags);
  // With no owner, the first binding that does not reject opening by ports answers, whether with
  // success or with its own error.
  for (Listed& l : parts_) {
    const MMRESULT r = l.part.binding->waveInOpenPorts(handle, ports, format, target, flags);
    if (r != MMSYSERR_NOTSUPPORTED) return r;
  }
  return MMSYSERR_NOTSUPPORTED;
}

int CombinedWaveIn::DeviceOfPort(const std::string& port) {
  for (Listed& l : parts_) {
    const int inner = l.part.binding->DeviceOfPort(port);
    if (inner < 0) continue;
    // An unmapped part's numbers map one to one after its offset.
    if (!Mapped(l)) return Offset(l) + inner;
    const auto& list = Devices(l);
    const auto it = std::find(list.begin(), list.end(), inner);
    // A device the part's filter leaves out has no number here, so the search goes on to the next
    // part.
    if (it != list.end()) return Offset(l) + int(it - list.begin());
  }
  return -1;
}

std::string CombinedWaveIn::NowPlaying(int device) {
  Listed* part = nullptr;
  int inner = 0;
  if (!Route(device, part, inner)) return {};
  return part->part.binding->NowPlaying(inner);
}

MMRESULT CombinedWaveIn::waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format,
                                    QObject* target, std::uint32_t flags) {
  Listed* part = nullptr;
  int inner = 0;
  if (!Route(device, part, inner)) return MMSYSERR_BADDEVICEID;
  return part->part.binding->waveInOpen(handle, inner, format, target, flags);
}

MMRESULT CombinedWaveIn::waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel,
                                            int channels, const TWaveFormatEx* format,
                                            QObject* target, std::uint32_t flags) {
  Listed* part = nullptr;
  int inner = 0;
  if (!Route(device, part, inner)) return MMSYSERR_BADDEVICEID;
  return part->part.binding->waveInOpenChannels(handle, inner, firstChannel, channels, format,
                                                target, flags);
}

TInputLosses CombinedWaveIn::Losses(HWAVEIN handle) {
  // Each handle call goes to the binding whose range holds the handle; no device numbers are
  // involved.
  return ByHandle(handle).part.binding->Losses(handle);
}

bool CombinedWaveIn::SetFloatTap(HWAVEIN handle, FloatTap tap) {
  return ByHandle(handle).part.binding->SetFloatTap(handle, std::move(tap));
}

MMRESULT CombinedWaveIn::waveInClose(HWAVEIN handle) {
  return ByHandle(handle).part.binding->waveInClose(handle);
}

MMRESULT CombinedWaveIn::waveInPrepareHeader(HWAVEIN handle, TWaveHdr* header,
                                             std::uint32_t size) {
  return ByHandle(handle).part.binding->waveInPrepareHeader(handle, header, size);
}

MMRESULT CombinedWaveIn::waveInUnprepareHeader(HWAVEIN handle, TWaveHdr* header,
                                               std::uint32_t size) {
  return ByHandle(handle).part.binding->waveInUnprepareHeader(handle, header, size);
}

MMRESULT CombinedWaveIn::waveInAddBuffer(HWAVEIN handle, TWaveHdr* header, std::uint32_t size) {
  return ByHandle(handle).part.binding->waveInAddBuffer(handle, header, size);
}

MMRESULT CombinedWaveIn::waveInStart(HWAVEIN handle) {
  return ByHandle(handle).part.binding->waveInStart(handle);
}

MMRESULT CombinedWaveIn::waveInStop(HWAVEIN handle) {
  return ByHandle(handle).part.binding->waveInStop(handle);
}

MMRESULT CombinedWaveIn::waveInReset(HWAVEIN handle) {
  return ByHandle(handle).part.binding->waveInReset(handle);
}

MMRESULT CombinedWaveIn::waveInGetPosition(HWAVEIN handle, std::uint32_t* bytes) {
  return ByHandle(handle).part.binding->waveInGetPosition(handle, bytes);
}

MMRESULT CombinedWaveIn::waveInGetID(HWAVEIN handle, std::uint32_t* device) {
  // The output pointer is checked before any binding is asked.
  if (!device) return MMSYSERR_INVALPARAM;
  Listed& l = ByHandle(handle);
  std::uint32_t inner = 0;
  const MMRESULT r = l.part.binding->waveInGetID(handle, &inner);
  if (r != MMSYSERR_NOERROR) return r;
  // An unmapped part's device number is its offset plus the binding's number.
  if (!Mapped(l)) {
    *device = std::uint32_t(Offset(l)) + inner;
    return MMSYSERR_NOERROR;
  }
  // The default device reads back as -1; any other as its place in the table.
  const auto& list = Devices(l);
  const auto it = std::find(list.begin(), list.end(), int(inner));
  *device = it == list.end() ? inner : std::uint32_t(Offset(l) + int(it - list.begin()));
  return MMSYSERR_NOERROR;
}

}  // namespace ostrel
