#pragma once

#include <QUuid>

namespace pevrix {

// Which screen the overlay shows. A saved session's page carries the session and whether its
// transcript (rather than its notes) shows.
class OverlayScreen {
public:
    enum class Kind { Session, Chat, Transcript, History };

    OverlayScreen() = default;
    static OverlayScreen chat() { return OverlayScreen(Kind::Chat); }
    static OverlayScreen transcript() { return OverlayScreen(Kind::Transcript); }
    static OverlayScreen history() { return OverlayScreen(Kind::History); }
    static OverlayScreen session(const QUuid &id, bool showTranscript) {
        OverlayScreen s(Kind::Session);
        s.m_id = id;
        s.m_showTranscript = showTranscript;
        return s;
    }

    Kind kind() const { return m_kind; }
    bool isSession() const { return m_kind == Kind::Session; }
    // The saved session's id and flag; null and false for the other screens.
    QUuid sessionID() const { return m_id; }
    bool showTranscript() const { return m_showTranscript; }

    bool operator==(const OverlayScreen &) const = default;

private:
    explicit OverlayScreen(Kind kind)
        : m_kind(kind) {}

    Kind m_kind = Kind::Chat;
    QUuid m_id;
    bool m_showTranscript = false;
};

} // namespace pevrix
