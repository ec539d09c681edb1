#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>

namespace kvortel {

// Runs `job` on the thread `context` lives on and waits for it; at once when that is this thread.
// Only ever called from the station's thread towards the web server's, never the other way, so
// that the two never wait for each other.
inline void RunOnThreadOf(QObject* context, const std::function<void()>& job) {
  if (context->thread() == QThread::currentThread()) {
    job();
    return;
  }
  QMetaObject::invokeMethod(context, job, Qt::BlockingQueuedConnection);
}

}  // namespace kvortel
