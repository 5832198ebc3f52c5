#pragma once
// The program's own folders among the user's base folders: $XDG_CACHE_HOME/ostrel and
// $XDG_STATE_HOME/ostrel, or ~/.cache/ostrel and ~/.local/state/ostrel when the variable is
// unset or not an absolute path. Nothing is created here.

#include <QString>

namespace ostrel {

QString UserCacheFolder();
QString UserStateFolder();

}  // namespace ostrel
