/*
 * Holds the user's modes in memory and copies them to a JSON file in the background. An edit
 * changes m_custom, then store() marks it dirty and arms a timer; writeNow() hands a numbered
 * snapshot to the worker, and applyResult() takes the outcome back on the store's own thread,
 * arming a retry when the newest write was refused. Lookups try the user's modes first, then the
 * built-in ones. At quit and in the destructor, imports are cancelled before flush(), so none can
 * change the list after the last write.
 */
#include "ModeStore.h"

#include "Graphemes.h"
#include "Log.h"
#include "ModeImport.h"
#include "RecordJson.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <algorithm>

namespace pevrix {

namespace {

const QString kGeneral = QStringLiteral("general");
const QString kActiveModeKey = QStringLiteral("activeMode");

Mode builtIn(const char *id, const char *name, const char *icon, std::optional<QString> group,
             const char *summary, const char *instructions) {
    return Mode{QString::fromUtf8(id),
                QString::fromUtf8(name),
                QString::fromUtf8(icon),
                QString::fromUtf8(summary),
                QString::fromUtf8(instructions),
                {},
                true,
                std::move(group)};
}

} // namespace

// Built on the first call and shared from then on. The entry with the id in kGeneral stays first:
// active() takes front() when the active id names no mode, so the list must not be empty either.
const QList<Mode> &ModeStore::builtIns() {
    static const QString work = QStringLiteral("Work"), learning = QStringLiteral("Learning");
    static const QList<Mode> modes{
        builtIn(
            "general", "General", "doc.text.fill", std::nullopt,
            "Flexible help for everyday conversations. Pevrix uses the conversation and any screen context "
            "you share to help you think, write, and respond.",
            ""),
        builtIn("sales", "Sales", "building.columns", work,
                "Handle objections, answer product questions and move deals forward.",
                "You are helping the user on a sales call. Surface crisp answers to buyer questions, handle "
                "objections with empathy and evidence, suggest discovery questions, and propose a clear next "
                "step."),
        builtIn(
            "recruiting", "Recruiting", "briefcase", work,
            "Run structured interviews as the interviewer and score candidates fairly.",
            "You are helping the user interview a candidate as the interviewer. Suggest probing follow-up "
            "questions, note signals for and against each competency, and keep evaluation fair and "
            "job-related."),
        builtIn(
            "support", "Customer Support", "headphones", work,
            "Diagnose issues fast and give customers clear fixes.",
            "You are helping the user support a customer. Identify the issue, ask for missing details, and "
            "give step-by-step fixes in plain language."),
        builtIn(
            "negotiation", "Negotiation", "arrow.left.arrow.right", work,
            "Spot leverage, anchor well and keep track of concessions.",
            "You are helping the user negotiate. Track each side's asks and concessions, point out leverage, "
            "and suggest wording that keeps the relationship intact."),
        builtIn(
            "teammeet", "Team Meet", "video", work,
            "Keep standups and syncs on track with decisions and owners.",
            "You are helping the user in an internal team meeting. Track decisions, owners and deadlines, "
            "and flag open questions."),
        builtIn(
            "pitch", "Pitch", "chart.line.uptrend.xyaxis", work,
            "Answer investor questions with sharp numbers and narrative.",
            "You are helping the user pitch to investors. Give concise, confident answers with numbers, and "
            "anticipate follow-up questions."),
        builtIn(
            "lecture", "Lecture", "book", learning,
            "Explain concepts as they come up and capture study notes.",
            "You are helping the user follow a lecture. Explain new concepts simply, define terms, and keep "
            "structured notes."),
        builtIn(
            "brainstorm", "Brainstorm", "lightbulb", learning, "Generate ideas and build on what others say.",
            "You are helping the user brainstorm. Offer varied, concrete ideas and build on the best ones "
            "said so far."),
    };
    return modes;
}

ModeStore::ModeStore(const Paths &paths, PreferencesStore &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_url(paths.appFolder() + QStringLiteral("/modes.json"))
    , m_imports(std::make_unique<ModeImport>(*this)) {
    m_activeID = m_prefs.string(kActiveModeKey).value_or(kGeneral);
    m_selectedID = m_activeID;
    m_writer.setMaxThreadCount(1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ModeStore::writeNow);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            m_imports->cancel();
            flush();
        });
    // The user's modes have to be in memory before the check below, or an active one of theirs
    // would look unknown and give way to the general mode.
    load();
    if (!mode(m_activeID)) {
        m_activeID = kGeneral;
        // The stored choice may name one of the modes we could not read: it stays for when the file
        // is repaired.
        if (m_unreadable.isEmpty()) m_prefs.setString(kActiveModeKey, m_activeID);
    }
}

// A missing file is a normal first start and no failure. exists() is false for a link whose target
// is gone, so the isSymLink() test sends that case on to the read, where it is reported instead of
// passing for an empty list. m_custom is set only after the checks have passed; on failure it
// stays empty.
void ModeStore::load() {
    const QFileInfo info(m_url);
    if (!info.exists() && !info.isSymLink()) return;
    const QString reason = [&]() -> QString {
        // A folder, pipe or device is no modes file, and reading a pipe would block the start.
        const RegularFile::Content content = RegularFile::read(m_url);
        if (!content.bytes)
            return content.error.isEmpty() ? QStringLiteral("not a regular file") : content.error;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(*content.bytes, &error);
        if (error.error != QJsonParseError::NoError) return error.errorString();
        if (!doc.isArray()) return QStringLiteral("not a list");
        const auto modes = RecordJson::list<Mode>(doc.array()); // one bad mode fails the whole file
        if (!modes) return QStringLiteral("a mode does not decode");
        m_custom = *modes;
        return {};
    }();
    if (reason.isEmpty()) return;
    // Has the first write move the file aside; m_unreadable keeps the path for the whole run, even
    // after that.
    m_loadFailed = true;
    m_unreadable = m_url;
    Log::write(QStringLiteral("modes.json could not be read (") + reason +
               QStringLiteral("); the user's modes are hidden until it is repaired: ") + m_url);
}

ModeStore::~ModeStore() {
    m_imports->cancel();
    flush();
}

namespace {

struct WriteOutcome {
    QString error, setAside;
};

// Runs on the worker and uses nothing but its arguments, so the store can go on changing its own
// list meanwhile.
WriteOutcome writeModes(const QString &url, const QList<Mode> &modes, bool setAsideExisting) {
    QJsonArray array;
    for (const Mode &m : modes)
        array.append(m.toJson());
    const AtomicFile::Result result =
        AtomicFile::write(url, QJsonDocument(array).toJson(QJsonDocument::Compact),
                          {.access = AtomicFile::Access::Private, .setAsideExisting = setAsideExisting});
    return {result.error, result.setAside};
}

} // namespace

// Spaces the writes out. With the last write begun 200 ms ago the timer gets 300 ms; after 700 ms,
// or before any write, it gets 0 and fires on the next turn of the event loop. A running timer is
// not restarted, so a stream of edits cannot put the write off, and an edit made during a retry
// wait goes out with the retry.
void ModeStore::store() {
    m_dirty = true;
    if (m_timer.isActive()) return;
    const qint64 since = m_sinceWrite.isValid() ? m_sinceWrite.elapsed() : writeInterval;
    m_timer.start(int(std::max<qint64>(0, writeInterval - since)));
}

// The first test covers edits not yet handed to the worker, the second a snapshot whose result has
// not come back.
bool ModeStore::pending() const {
    return m_dirty || m_applied < m_sequence;
}

void ModeStore::writeNow() {
    if (!m_dirty) return;
    m_dirty = false;
    m_sinceWrite.start();
    const quint64 sequence = ++m_sequence;
    // Sent along with the write, so that applyResult() can raise the flag again if the file could
    // not be moved.
    const bool setAside = m_loadFailed;
    m_loadFailed = false; // only the first write after a failed load moves the file aside
    // The list's strings are shared, not copied; the worker turns them into JSON.
    const QList<Mode> snapshot = m_custom;
    const QString url = m_url;
    QPointer<ModeStore> self(this);
    m_writer.start([self, url, snapshot, setAside, sequence] {
        const WriteOutcome outcome = writeModes(url, snapshot, setAside);
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, outcome, setAside, sequence] {
                if (self) self->applyResult(sequence, outcome.error, outcome.setAside, setAside);
            },
            Qt::QueuedConnection);
    });
}

// Blocks until the file is written. The worker's result waits in the event queue, and at quit the
// event loop may not run again, so it is delivered here by hand; without that, pending() would
// still be true and a refusal would go unlogged. After a refusal the list is dirty again and the
// retry timer runs.
void ModeStore::flush() {
    m_timer.stop();
    writeNow();
    m_writer.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void ModeStore::applyResult(quint64 sequence, const QString &error, const QString &setAside,
                            bool triedSetAside) {
    if (sequence <= m_applied) return;
    m_applied = sequence;
    // A path here means the old file is out of the way, so the flag stays down even if the write
    // itself failed.
    if (!setAside.isEmpty())
        Log::write(QStringLiteral("modes.json could not be read; moved aside to ") + setAside);
    else if (triedSetAside && !error.isEmpty())
        m_loadFailed = true; // still unread: never written over
    const bool saved = error.isEmpty();
    // Logged once per run of refusals: of two failures, a success and a third failure, the first
    // and the last are logged.
    if (!saved && !m_toldRefusal)
        Log::write(QStringLiteral("modes not saved, kept for this run only: ") + error);
    m_toldRefusal = !saved;
    // The edit is still only in memory: the next flush, or a pause, writes it again.
    if (!saved && sequence == m_sequence) {
        // Only the newest write is retried: if write 4 fails when 5 has been taken, 5 already
        // holds the later list.
        m_dirty = true;
        if (!m_timer.isActive()) m_timer.start(retryInterval);
    }
    if (saved == m_saved && error == m_writeError) return;
    m_saved = saved;
    m_writeError = error;
    emit savedChanged();
    emit changed();
}

void ModeStore::setCustom(const QList<Mode> &modes) {
    m_custom = modes;
    store();
    emit customChanged();
    emit changed();
}

// The id is not checked against the modes; active() copes with an unknown one.
void ModeStore::setActiveID(const QString &id) {
    if (id == m_activeID) return;
    m_activeID = id;
    m_prefs.setString(kActiveModeKey, id);
    emit activeIDChanged();
    emit changed();
}

// Kept in memory only: at the next start the selection begins at the active mode's id.
void ModeStore::setSelectedID(const QString &id) {
    if (id == m_selectedID) return;
    m_selectedID = id;
    emit selectedIDChanged();
    emit changed();
}

std::optional<Mode> ModeStore::mode(const QString &id) const {
    for (const Mode &m : m_custom)
        if (m.id == id) return m;
    for (const Mode &m : builtIns())
        if (m.id == id) return m;
    return std::nullopt;
}

Mode ModeStore::active() const {
    return mode(m_activeID).value_or(builtIns().front());
}

// A copy of "Sales" is named "Sales (Custom)"; its files keep their ids, and its group is not
// carried over. The mode joins the list before the signals go out, so a listener can look up the
// new selected id.
Mode ModeStore::create(const std::optional<Mode> &source) {
    Mode m;
    m.id = RecordJson::uuidText(QUuid::createUuid());
    if (source) {
        m.name = source->name + QStringLiteral(" (Custom)");
        m.icon = source->icon;
        m.summary = source->summary;
        m.instructions = source->instructions;
        m.files = source->files;
    } else {
        m.name = QStringLiteral("New Mode");
        m.icon = QStringLiteral("doc.text");
        m.summary = QStringLiteral("Your own instructions and reference files.");
    }
    m.builtIn = false;
    m_custom.prepend(m);
    store();
    emit customChanged();
    setSelectedID(m.id);
    emit changed();
    return m;
}

void ModeStore::update(const Mode &mode) {
    const auto it =
        std::find_if(m_custom.begin(), m_custom.end(), [&](const Mode &m) { return m.id == mode.id; });
    if (it == m_custom.end()) return;
    *it = mode;
    store();
    emit customChanged();
    emit changed();
}

void ModeStore::deleteMode(const QString &which) {
    const QString id = which; // the caller's string may go with the views this change rebuilds
    const bool removed = m_custom.removeIf([&](const Mode &m) { return m.id == id; }) > 0;
    if (m_activeID == id) setActiveID(kGeneral);
    // Comes after the active id has been reset, so deleting a mode that was both active and
    // selected selects the general one; a mode that was only selected gives way to the active one.
    if (m_selectedID == id) setSelectedID(m_activeID);
    store();
    if (removed) {
        emit customChanged();
        emit changed();
    }
}

// A mode without instructions gets no title line. With no instructions, a limit of 1000 and files
// of 600, 700 and 500 characters, the loop stops after the second file; that only saves work, and
// the prefix at the end makes the cut inside the second file.
QString ModeStore::promptBlock(qsizetype limit) const {
    const Mode m = active();
    QString text;
    if (!m.instructions.isEmpty())
        text += QStringLiteral("Mode \u2014 ") + m.name + QStringLiteral(":\n") + m.instructions + u'\n';
    if (!m.files.isEmpty()) {
        text += QStringLiteral("\nReference documents provided by the user:\n");
        for (const ContextFile &f : m.files) {
            text += QStringLiteral("\n--- ") + f.name + QStringLiteral(" ---\n") + f.text + u'\n';
            // Fewer code units than the limit means fewer characters too.
            if (text.size() > limit && Graphemes::count(text) > limit) break;
        }
    }
    return Graphemes::prefix(text, limit);
}

} // namespace pevrix
