#pragma once

#include <QString>
#include <array>
#include <optional>

namespace pevrix {

// One of the eleven things a global hot key can do. The raw value (the case name) is what the
// stored bindings use as key; the order of the cases is the order of every list of actions.
class HotKeyAction {
public:
    enum Value { // stored as text: the bindings are kept under these names
        toggle,
        ask,
        newChat,
        settings,
        listen,
        moveUp,
        moveDown,
        moveLeft,
        moveRight,
        scrollUp,
        scrollDown
    };

    constexpr HotKeyAction(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<HotKeyAction, 11> &allCases();
    // Exact match of a raw value; nothing for any other text.
    static std::optional<HotKeyAction> fromRaw(const QString &raw);

    QString rawValue() const;
    QString title() const; // shown in the settings window's shortcut list
    QString icon() const;  // symbol name

private:
    Value m_value;
};

} // namespace pevrix
