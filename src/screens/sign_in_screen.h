#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// The sign-in screen's state and its sign-in: validates the two fields, exchanges them for an
// API key and moves on to the projects.
class SignInScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY passwordHiddenChanged)
    // Empty when there is no message; shown in the error box.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // Validation messages shown under the fields; empty when the field passed.
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY usernameErrorChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY passwordErrorChanged)

public:
    explicit SignInScreen(QObject *parent = nullptr);

    QString username() const { return m_username; }
    void setUsername(const QString &username);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool isLoading() const { return m_isLoading; }
    bool passwordHidden() const { return m_passwordHidden; }
    void setPasswordHidden(bool hidden);
    QString errorMessage() const { return m_errorMessage; }
    QString usernameError() const { return m_usernameError; }
    QString passwordError() const { return m_passwordError; }

    Q_INVOKABLE void signIn();            // the button; starts submitSignIn without waiting
    Q_INVOKABLE void passwordSubmitted(); // Enter in the password field: ignored while busy
    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE void changeUrl();         // the footer link; allowed at any time

    QCoro::Task<> submitSignIn();

signals:
    void usernameChanged();
    void passwordChanged();
    void isLoadingChanged();
    void passwordHiddenChanged();
    void errorMessageChanged();
    void usernameErrorChanged();
    void passwordErrorChanged();
    void signedIn();
    void changeUrlRequested();

private:
    bool validate();
    void setIsLoading(bool loading);
    void setErrorMessage(const QString &message);
    void setUsernameError(const QString &message);
    void setPasswordError(const QString &message);

    QString m_username;
    QString m_password;
    bool m_isLoading = false;
    bool m_passwordHidden = true;
    QString m_errorMessage;
    QString m_usernameError;
    QString m_passwordError;
};
