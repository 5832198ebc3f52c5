#pragma once
// Where each capture input's choice of source lives in the settings store ("multi_k" and
// its " name", " ports", " source" and " node" values), read and written in one place for
// the input setup window and the headless service alike.

#include <vector>

#include "audio/InputChoice.h"
#include "audio/InputEntries.h"
#include "platform/audio/StreamWaveIn.h"

class TWaveInTable;

namespace ostrel {

// Input k's (1..12) stored choice; empty parts where nothing is stored.
StoredChoice ReadStoredChoice(int k);
// Stores `entry` as input k's choice.
void WriteStoredChoice(int k, const InputEntry& entry);

// The network streams stored as "stream_n name" and "stream_n url", n = 1..kMaxStreams, in
// that order; an entry without a name or an address is left out, and of two with one name
// the first counts.
inline constexpr int kMaxStreams = 99;
std::vector<StreamSource> ReadStoredStreams();
// Gives the stored streams to the capture table `platform` (the combined table, or the
// streams' own), so that they are among its sources; anything else is left alone.
void ApplyStoredStreams(TWaveInTable* platform);

}  // namespace ostrel
