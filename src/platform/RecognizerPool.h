#pragma once

#include <QByteArray>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace pevrix {

// The initialised recognisers of a TextRecognizer and the threads they work on, one per
// recogniser. The recognisers take about 16 MB each: they are loaded at the first use and freed
// after `idleRelease` without one (then `onUnload` lets go of what was kept with them).
class RecognizerPool {
public:
    RecognizerPool(int count, QByteArray language, std::chrono::milliseconds idleRelease,
                   std::function<void()> onUnload);
    ~RecognizerPool();
    RecognizerPool(const RecognizerPool &) = delete;
    RecognizerPool &operator=(const RecognizerPool &) = delete;

    int count() const { return m_count; }
    // Where the recognisers are loaded and read with.
    QThreadPool &threads() { return m_threads; }
    // From now on nothing is loaded and no Use holds; waits for a release under way. The caller
    // waits for the threads.
    void stop();
    bool stopping() const;
    // Whether the recognisers are loaded, or their memory is still being handed back.
    bool loaded() const;

    // Holds the recognisers in memory for one recognition, loading them when they are not; false
    // when they cannot be loaded or the pool is stopping.
    class Use {
    public:
        explicit Use(RecognizerPool &pool)
            : m_pool(pool)
            , m_ok(pool.acquire()) {}
        ~Use() { m_pool.release(); }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        explicit operator bool() const { return m_ok; }

    private:
        RecognizerPool &m_pool;
        const bool m_ok;
    };

    // A recogniser for the calling thread alone, under a Use; waits for one to be free.
    tesseract::TessBaseAPI *take();
    void give(tesseract::TessBaseAPI *api);

private:
    enum class State { Unloaded, Loading, Loaded, Failed };

    bool acquire();
    void release();
    bool load();
    void reap();

    const int m_count;
    const QByteArray m_language;
    const std::chrono::milliseconds m_idleRelease;
    const std::function<void()> m_onUnload;
    QThreadPool m_threads;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Unloaded;
    int m_users = 0; // recognitions that hold the recognisers in memory
    std::chrono::steady_clock::time_point m_lastUse;
    bool m_stopping = false;
    bool m_releasing = false; // the memory of freed recognisers is being handed back
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_all;
    std::vector<tesseract::TessBaseAPI *> m_idle;
    std::thread m_reaper; // frees the recognisers once idle; started last
    std::once_flag m_reaperJoined;
};

} // namespace pevrix
