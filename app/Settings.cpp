/*
 * Maps the program's typed setting values onto registry-style values in the per-user
 * RegistryStore, and back again. Writes turn each SettingValue kind into a REG_DWORD, a REG_SZ or
 * an 8-byte REG_BINARY. Reads use the kind of the default to pick the matching decoder, so a
 * stored value of any other type counts as absent. SettingsGroup and the write path share a
 * process-wide depth counter: inside a group a failed write is not reported at once, and only the
 * outermost group's end reports it, through the one installed failure handler. Every store call is
 * wrapped so that no exception leaves these functions.
 */
#include "app/Settings.h"

#include "platform/store/RegistryStore.h"

#include <QByteArray>
#include <QDir>

#include <bit>
#include <limits>
#include <optional>

namespace ostrel {

namespace {

// Lets std::visit take one lambda per alternative, by pulling each lambda's call operator into one
// overload set.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Only the predefined roots are honoured; any other handle means the current user.
RootKey EffectiveRoot(RootKey root) {
  // The predefined handles are consecutive, so one range test covers all seven; 0x80000007 or 0,
  // for example, falls back to HKEY_CURRENT_USER.
  return root >= HKEY_CLASSES_ROOT && root <= HKEY_DYN_DATA ? root : HKEY_CURRENT_USER;
}

// The 8-byte binary kinds are kept in the registry's little-endian layout, whatever the
// machine, so a store moves between machines unchanged.
QByteArray EightBytes(std::uint64_t bits) {
  QByteArray out(8, '\0');
  // Byte i holds bits 8i to 8i+7, so 0x0102030405060708 becomes the bytes 08 07 06 05 04 03 02 01.
  for (int i = 0; i < 8; ++i) out[i] = char((bits >> (8 * i)) & 0xFF);
  return out;
}

// Accepts only a REG_BINARY of exactly eight bytes; each byte goes through uint8_t before
// widening, so a byte above 0x7F does not sign-extend into the higher bits.
std::optional<std::uint64_t> FromEightBytes(const RegistryValue& v) {
  if (v.type != REG_BINARY) return std::nullopt;
  const auto* bytes = std::get_if<QByteArray>(&v.data);
  if (!bytes || bytes->size() != 8) return std::nullopt;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t(std::uint8_t((*bytes)[i])) << (8 * i);
  return bits;
}

// A REG_DWORD is 32 bits. We keep it signed, but a tool may have stored the unsigned
// reading of the same bits (4294967295 for -1); both mean one value. Anything wider is
// not a DWORD.
std::optional<std::int32_t> DwordOf(const RegistryValue& v) {
  if (v.type != REG_DWORD) return std::nullopt;
  const auto* n = std::get_if<std::int64_t>(&v.data);
  if (!n) return std::nullopt;
  if (*n >= std::numeric_limits<std::int32_t>::min() &&
      *n <= std::numeric_limits<std::int32_t>::max())
    return std::int32_t(*n);
  // For example, 4294967295 fails the signed range, passes this one and becomes -1; 2147483648
  // becomes INT32_MIN; 4294967296 yields nothing, and so does any negative below INT32_MIN.
  if (*n > 0 && *n <= std::int64_t(std::numeric_limits<std::uint32_t>::max()))
    return std::int32_t(std::uint32_t(*n));
  return std::nullopt;
}

std::optional<QString> TextOf(const RegistryValue& v) {
  // REG_EXPAND_SZ is handed back as stored; nothing here expands it.
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return std::nullopt;
  const auto* s = std::get_if<QString>(&v.data);
  if (!s) return std::nullopt;
  return *s;
}

// A function-local static, so the handler exists on first use whatever the order of static
// initialisation; an empty function means nobody is told.
SettingsFailureHandler& FailureHandler() {
  static SettingsFailureHandler handler;
  return handler;
}

void TellFailure(RegistryStore& store) {
  // A store that was never writable was told of at start; only a failure that is news is.
  if (!FailureHandler() || store.Condition() != RegistryStore::Access::kWritable) return;
  QString why = store.LastWriteError();
  // The store's own reason is passed on when it has one; an empty reason is replaced, so the
  // handler always gets some text.
  if (why.isEmpty()) why = QStringLiteral("the write failed");
  FailureHandler()(why);
}

// How many SettingsGroup objects are open in the process. WriteSetting reports its own failures
// only at depth zero, and Commit reports only when it brings the depth back to zero.
int& GroupDepth() {
  static int depth = 0;
  return depth;
}

}  // namespace

SettingsFailureHandler SetSettingsFailureHandler(SettingsFailureHandler handler) {
  // Returns the handler it replaces, so a caller can put it back afterwards, as the --set command
  // does.
  SettingsFailureHandler old = std::move(FailureHandler());
  FailureHandler() = std::move(handler);
  return old;
}

SettingsGroup::SettingsGroup() {
  try {
    // open_ is set and the depth raised before the store is asked, so the destructor's Commit
    // lowers the counter again even when BeginGroup throws.
    open_ = true;
    ++GroupDepth();
    RegistryStore::ForCurrentUser()->BeginGroup();
  } catch (...) {
  }
}

SettingsGroup::~SettingsGroup() {
  // A group left without Commit still ends here; its result is lost, but a failure still reaches
  // the handler.
  Commit();
}

bool SettingsGroup::Commit() {
  // A second Commit, or the destructor after an explicit Commit, does nothing and reports success.
  if (!open_) return true;
  open_ = false;
  try {
    const auto store = RegistryStore::ForCurrentUser();
    const bool stored = store->EndGroup();
    // Only the outermost group reports, so a failure inside nested groups reaches the handler
    // once.
    if (--GroupDepth() == 0 && !stored) TellFailure(*store);
    return stored;
  } catch (...) {
    // EndGroup or the store lookup threw before the decrement above, so the depth is lowered here
    // to stay balanced.
    --GroupDepth();
    return false;
  }
}

void WriteSetting(RootKey root, const QString& path, const QString& name,
                  const SettingValue& value) {
  try {
    // Each kind picks its registry type. int32 and bool both become REG_DWORD (true as 1) and text
    // becomes REG_SZ. Double, Currency and DateTime become an 8-byte REG_BINARY: Currency keeps
    // its scaled integer (12.5 is 125000), while double and DateTime keep their IEEE bits.
    std::optional<RegistryValue> stored = std::visit(
        Overloaded{
            [](std::monostate) -> std::optional<RegistryValue> { return std::nullopt; },
            [](std::int32_t v) -> std::optional<RegistryValue> {
              return RegistryValue{REG_DWORD, std::int64_t(v)};
            },
            [](bool v) -> std::optional<RegistryValue> {
              return RegistryValue{REG_DWORD, std::int64_t(v ? 1 : 0)};
            },
            [](const QString& v) -> std::optional<RegistryValue> {
              return RegistryValue{REG_SZ, v};
            },
            [](double v) -> std::optional<RegistryValue> {
              return RegistryValue{REG_BINARY, EightBytes(std::bit_cast<std::uint64_t>(v))};
            },
            [](Currency v) -> std::optional<RegistryValue> {
              return RegistryValue{REG_BINARY, EightBytes(std::uint64_t(v.scaled))};
            },
            [](DateTime v) -> std::optional<RegistryValue> {
              return RegistryValue{REG_BINARY, EightBytes(std::bit_cast<std::uint64_t>(v.days))};
            },
        },
        value);
    // std::monostate writes nothing and reports nothing.
    if (!stored) return;
    const auto store = RegistryStore::ForCurrentUser();
    // A failed write is told, never silently lost; inside a group, once when it ends.
    if (!store->WriteValue(EffectiveRoot(root), path, name, *stored) && GroupDepth() == 0)
      TellFailure(*store);
  } catch (...) {
    // Reporting must not raise into a handler.
  }
}

std::optional<SettingValue> ReadStoredSetting(RootKey root, const QString& path,
                                              const QString& name, const SettingValue& def) {
  // With no kind to decode as, nothing is read from the store at all.
  if (std::holds_alternative<std::monostate>(def)) return std::nullopt;  // no kind to read as
  try {
    const std::optional<RegistryValue> stored =
        RegistryStore::ForCurrentUser()->ReadValue(EffectiveRoot(root), path, name);
    if (!stored) return std::nullopt;
    const RegistryValue& v = *stored;
    // The alternative held by def, not the stored type, chooses the decoder, and a stored value
    // the decoder rejects counts as not stored. For example, def false with a stored REG_DWORD 5
    // gives true, while def 0 with a stored REG_SZ gives nothing.
    return std::visit(Overloaded{
                          [&](std::monostate) -> std::optional<SettingValue> { return std::nullopt; },
                          [&](std::int32_t) -> std::optional<SettingValue> {
                            if (auto n = DwordOf(v)) return *n;
                            return std::nullopt;
                          },
                          [&](bool) -> std::optional<SettingValue> {
                            if (auto n = DwordOf(v)) return *n != 0;
                            return std::nullopt;
                          },
                          [&](const QString&) -> std::optional<SettingValue> {
                            if (auto s = TextOf(v)) return *s;
                            return std::nullopt;
                          },
                          [&](double) -> std::optional<SettingValue> {
                            if (auto bits = FromEightBytes(v)) return std::bit_cast<double>(*bits);
                            return std::nullopt;
                          },
                          [&](Currency) -> std::optional<SettingValue> {
                            // The eight bytes are the scaled integer's two's-complement bits, so
                            // the cast restores negative amounts.
                            if (auto bits = FromEightBytes(v)) return Currency{std::int64_t(*bits)};
                            return std::nullopt;
                          },
                          [&](DateTime) -> std::optional<SettingValue> {
                            if (auto bits = FromEightBytes(v))
                              return DateTime{std::bit_cast<double>(*bits)};
                            return std::nullopt;
                          },
                      },
                      def);
  } catch (...) {
    return std::nullopt;  // a read that fails yields nothing
  }
}

SettingValue ReadSetting(RootKey root, const QString& path, const QString& name,
                         const SettingValue& def) {
  // value_or makes every kind of absence, including a read that threw, fall back on def.
  return ReadStoredSetting(root, path, name, def).value_or(def);
}

std::int32_t ReadInt(const QString& name, std::int32_t def) {
  const SettingValue v = ReadSetting(HKEY_CURRENT_USER, kProgramKey, name, def);
  // ReadSetting returns either def or a value of def's kind; this check keeps def should the
  // alternative differ.
  const auto* n = std::get_if<std::int32_t>(&v);
  return n ? *n : def;
}

bool ReadBool(const QString& name, bool def) {
  const SettingValue v = ReadSetting(HKEY_CURRENT_USER, kProgramKey, name, def);
  const auto* b = std::get_if<bool>(&v);
  return b ? *b : def;
}

QString ReadString(const QString& name, const QString& def) {
  const SettingValue v = ReadSetting(HKEY_CURRENT_USER, kProgramKey, name, def);
  const auto* s = std::get_if<QString>(&v);
  return s ? *s : def;
}

void WriteInt(const QString& name, std::int32_t value) {
  // The three writers use the current user's root and the program's key, matching the readers
  // above.
  WriteSetting(HKEY_CURRENT_USER, kProgramKey, name, value);
}

void WriteBool(const QString& name, bool value) {
  WriteSetting(HKEY_CURRENT_USER, kProgramKey, name, value);
}

void WriteString(const QString& name, const QString& value) {
  WriteSetting(HKEY_CURRENT_USER, kProgramKey, name, value);
}

QString SettingsStoreProblem() {
  const auto store = RegistryStore::ForCurrentUser();
  const QString path = QDir::toNativeSeparators(store->FilePath());
  // Writable means there is nothing to say. A read-only store keeps what it loaded, an unusable
  // one leaves the defaults in force, and each message names the native path and the store's
  // reason.
  switch (store->Condition()) {
    case RegistryStore::Access::kWritable:
      return {};
    case RegistryStore::Access::kReadOnly:
      return QStringLiteral(
                 "Settings will not be saved: the settings file \"%1\" cannot be written (%2). "
                 "The stored settings are in use as they are; changes made now are lost when "
                 "the program ends.")
          .arg(path, store->ConditionReason());
    case RegistryStore::Access::kUnusable:
      // Falls through to the unusable message after the switch.
      break;
  }
  return QStringLiteral(
             "Settings will not be saved: \"%1\" cannot be used as the settings file (%2). "
             "The program runs on its default settings.")
      .arg(path, store->ConditionReason());
}

}  // namespace ostrel
