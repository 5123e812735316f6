#pragma once

#include "store/HotKeyBinding.h"
#include "store/HotKeyConflicts.h"

#include <QWidget>
#include <map>

class QLabel;

namespace pevrix {

class PlainButton;
class SettingsModel;

// The Keyboard Shortcuts page: every hot-key action with its shortcut, a click to record a new
// one, the reset arrow, and what became of the shortcut at the last registration.
class ShortcutsPage : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsPage(SettingsModel &s, QWidget *parent = nullptr);

    // The key button's label: {"Press keys…"} while capturing, the binding's caps, else {"Not set"}.
    static QStringList keyLabel(const HotKeyBinding &binding, bool capturing);
    // The row's binding (empty when the map has none).
    static HotKeyBinding binding(HotKeyAction action, const HotKeyBindings &bindings);
    static bool atDefault(HotKeyAction action, const HotKeyBindings &bindings);
    // The line under the row's title: a clash with an earlier action's shortcut (from the bindings
    // alone), or what the last registration pass met; nothing when the shortcut works or is off.
    static std::optional<QString> problem(HotKeyAction action, const HotKeyResults &results,
                                          const HotKeyBindings &bindings);

    static inline const QString kHelp = QStringLiteral(
        "Click a hotkey to change it. Press Esc to cancel or Backspace or Delete to clear. Use the reset "
        "arrow to restore its default. Window and chat shortcuts only work while Pevrix is visible.");

    void sync();

    // The parts of one row, for tests.
    PlainButton *keyButton(HotKeyAction action) const { return m_rows.at(action).key; }
    PlainButton *resetButton(HotKeyAction action) const { return m_rows.at(action).reset; }
    QStringList shownLabel(HotKeyAction action) const { return m_rows.at(action).shown; }
    std::optional<QString> shownProblem(HotKeyAction action) const;

protected:
    // A capture ends when its page goes away.
    void hideEvent(QHideEvent *event) override;

private:
    struct Row {
        PlainButton *key;
        PlainButton *reset;
        QLabel *problem;
        QStringList shown;
    };
    SettingsModel &m_s;
    std::map<HotKeyAction, Row> m_rows;
};

} // namespace pevrix
