#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QRect>
#include <mutex>
#include <optional>
#include <utility>

struct Pix;

namespace pevrix {

// What was read, kept by a digest of the pixels it was read from: a second reading of a screen
// reads only what changed. The oldest use goes first past `cap`. Thread-safe.
template <typename T> class DigestCache {
public:
    explicit DigestCache(size_t cap)
        : m_cap(cap) {}

    std::optional<T> find(const QByteArray &key) {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.find(key);
        if (it == m_items.end()) return std::nullopt;
        it->second = ++m_clock;
        return it->first;
    }

    void keep(const QByteArray &key, T value) {
        std::lock_guard lock(m_mutex);
        if (size_t(m_items.size()) >= m_cap && !m_items.contains(key)) {
            auto oldest = m_items.begin();
            for (auto it = m_items.begin(); it != m_items.end(); ++it)
                if (it->second < oldest->second) oldest = it;
            m_items.erase(oldest);
        }
        m_items.insert(key, {std::move(value), ++m_clock});
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_items.clear();
    }

private:
    const size_t m_cap;
    std::mutex m_mutex;
    QHash<QByteArray, std::pair<T, quint64>> m_items;
    quint64 m_clock = 0;
};

// Of `part` of the picture read at `resolution`, and of the ink it is read with when there is one.
QByteArray pixelDigest(const QImage &image, const QRect &part, int resolution, Pix *binary);

} // namespace pevrix
