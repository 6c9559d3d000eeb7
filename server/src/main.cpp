#include "admin_cli.h"

#include "common/log.h"

#include <QCoreApplication>

#include <algorithm>

#include <sys/resource.h>
#include <sys/stat.h>

int main(int argc, char *argv[])
{
    // Everything the server writes (database, its journal files, screenshots) is for its
    // owner only, wherever the data directory is.
    umask(077);
    // Room for the connection caps: the default soft limit of 1024 open files is the first
    // thing many idle connections would exhaust.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    QCoreApplication app(argc, argv);
    installLogHandler();
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-server"));
    return AdminCli::run(QCoreApplication::arguments());
}
