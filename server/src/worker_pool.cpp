#include "worker_pool.h"

#include "database.h"
#include "server_log.h"

WorkerPool::WorkerPool(DatabaseLocation location, int threads) : m_location(std::move(location))
{
    m_pool.setMaxThreadCount(threads);
    m_pool.setExpiryTimeout(-1); // a thread keeps its connection for the server's lifetime
}

WorkerPool::~WorkerPool()
{
    m_pool.waitForDone();
}

Database *WorkerPool::connection()
{
    // A connection the database server dropped is replaced (the storage deletes the old one).
    if (m_connections.hasLocalData() && m_connections.localData() && m_connections.localData()->isBroken())
        m_connections.setLocalData(nullptr);
    if (!m_connections.hasLocalData() || !m_connections.localData()) {
        auto db = std::make_unique<Database>();
        QString error;
        if (!db->open(m_location, &error, Database::Setup::AsIs)) {
            serverLog(QStringLiteral("A worker could not open the database: %1").arg(error));
            return nullptr; // tried again by the next request
        }
        m_connections.setLocalData(db.release());
    }
    return m_connections.localData();
}
