#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// The server URL screen's state and its check: the user's address is checked against the
// server and, when the server names its database, stored before moving on to sign-in.
class CheckUrlScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is no message; shown as the address field's error text.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    explicit CheckUrlScreen(QObject *parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }

    // Starts a check without waiting for it. Also runs while a check is in flight (Enter in
    // the field); the last check to finish decides the message and the busy flag.
    Q_INVOKABLE void checkUrl();

    QCoro::Task<> checkServer();

signals:
    void urlChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void serverChecked(); // the address answered and is stored with its database

private:
    void setIsLoading(bool loading);
    void setErrorMessage(const QString &message);

    QString m_url;
    bool m_isLoading = false;
    QString m_errorMessage;
};
