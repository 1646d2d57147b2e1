#include "app/ProgressLine.h"

#include "app/Terminal.h"
#include "core/model/JobMonitor.h"
#include "core/text/FileSizes.h"
#include "core/text/Language.h"
#include "core/text/Toolz.h"

#include <QString>
#include <chrono>
#include <cstdio>

namespace {

QString WritingText(const JobProgress& p, bool swedish)
{
    QString text = PickText(swedish, QStringLiteral("skriver rad %1 av %2"), QStringLiteral("writing row %1 of %2"))
                       .arg(FormatCount(p.rowsWritten), FormatCount(p.rows));
    if (p.runsOnDisk > 0)
        text += PickText(swedish, QStringLiteral(", ur %1 sorterade delar på disk"),
            QStringLiteral(", merging %1 sorted runs from disk"))
                    .arg(p.runsOnDisk);
    return text;
}

} // namespace

ProgressLine::ProgressLine(const JobMonitor& monitor, bool swedish)
    : m_monitor(monitor)
    , m_swedish(swedish)
    , m_thread([this] { run(); })
{
}

ProgressLine::~ProgressLine()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_one();
    m_thread.join();
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

void ProgressLine::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; }))
        draw();
}

void ProgressLine::draw() const
{
    const JobProgress p = m_monitor.progress();
    QString line = FormatCount(p.files) + PickText(m_swedish, QStringLiteral(" filer, "), QStringLiteral(" files, "))
        + FormatByteSize(0, p.bytes, 1024);
    // With checksums the content is read too: a terabyte of holes is long, not a hang.
    if (p.contentToRead > 0)
        line += PickText(m_swedish, QStringLiteral(", läst %1 av %2"), QStringLiteral(", read %1 of %2"))
                    .arg(FormatByteSize(0, p.contentRead, 1024), FormatByteSize(0, p.contentToRead, 1024));
    line += QStringLiteral(": ");
    const int columns = StandardErrorColumns();
    const int width = columns > 0 ? columns : 80;
    // The folder's end tells most; its start gives way when the line is too long.
    const qsizetype room = width - 1 - line.size();
    QString folder = PrintableText(p.folder);
    // After the walk the line tells the stage, so a long sort or merge does not look like a hang.
    if (p.stage == JobStage::Ordering)
        folder = PickText(m_swedish, QStringLiteral("sorterar"), QStringLiteral("sorting"));
    else if (p.stage == JobStage::Writing)
        folder = WritingText(p, m_swedish);
    if (room <= 3)
        folder.clear();
    else if (folder.size() > room)
        folder = QStringLiteral("...") + folder.right(room - 3);
    std::fputs(qPrintable(QStringLiteral("\r\033[K") + line + folder), stderr);
    std::fflush(stderr);
}
