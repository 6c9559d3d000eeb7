#pragma once

#include "database_location.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <QThreadStorage>

#include <functional>
#include <memory>

class Database;

// A few worker threads, each with its own database connection, for the work of a request
// (parsing, checking and storing uploads, queries, password checks), so the event loop that reads
// and writes every connection is never held up by one request. Results come back on the loop.
class WorkerPool
{
public:
    WorkerPool(DatabaseLocation location, int threads);
    ~WorkerPool();

    // Runs work(db) on a worker (db is null when the worker could not open the database) and
    // then done(result) on `context`'s thread, unless `context` is gone by then.
    template<typename T>
    void run(QObject *context, std::function<T(Database *)> work, std::function<void(T)> done)
    {
        auto promise = std::make_shared<QPromise<T>>();
        auto *watcher = new QFutureWatcher<T>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
            watcher->deleteLater();
            if (watcher->future().resultCount() > 0)
                done(watcher->result());
        });
        watcher->setFuture(promise->future());
        promise->start();
        m_pool.start([this, promise, work = std::move(work)] {
            promise->addResult(work(connection()));
            promise->finish();
        });
    }

private:
    Database *connection();

    DatabaseLocation m_location;
    QThreadStorage<Database *> m_connections;
    QThreadPool m_pool; // after m_connections: its threads end before the storage goes
};
