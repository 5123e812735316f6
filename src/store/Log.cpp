/*
 * Queues log lines in memory and appends them to a file from a background thread, so callers do
 * not wait for the disk. write() stamps and escapes the message, then push() pairs it with the
 * file set at that moment; run() takes lines off in order and append() writes each one. One mutex
 * guards the queue, the file name, the stop flag and the two counters that flush() compares.
 */
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pevrix::Log {

namespace {

struct Line {
    QString path;
    QByteArray bytes;
};

// One writer thread per process; its destructor (at exit) drains the queue before joining.
class Writer {
public:
    Writer()
        : m_thread([this] { run(); }) {}
    ~Writer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void setFile(const QString &path) {
        std::lock_guard lock(m_mutex);
        m_file = path;
    }
    QString file() {
        std::lock_guard lock(m_mutex);
        return m_file;
    }

    // The line goes to the file set when it was written.
    void push(QByteArray bytes) {
        {
            std::lock_guard lock(m_mutex);
            // A dropped line is not counted in m_pushed, so flush() does not wait for it.
            if (m_file.isEmpty()) return;
            m_queue.push_back({m_file, std::move(bytes)});
            ++m_pushed;
        }
        m_wake.notify_all();
    }

    void flush() {
        std::unique_lock lock(m_mutex);
        // Fixed on entry: with 5 lines pushed and 3 written, flush() waits for 2 more, however
        // many are pushed meanwhile.
        const quint64 target = m_pushed;
        m_done.wait(lock, [&] { return m_written >= target; });
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty() && m_stopping) return;
            Line line = std::move(m_queue.front());
            m_queue.pop_front();
            // Unlocked during the file work, so push() and setFile() are not held up by a slow
            // disk.
            lock.unlock();
            append(line);
            lock.lock();
            // Counted even when the file could not be opened; otherwise flush() would wait
            // forever.
            ++m_written;
            m_done.notify_all();
        }
    }

    static void append(const Line &line) {
        QDir().mkpath(QFileInfo(line.path).absolutePath());
        QFile f(line.path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(line.bytes);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<Line> m_queue;
    QString m_file;
    quint64 m_pushed = 0, m_written = 0;
    bool m_stopping = false;
    // Declared last, so the mutex, queue and counters exist before run() starts using them.
    std::thread m_thread;
};

Writer &writer() {
    static Writer w;
    return w;
}

QString escaped(const QString &message) {
    QString out;
    out.reserve(message.size());
    for (QChar c : message) {
        const char16_t u = c.unicode();
        if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

QString formatLine(const QDateTime &utc, const QString &message) {
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) + ' ' + escaped(message);
}

void setFile(const QString &path) {
    writer().setFile(path);
}

QString file() {
    return writer().file();
}

void write(const QString &message) {
    writer().push((formatLine(QDateTime::currentDateTimeUtc(), message) + '\n').toUtf8());
}

void flush() {
    writer().flush();
}

} // namespace pevrix::Log
