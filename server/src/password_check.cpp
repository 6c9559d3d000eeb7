/*
 * Runs PasswordHasher::verify on a private thread pool and brings the answer back through a
 * QFutureWatcher owned by the caller's context. A shared QPromise joins them: the worker adds the
 * result and finishes it, and the watcher's finished signal calls done.
 */
#include "password_check.h"

#include "password_hasher.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace {
QThreadPool &pool()
{
    // Half the cores at most: a burst of sign-ins must leave room for the rest of the machine.
    static QThreadPool *p = [] {
        auto *tp = new QThreadPool;
        // For example, 8 ideal threads give 4 workers, and 1 or 2 still give the floor of 2.
        tp->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        return tp;
    }();
    return *p;
}
} // namespace

void PasswordCheck::verify(const QString &password, const QString &storedHash, QObject *context,
                           std::function<void(bool)> done)
{
    auto promise = std::make_shared<QPromise<bool>>();
    // Parenting the watcher to context means it is deleted with context, and then done is never
    // called.
    auto *watcher = new QFutureWatcher<bool>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
        // A finished future with no result reads as a failed check rather than calling result() on
        // nothing.
        const bool ok = watcher->future().resultCount() > 0 && watcher->result();
        watcher->deleteLater();
        done(ok);
    });
    // The watcher is connected and given the future before the worker starts, so the finished
    // signal cannot fire unobserved.
    watcher->setFuture(promise->future());
    promise->start();
    pool().start([promise, password, storedHash] {
        promise->addResult(PasswordHasher::verify(password, storedHash));
        promise->finish();
    });
}
