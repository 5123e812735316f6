/*
 * Keeps a JSON object in memory in step with a file that others may change too. A read goes
 * through refreshLocked(), which compares the file's stamp with the last one seen and reloads only
 * on a difference. A setter changes the values, notes the change as pending and stages the whole
 * object on the caller's thread; a single worker puts it in place and reports to finished(), which
 * drops the pending changes once the newest write has landed. Methods ending in Locked need
 * m_mutex held by the caller.
 */
#include "PreferencesStore.h"

#include "AtomicFile.h"
#include "SystemLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QMultiHash>
#include <QMutexLocker>
#include <QWaitCondition>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace pevrix {

namespace {
const QString kDataKey = QStringLiteral("$data");

// Writes on their way, by path and store: another store of the same file reads it once they landed.
struct Landing {
    // Taken after a store's m_mutex, or alone on a worker. Taking m_mutex while holding this one
    // would reverse that order and could deadlock.
    QMutex mutex;
    QWaitCondition landed;
    QMultiHash<QString, const void *> writes;
};
Landing &landing() {
    // Never destroyed: the program's own stores still finish their writes at exit.
    static Landing *l = new Landing;
    return *l;
}
} // namespace

PreferencesStore::PreferencesStore(QString filePath)
    : m_path(std::move(filePath)) {
    m_writer.setMaxThreadCount(1);
}

PreferencesStore::~PreferencesStore() {
    // The queued tasks use this object, so they must end before its members go.
    m_writer.waitForDone();
}

namespace {
PreferencesStore *standardStore = nullptr;
} // namespace

PreferencesStore &PreferencesStore::standard() {
    if (!standardStore)
        qFatal("Pevrix: the program's preferences were asked for before the program built them");
    return *standardStore;
}

void PreferencesStore::setStandard(PreferencesStore *store) {
    standardStore = store;
}

PreferencesStore::Stamp PreferencesStore::stampOfFile() const {
    struct stat st {};
    Stamp s;
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) {
        // A missing file is no error: the stamp keeps its defaults, and refreshLocked() takes it
        // as a file without keys.
        if (errno != ENOENT) s.error = errno;
        return s;
    }
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.inode = qint64(st.st_ino);
    return s;
}

void PreferencesStore::waitForOtherWritersLocked() const {
    Landing &l = landing();
    QMutexLocker lock(&l.mutex);
    const auto others = [&] {
        // Paths are compared as strings, so two stores of one file must be given the same
        // spelling. A store passes over its own writes, whose values it already holds.
        for (auto it = l.writes.constFind(m_path); it != l.writes.cend() && it.key() == m_path; ++it)
            if (it.value() != this) return true;
        return false;
    };
    while (others())
        l.landed.wait(&l.mutex);
}

void PreferencesStore::refreshLocked() const {
    waitForOtherWritersLocked();
    const Stamp now = stampOfFile();
    if (m_loaded && now == m_stamp) return;
    m_loaded = true;
    // This stamp is older than the reading below, so a change made to the file meanwhile shows as
    // a difference at the next read.
    m_stamp = now;
    m_values = {};
    // A folder, a pipe or a device holds no preferences of ours, and opening a pipe would block.
    m_unreadable = now.error != 0 || (now.exists && !now.regular);
    if (now.exists && now.regular) {
        QFile f(m_path);
        QByteArray bytes;
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
        if (f.error() != QFileDevice::NoError) {
            m_unreadable = true;
        } else if (!bytes.trimmed().isEmpty()) {
            // A blank file holds no keys and is not unreadable; JSON that is not an object, such
            // as an array, is.
            QJsonParseError err{};
            const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
            if (err.error != QJsonParseError::NoError || !doc.isObject())
                m_unreadable = true;
            else
                m_values = doc.object();
        }
    }
    // Changes not landed yet go over what was read: with b=2 still queued, a file holding only a=1
    // gives both. setValue() keeps a key in at most one of the two lists, so the order of these
    // loops does not matter.
    for (auto it = m_pendingSet.begin(); it != m_pendingSet.end(); ++it)
        m_values.insert(it.key(), it.value());
    for (const QString &key : m_pendingRemoved)
        m_values.remove(key);
}

void PreferencesStore::writeLocked() {
    // Counted even when staging then fails: an older write that lands later is no longer the
    // newest, so finished() leaves the refused change pending.
    const quint64 generation = ++m_generation;
    auto staged = std::make_shared<AtomicFile::Staged>(
        AtomicFile::stage(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Indented),
                          {.access = AtomicFile::Access::Private, .setAsideExisting = m_unreadable}));
    const AtomicFile::Result &result = staged->result();
    if (!result.setAside.isEmpty()) movedAsideLocked(result.setAside);
    if (!result.ok()) {
        refusedLocked(result.error);
        m_stamp = stampOfFile();
        return;
    }
    m_unreadable = false;
    m_writeError.clear(); // this write carries every change; only its own failure counts now
    {
        Landing &l = landing();
        QMutexLocker lock(&l.mutex);
        // Listed before the task starts, since a quick worker could otherwise take the entry off
        // before it was put in.
        l.writes.insert(m_path, this);
    }
    // Waiting for the disk would hold up the caller (the GUI thread) many times longer than the write.
    m_writer.start([this, staged, generation] {
        const AtomicFile::Result done = staged->finish();
        {
            Landing &l = landing();
            QMutexLocker lock(&l.mutex);
            // Must come before finished(), which takes m_mutex. Two stores of one file, each
            // holding its own m_mutex while waiting for the other's write, would otherwise block
            // both workers for good.
            l.writes.remove(m_path, this);
            l.landed.wakeAll();
        }
        finished(generation, done);
    });
}

void PreferencesStore::movedAsideLocked(const QString &to) {
    m_unreadable = false; // no longer in the way
    m_setAside.moved(m_path, to);
}

QString PreferencesStore::setAsideUnreadable() {
    {
        QMutexLocker lock(&m_mutex);
        refreshLocked();
        if (!m_unreadable) return {};
        QString error;
        const QString to = m_setAside.moveAside(m_path, {}, &error);
        if (to.isEmpty()) return error.isEmpty() ? QStringLiteral("the file went missing") : error;
        m_unreadable = false;
        // What we hold stays: nothing at the path now, and a later read must not drop the values.
        m_stamp = stampOfFile();
    }
    m_setAside.tellNew();
    return {};
}

QStringList PreferencesStore::takeSetAside() {
    return m_setAside.take();
}

void PreferencesStore::finished(quint64 generation, const AtomicFile::Result &result) {
    QMutexLocker lock(&m_mutex);
    // The store's own write changed the file; without a new stamp the next read would load it
    // again.
    m_stamp = stampOfFile();
    if (!result.ok()) return refusedLocked(result.error);
    // A later change is still on its way; it carries these values too.
    if (generation != m_generation) return;
    // If a is set as write 1 and b as write 2 before either lands, finished() returns above for 1
    // and keeps both pending. For 2 it clears both, as that file holds a and b.
    m_toldRefusal = false;
    m_writeError.clear();
    m_pendingSet = {};
    m_pendingRemoved.clear();
}

void PreferencesStore::refusedLocked(const QString &error) {
    // Logged once for a run of refusals; the flag falls again when the newest write lands. The
    // pending changes stay, and the next change tries them again, as each write carries the whole
    // object.
    if (!m_toldRefusal) SystemLog::write("preferences not saved, kept for this run only: " + error);
    m_toldRefusal = true;
    m_writeError = error;
}

bool PreferencesStore::saved() const {
    QMutexLocker lock(&m_mutex);
    return m_pendingSet.isEmpty() && m_pendingRemoved.isEmpty();
}

QString PreferencesStore::writeError() const {
    QMutexLocker lock(&m_mutex);
    return m_writeError;
}

void PreferencesStore::waitForWrites() {
    m_writer.waitForDone();
}

bool PreferencesStore::contains(const QString &key) const {
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    return m_values.contains(key);
}

QJsonValue PreferencesStore::value(const QString &key) const {
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    return m_values.value(key);
}

QJsonObject PreferencesStore::all() const {
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    return m_values;
}

std::optional<bool> PreferencesStore::boolValue(const QString &key) const {
    const QJsonValue v = value(key);
    // Types are not converted: a stored 1 or "true" reads as nothing, just like an absent key.
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

std::optional<double> PreferencesStore::number(const QString &key) const {
    const QJsonValue v = value(key);
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

std::optional<QString> PreferencesStore::string(const QString &key) const {
    const QJsonValue v = value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> PreferencesStore::data(const QString &key) const {
    return decodeData(value(key));
}

void PreferencesStore::setBool(const QString &key, bool value) {
    setValue(key, QJsonValue(value));
}
void PreferencesStore::setNumber(const QString &key, double value) {
    setValue(key, QJsonValue(value));
}
void PreferencesStore::setString(const QString &key, const QString &value) {
    setValue(key, QJsonValue(value));
}
void PreferencesStore::setData(const QString &key, const QByteArray &value) {
    setValue(key, encodeData(value));
}

void PreferencesStore::setValue(const QString &key, const QJsonValue &value) {
    {
        QMutexLocker lock(&m_mutex);
        refreshLocked();
        if (value.isUndefined()) {
            // Removing an absent key writes nothing and announces nothing, as does setting a value
            // equal to the present one below.
            if (!m_values.contains(key)) return;
            m_values.remove(key);
            m_pendingSet.remove(key);
            if (!m_pendingRemoved.contains(key)) m_pendingRemoved.append(key);
        } else {
            if (m_values.contains(key) && m_values.value(key) == value) return;
            m_values.insert(key, value);
            m_pendingSet.insert(key, value);
            m_pendingRemoved.removeAll(key);
        }
        writeLocked();
    }
    // Outside the lock: a listener reads the store again.
    m_setAside.tellNew();
    // Sent even when the write was refused, because the value in memory has changed and readers
    // get the new one.
    emit changed(key);
}

void PreferencesStore::remove(const QString &key) {
    setValue(key, QJsonValue(QJsonValue::Undefined));
}

QJsonValue PreferencesStore::encodeData(const QByteArray &bytes) {
    // Bytes 01 02 become {"$data":"AQI="}; the wrapper tells a blob from an ordinary string.
    return QJsonObject{{kDataKey, QString::fromLatin1(bytes.toBase64())}};
}

std::optional<QByteArray> PreferencesStore::decodeData(const QJsonValue &value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    // An object with a second key is ordinary JSON, not a blob, even if it has "$data".
    if (o.size() != 1 || !o.value(kDataKey).isString()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(o.value(kDataKey).toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

} // namespace pevrix
