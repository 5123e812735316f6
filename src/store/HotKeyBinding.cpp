/*
 * Records, stores and labels hot key bindings. Stored bindings travel as one JSON object keyed by
 * action name: save() encodes the map, and load() decodes it and lays it over the defaults. A
 * recorded key press goes from X key code to keyboard position to macOS key code, so what is
 * stored is a position and the printed character is only its label.
 */
#include "HotKeyBinding.h"

#include "platform/KeyboardLayout.h"
#include "store/AppSettings.h"
#include "store/KeyCodes.h"

#include <QJsonDocument>
#include <QKeyEvent>
#include <cmath>

namespace pevrix {

namespace {
using namespace KeyCodes;

// Accepts whole numbers from 0 to 4294967295. The checks come before the cast because converting a
// double outside that range is undefined.
std::optional<quint32> unsigned32(const QJsonValue &v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d < 0 || d > 4294967295.0 || std::floor(d) != d) return std::nullopt;
    return quint32(d);
}
} // namespace

const HotKeyBindings &HotKeyBinding::defaults() {
    // Some actions share a key and differ by modifiers alone: toggle and listen both use code 42,
    // and listen adds Shift.
    static const HotKeyBindings all{
        {HotKeyAction::toggle, {42, commandMask, QStringLiteral("\\")}},
        {HotKeyAction::ask, {36, commandMask, QStringLiteral("\u21A9")}},
        {HotKeyAction::newChat, {15, commandMask, QStringLiteral("R")}},
        {HotKeyAction::settings, {43, commandMask, QStringLiteral(",")}},
        {HotKeyAction::listen, {42, shiftMask | commandMask, QStringLiteral("\\")}},
        {HotKeyAction::moveUp, {126, commandMask, QStringLiteral("\u2191")}},
        {HotKeyAction::moveDown, {125, commandMask, QStringLiteral("\u2193")}},
        {HotKeyAction::moveLeft, {123, commandMask, QStringLiteral("\u2190")}},
        {HotKeyAction::moveRight, {124, commandMask, QStringLiteral("\u2192")}},
        {HotKeyAction::scrollUp, {126, shiftMask | commandMask, QStringLiteral("\u2191")}},
        {HotKeyAction::scrollDown, {125, shiftMask | commandMask, QStringLiteral("\u2193")}},
    };
    return all;
}

HotKeyBindings HotKeyBinding::load(PreferencesStore &prefs) {
    // Starting from a copy of the defaults gives an action absent from the stored blob its
    // built-in binding.
    HotKeyBindings result = defaults();
    const auto blob = AppSettings(prefs).hotkeysBlob();
    if (!blob) return result;
    const auto stored = decode(*blob);
    if (!stored) return result;
    for (const auto &[action, binding] : *stored)
        result[action] = binding;
    return result;
}

void HotKeyBinding::save(const HotKeyBindings &bindings, PreferencesStore &prefs) {
    AppSettings(prefs).setHotkeysBlob(encode(bindings));
}

QByteArray HotKeyBinding::encode(const HotKeyBindings &bindings) {
    QJsonObject o;
    for (const auto &[action, binding] : bindings)
        o.insert(action.rawValue(), binding.toJson());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<HotKeyBindings> HotKeyBinding::decode(const QByteArray &blob) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(blob, &err);
    // Unparsable bytes and a top-level array both give nullopt, which load() answers with the
    // defaults; an empty object decodes to an empty map instead.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    HotKeyBindings result;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Every entry must decode, even one whose key names no action.
        const auto binding = fromJson(it.value());
        if (!binding) return std::nullopt;
        // A well-formed entry under an unknown name is dropped without failing the rest.
        if (const auto action = HotKeyAction::fromRaw(it.key())) result[*action] = *binding;
    }
    return result;
}

QJsonObject HotKeyBinding::toJson() const {
    return {{"keyCode", double(keyCode)}, {"modifiers", double(modifiers)}, {"key", key}};
}

std::optional<HotKeyBinding> HotKeyBinding::fromJson(const QJsonValue &value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto code = unsigned32(o.value("keyCode"));
    const auto mods = unsigned32(o.value("modifiers"));
    const QJsonValue key = o.value("key");
    // An empty string passes as `key`, since it marks the unset binding; a missing or non-string
    // one does not.
    if (!code || !mods || !key.isString()) return std::nullopt;
    return HotKeyBinding{*code, *mods, key.toString()};
}

std::optional<HotKeyBinding> HotKeyBinding::from(quint32 xKeyCode, Qt::KeyboardModifiers modifiers,
                                                 const KeyboardLayout &layout) {
    const quint32 mods = carbonModifiers(modifiers);
    // Shift is left out of the test but stays in `mods`: Ctrl+Shift+R is recorded with both,
    // Shift+R is refused.
    if (!(mods & (controlMask | optionMask | commandMask))) return std::nullopt;
    const auto code = macKeyCode(layout.position(xKeyCode));
    if (!code) return std::nullopt;
    const QString printed = layout.text(xKeyCode);
    // An empty print becomes nullopt so that keyName() can tell "no label" from a label and fall
    // back to "?".
    return HotKeyBinding{*code, mods,
                         keyName(*code, printed.isEmpty() ? std::nullopt : std::optional(printed))};
}

std::optional<HotKeyBinding> HotKeyBinding::from(const QKeyEvent &event, const KeyboardLayout &layout) {
    return from(event.nativeScanCode(), event.modifiers(), layout);
}

QString HotKeyBinding::keyName(quint32 keyCode, const std::optional<QString> &fallback) {
    const QString fixed = KeyCodes::name(keyCode);
    // The fixed name wins over what the layout prints; only other keys take the printed text, in
    // upper case, so "r" is labelled "R".
    if (!fixed.isEmpty()) return fixed;
    if (!fallback) return QStringLiteral("?");
    return fallback->toUpper();
}

QStringList HotKeyBinding::caps() const {
    // Tested first, so an unset binding shows no caps even if modifier bits are left in it.
    if (key.isEmpty()) return {};
    QStringList c;
    if (modifiers & controlMask) c << QStringLiteral("Ctrl");
    if (modifiers & optionMask) c << QStringLiteral("Alt");
    if (modifiers & shiftMask) c << QStringLiteral("\u21E7");
    if (modifiers & commandMask) c << QStringLiteral("Super");
    c << key;
    return c;
}

} // namespace pevrix
