#pragma once
// The program's settings store: two stateless operations on named, typed values under
// one key of the per-user store (see platform/RegistryStore.h for where they live).

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace ostrel {

// Predefined root handles; only 0x80000000 .. 0x80000006 are honoured, anything else
// means the current user's root. Kept for the described interface; this program uses only
// HKEY_CURRENT_USER.
using RootKey = std::uint32_t;
inline constexpr RootKey HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr RootKey HKEY_CURRENT_USER = 0x80000001u;
inline constexpr RootKey HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr RootKey HKEY_USERS = 0x80000003u;
inline constexpr RootKey HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr RootKey HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr RootKey HKEY_DYN_DATA = 0x80000006u;

// The one key every setting of the program lives under.
inline const QString kProgramKey = QStringLiteral("Quandrel\\Brisolt 2013");

// The 8-byte kinds the store accepts beside integers, booleans and text.
struct Currency {  // fixed point, value × 10000
  std::int64_t scaled = 0;
  bool operator==(const Currency&) const = default;
};
struct DateTime {  // days since 1899-12-30, fraction is the time of day
  double days = 0.0;
  bool operator==(const DateTime&) const = default;
};

// A tagged setting value. std::monostate is "no value of a storable kind": writing it
// writes nothing.
using SettingValue =
    std::variant<std::monostate, std::int32_t, bool, QString, double, Currency, DateTime>;

// Writes one value; every failure is silent. The value is committed when this returns.
void WriteSetting(RootKey root, const QString& path, const QString& name,
                  const SettingValue& value);

// Reads one value converted to the kind of `def`; a missing key or value, a value of
// another kind, or any failure yields `def`.
SettingValue ReadSetting(RootKey root, const QString& path, const QString& name,
                         const SettingValue& def);

// The stored value converted to the kind of `kind`, or nothing when no such value is stored
// (missing, of another kind, or the read failed): what ReadSetting gives before it falls
// back on its default.
std::optional<SettingValue> ReadStoredSetting(RootKey root, const QString& path,
                                              const QString& name, const SettingValue& kind);

// Convenience for the program's own key and the three kinds it stores.
std::int32_t ReadInt(const QString& name, std::int32_t def);
bool ReadBool(const QString& name, bool def);
QString ReadString(const QString& name, const QString& def);
void WriteInt(const QString& name, std::int32_t value);
void WriteBool(const QString& name, bool value);
void WriteString(const QString& name, const QString& value);

// Writes made while a group lives are stored as one: all of them, or (when any of them fails)
// none, the values stored before staying as they were. Groups nest; the outermost commits
// when it ends, or at Commit.
class SettingsGroup {
 public:
  SettingsGroup();
  ~SettingsGroup();
  SettingsGroup(const SettingsGroup&) = delete;
  SettingsGroup& operator=(const SettingsGroup&) = delete;
  // Ends the group now; true when everything written in it is stored.
  bool Commit();

 private:
  bool open_ = false;
};

// Told when a write to a store that should take it fails (a full disk, an I/O error, a
// quota), with the system's reason; once for a group. A store opened read-only or unusable
// is told at start instead (SettingsStoreProblem) and does not call this.
using SettingsFailureHandler = std::function<void(const QString& why)>;
SettingsFailureHandler SetSettingsFailureHandler(SettingsFailureHandler handler);

// What the user must be told when the store cannot keep settings (opened read-only, or
// unusable so that defaults are in force): the path and the system's reason. Empty while
// the store is writable. Opens the store when it is not open yet.
QString SettingsStoreProblem();

}  // namespace ostrel
