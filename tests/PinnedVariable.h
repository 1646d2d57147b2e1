#pragma once

// Setting an environment variable for the length of one test.

#include <QByteArray>
#include <QtGlobal>

// The environment variable for the length of one test.
class PinnedVariable
{
public:
    PinnedVariable(const char* name, const QByteArray& value)
        : m_name(name)
        , m_set(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~PinnedVariable()
    {
        if (m_set)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    PinnedVariable(const PinnedVariable&) = delete;
    PinnedVariable& operator=(const PinnedVariable&) = delete;

private:
    const char* m_name;
    bool m_set;
    QByteArray m_old;
};
