/*
 * Gives each test its own empty user and system configuration folders by changing two environment
 * variables in SetUp and putting them back in TearDown. The environment belongs to the whole
 * process, so code under test sees the folders only between these two calls. A derived fixture
 * with its own SetUp or TearDown has to call these as well.
 */
#pragma once
// A private configuration location per test: XDG_CONFIG_HOME (the per-user files) and
// XDG_CONFIG_DIRS (the machine-wide ones) point into a fresh temporary folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class TempConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldHome = qgetenv("XDG_CONFIG_HOME");
        m_oldDirs = qgetenv("XDG_CONFIG_DIRS");
        // Kept apart from the value, because qgetenv returns an empty array both for an unset
        // variable and for an empty one.
        m_hadHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        m_hadDirs = qEnvironmentVariableIsSet("XDG_CONFIG_DIRS");
        ASSERT_TRUE(QDir().mkpath(userDir()));
        ASSERT_TRUE(QDir().mkpath(systemDir()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(userDir()));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(systemDir()));
    }
    void TearDown() override
    {
        if (m_hadHome)
            qputenv("XDG_CONFIG_HOME", m_oldHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
        if (m_hadDirs)
            qputenv("XDG_CONFIG_DIRS", m_oldDirs);
        else
            qunsetenv("XDG_CONFIG_DIRS");
    }

    QString userDir() const { return m_dir.path() + QStringLiteral("/user"); }
    QString systemDir() const { return m_dir.path() + QStringLiteral("/system"); }
    // SetUp does not make the duroraz folder; WriteAll does when a test writes here.
    QString storeFile() const { return userDir() + QStringLiteral("/duroraz/settings.reg"); }

    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened reads the same as an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void WriteAll(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A failed open is a fatal failure, but it leaves only this helper: the calling test runs
        // on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private:
    // Removes the folder and its contents when the fixture object is destroyed, after TearDown.
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldDirs;
    bool m_hadHome = false, m_hadDirs = false;
};
