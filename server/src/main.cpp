#include "admin_cli.h"

#include "common/log.h"

#include <QCoreApplication>

#include <sys/stat.h>

int main(int argc, char *argv[])
{
    // Everything the server writes (database, its journal files, screenshots) is for its
    // owner only, wherever the data directory is.
    umask(077);
    QCoreApplication app(argc, argv);
    installLogHandler();
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-server"));
    return AdminCli::run(QCoreApplication::arguments());
}
