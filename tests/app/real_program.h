#pragma once

#include "x_server.h"

#include <QElapsedTimer>
#include <QProcess>

// The built program on a virtual X server with a home of its own and none of the renderer
// choices set.
QProcessEnvironment programEnvironment(const XServer &x, const QString &home);

// Starts the built program; `started` counts from just before its start.
bool startProgram(QProcess &program, const QProcessEnvironment &env, QElapsedTimer &started);
