#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Lets QML write its log lines through the program's one log function.
class AppLog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit AppLog(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE void line(const QString &text);
};
