#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QVariantMap>

// The rows of a list model a screen offers under `property`, each as its role names and values.
inline QList<QVariantMap> modelRows(const QObject *screen, const char *property)
{
    const auto *model = screen->property(property).value<QAbstractItemModel *>();
    QList<QVariantMap> rows;
    if (!model)
        return rows;
    const QHash<int, QByteArray> roles = model->roleNames();
    for (int row = 0; row < model->rowCount(); ++row) {
        QVariantMap values;
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            values.insert(QString::fromLatin1(it.value()), model->data(model->index(row, 0), it.key()));
        rows << values;
    }
    return rows;
}
