#pragma once
// Whether a JACK server answers on the server name this program would join: the launcher
// asks it (through --jack-server-answers) to choose between the system's libjack and
// PipeWire's, by asking the server itself rather than looking for a process by its name.

namespace ostrel {

// Opens a JACK client without ever starting a server, on JACK_DEFAULT_SERVER or else
// "default" as libjack chooses, and closes it again at once. Prints nothing.
bool JackServerAnswers();

}  // namespace ostrel
