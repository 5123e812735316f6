#pragma once

#include "FakeService.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>

namespace pevrix::bench {

// The fake service on a thread of its own, so its work is not counted as the GUI thread's. It keeps
// no request bodies: a benchmark sends many.
class ServiceHost {
public:
    ServiceHost() {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        onServiceThread([this] {
            m_service = new test::FakeService;
            m_service->keepBodies = false;
        });
    }
    ~ServiceHost() {
        onServiceThread([this] { delete m_service; });
        m_thread.quit();
        m_thread.wait();
    }
    ServiceHost(const ServiceHost &) = delete;
    ServiceHost &operator=(const ServiceHost &) = delete;

    void onServiceThread(const std::function<void()> &work) {
        QMetaObject::invokeMethod(&m_anchor, work, Qt::BlockingQueuedConnection);
    }
    // Touch only on the service's thread (onServiceThread), but for its fixed address.
    test::FakeService &service() { return *m_service; }

private:
    QThread m_thread;
    QObject m_anchor;
    test::FakeService *m_service = nullptr;
};

} // namespace pevrix::bench
