#pragma once

// The file a table is written to. The path is found and checked before anything is listed, so a
// bad output fails at once; the old file is replaced only by commit(), after every byte is written.
// One file per platform.

#include <QByteArray>
#include <QIODevice>

class Cancellation;

class OutputFile : public QIODevice
{
public:
    // Writes stop, failing, once the monitor is cancelled; to a pipe or a device they go in small
    // pieces so that happens soon.
    explicit OutputFile(const Cancellation* monitor = nullptr);
    ~OutputFile() override; // an unfinished replacement is discarded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Follows path (bytes, as the file system takes them) as the system would open it with links
    // protected, and checks that the table can be made there. Nothing is created or changed yet.
    // False with the reason in errorString().
    bool prepare(const QByteArray& path);
    // Writes to fd, which stays open and is never replaced.
    void useDescriptor(int fd);

    // Opens for writing: a file without a name in the folder of a file to be made or replaced (a
    // temporary name where the file system has no such files), a device or FIFO in place.
    bool begin();
    // Puts the written bytes in place of the old file. False with the reason in errorString().
    bool commit();
    // Drops what was written; the old file stays as it was.
    void discard();

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    enum class Kind { None, NewFile, Replace, InPlace, Descriptor };

    bool fail(int errorNumber);
    bool follow();
    bool check();

    const Cancellation* m_monitor;
    Kind m_kind = Kind::None;
    int m_dir = -1; // the folder the name lies in, as found by prepare()
    QByteArray m_name; // the last name, no link
    int m_fd = -1; // where the bytes go
    bool m_ownsFd = false;
    bool m_regular = false; // m_fd is a regular file: large writes are fast there
    bool m_unnamed = false; // m_fd is a new file in m_dir that has no name yet
    QByteArray m_temporary; // name of the temporary file in m_dir, while there is one
};
