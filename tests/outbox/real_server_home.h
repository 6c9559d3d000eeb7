#pragma once

#include "organisation_seed.h"
#include "server_process.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A private HOME signed in, the way the program does it, to a real quorvel-server with a seeded
// organisation: what the outbox's real-server test and benchmark both start from.
class RealServerHome
{
public:
    bool start(QString *error);
    void stop();

    QString path() const { return m_home.path(); }
    QString filePath(const QString &name) const { return m_home.filePath(name); }
    ServerProcess &server() { return *m_server; }
    const OrganisationSeed &organisation() const { return m_org; }

private:
    QTemporaryDir m_home;
    std::unique_ptr<ServerProcess> m_server;
    OrganisationSeed m_org;
};

// A noisy picture's PNG as Base64 text, so its size is about that of a real capture of that size.
QString noisyPngBase64(int width, int height, int seed);
