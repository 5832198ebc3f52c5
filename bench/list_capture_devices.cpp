// Lists the capture devices in the order the program numbers them (PortAudio's devices,
// then the JACK clients of a running server), one name per line, so scripts can find a
// device's number.
#include "platform/audio/CombinedWaveIn.h"

#include <cstdio>

int main() {
  auto& table = *ostrel::CombinedWaveIn::Shared();
  const unsigned count = table.waveInGetNumDevs();
  for (unsigned i = 0; i < count; ++i) std::printf("%s\n", table.DeviceName(int(i)).c_str());
  return 0;
}
