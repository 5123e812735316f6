#include "RecognizerPool.h"

#include "SystemLog.h"

#include <QFuture>
#include <QtConcurrent>
#include <dlfcn.h>
#include <malloc.h>
#include <tesseract/baseapi.h>

namespace pevrix {

namespace {

constexpr int kReleaseTrim = 1 << 20;
constexpr int kWorkingTrim = 64 << 20; // glibc's own highest

// Tesseract's line recogniser may start an OpenMP team of its own inside every call; with one
// recogniser per core those extra threads only spin and wait on each other, and on a busy machine
// they make a pass many times slower. Where the library brought OpenMP along, keep the calling
// thread's teams to itself (the setting belongs to the thread, so every worker makes it).
void oneThreadPerRecogniser() {
    using SetLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set) set(0);
}

} // namespace

RecognizerPool::RecognizerPool(int count, QByteArray language, std::chrono::milliseconds idleRelease,
                               std::function<void()> onUnload)
    : m_count(count)
    , m_language(std::move(language))
    , m_idleRelease(idleRelease)
    , m_onUnload(std::move(onUnload)) {
    m_threads.setMaxThreadCount(m_count);
    m_reaper = std::thread([this] { reap(); });
}

RecognizerPool::~RecognizerPool() {
    stop();
    m_threads.waitForDone();
    for (auto &api : m_all)
        api->End();
}

void RecognizerPool::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // A release under way uses the owner's work: it ends before the owner goes.
    std::call_once(m_reaperJoined, [this] { m_reaper.join(); });
}

bool RecognizerPool::stopping() const {
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

bool RecognizerPool::loaded() const {
    std::lock_guard lock(m_mutex);
    return m_state == State::Loaded || m_releasing;
}

bool RecognizerPool::acquire() {
    std::unique_lock lock(m_mutex);
    ++m_users;
    for (;;) {
        if (m_stopping) return false;
        switch (m_state) {
        case State::Loaded:
            return true;
        case State::Failed:
            return false;
        case State::Loading:
            m_changed.wait(lock);
            break;
        case State::Unloaded: {
            m_state = State::Loading;
            lock.unlock();
            const bool ok = load();
            lock.lock();
            m_state = ok ? State::Loaded : State::Failed;
            m_changed.notify_all();
            break;
        }
        }
    }
}

void RecognizerPool::release() {
    {
        std::lock_guard lock(m_mutex);
        --m_users;
        m_lastUse = std::chrono::steady_clock::now();
    }
    m_changed.notify_all();
}

// Called without the lock while the state is "loading": nobody else touches the recognisers.
bool RecognizerPool::load() {
    // Loading the model takes a while; load every copy at once.
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> apis(static_cast<size_t>(m_count));
    QList<QFuture<bool>> loads;
    for (auto &api : apis) {
        api = std::make_unique<tesseract::TessBaseAPI>();
        tesseract::TessBaseAPI *raw = api.get();
        loads.append(QtConcurrent::run(&m_threads, [raw, language = m_language] {
            oneThreadPerRecogniser();
            if (raw->Init(nullptr, language.constData(), tesseract::OEM_LSTM_ONLY) != 0) return false;
            raw->SetVariable("debug_file", "/dev/null");
            // Words read are otherwise added to a dictionary of the recogniser's own that biases
            // its later readings: a piece would then read differently by which recogniser got it
            // and what it read before, so by the load and the number of recognisers.
            raw->SetVariable("tessedit_enable_doc_dict", "0");
            // The page layout's search for tables pairs every small piece of ink with its
            // neighbours: seconds on a desktop strewn with small marks, for no text a line of the
            // layout misses without it (a table's rows are read as lines all the same).
            raw->SetVariable("textord_tabfind_find_tables", "0");
            raw->SetPageSegMode(tesseract::PSM_AUTO);
            return true;
        }));
    }
    bool ok = true;
    for (auto &load : loads)
        ok = load.result() && ok;
    if (!ok) {
        SystemLog::write(QStringLiteral("text recognition unavailable: no Tesseract data for \"%1\"")
                             .arg(QString::fromLatin1(m_language)));
        for (auto &api : apis)
            api->End();
        return false;
    }
    m_idle.clear();
    for (auto &api : apis)
        m_idle.push_back(api.get());
    m_all = std::move(apis);
    return true;
}

// Frees the recognisers once nobody used them for the idle time.
void RecognizerPool::reap() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_state != State::Loaded || m_users > 0) {
            m_changed.wait(lock);
            continue;
        }
        const auto due = m_lastUse + m_idleRelease;
        if (std::chrono::steady_clock::now() < due) {
            m_changed.wait_until(lock, due);
            continue;
        }
        // glibc gives back the free top of a worker's arena only past its trim threshold, which the
        // model's buffers raised to tens of MB, and malloc_trim leaves those tops alone: lower it
        // while the recognisers are freed, then set it where the model's buffers had raised it.
        mallopt(M_TRIM_THRESHOLD, kReleaseTrim);
        for (auto &api : m_all)
            api->End();
        m_all.clear();
        m_idle.clear();
        m_state = State::Unloaded;
        m_releasing = true;
        // Without the lock: the owner waits for its own work, which may want the recognisers back.
        lock.unlock();
        if (m_onUnload) m_onUnload();
        // A live thread keeps its malloc arena and the chunks it cached, which pin the pages the
        // model was read into: end the workers (they start again with the next recognition). Word
        // lists stay in a process-wide cache after their last user. Then hand it all back.
        m_threads.waitForDone();
        tesseract::TessBaseAPI::ClearPersistentCache();
        malloc_trim(0);
        mallopt(M_TRIM_THRESHOLD, kWorkingTrim);
        lock.lock();
        m_releasing = false;
    }
}

tesseract::TessBaseAPI *RecognizerPool::take() {
    oneThreadPerRecogniser();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_idle.empty(); });
    tesseract::TessBaseAPI *api = m_idle.back();
    m_idle.pop_back();
    return api;
}

void RecognizerPool::give(tesseract::TessBaseAPI *api) {
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(api);
    }
    m_changed.notify_all();
}

} // namespace pevrix
