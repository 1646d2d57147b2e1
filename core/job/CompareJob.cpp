/*
 * Compares two sides, each a listing read back or a folder listed now, and writes the differences.
 * RunCompareJob refuses an output that is one of the sides, then hands RunJob a Comparison, whose
 * collect() must end Ready before write() is called. Listings are read before folders because a
 * folder set against a listing borrows its options from that listing's description. The Comparison
 * fills the caller's result through a reference, and the shell's verdict is merged into it at the
 * end.
 */
#include "core/job/CompareJob.h"

#include "core/listing/ListingReader.h"
#include "core/model/JobMonitor.h"
#include "core/os/Cancellation.h"
#include "core/os/FileSystem.h"

#include <QFile>
#include <memory>

namespace {

// A null monitor counts as not cancelled, so a job can run without one.
bool Cancelled(const JobMonitor* monitor)
{
    return monitor && monitor->cancelled();
}

class Comparison : public JobWork
{
public:
    Comparison(const CompareRequest& request, CompareJobResult& result, JobMonitor* monitor)
        : m_request(request)
        , m_result(result)
        , m_monitor(monitor)
        , m_path { request.oldSide, request.newSide }
    {
    }

    Collected collect() override
    {
        // Both flags are settled before any side is loaded, as listFolder() and folderRequest()
        // look at the other side's too.
        for (int k = 0; k < 2; ++k)
            m_folder[k] = IsExistingDirectory(m_path[k]);
        for (int k = 0; k < 2; ++k) {
            if (m_folder[k])
                continue;
            if (const Collected read = readListing(k); read != Collected::Ready)
                return read;
        }
        // With a folder as old side and a listing as new, the loop above read only k = 1, so here
        // k = 0 finds m_side[1].description filled.
        for (int k = 0; k < 2; ++k) {
            if (!m_folder[k])
                continue;
            if (const Collected listed = listFolder(k); listed != Collected::Ready)
                return listed;
        }
        m_compared = CompareSides(m_side[0], m_side[1], m_request.selection.collation, m_monitor);
        // Unverified rows don't count as a difference: no rows added, removed, changed or moved
        // but 3 unverified gives differ false and unverifiedRows 3.
        m_result.differ = m_compared.added + m_compared.removed + m_compared.changed + m_compared.moved > 0;
        m_result.unverifiedRows = m_compared.unverified;
        return Collected::Ready;
    }

    bool write(ByteSink& out) override
    {
        // Needs the sides as well as m_compared, so both stay loaded after collect(). A cancel
        // here is left to the shell, which asks the monitor after writing and discards the file.
        WriteComparison(m_side[0], m_side[1], m_compared, m_request.output, out, m_monitor);
        return true;
    }

private:
    void fail(int k, const QString& reason)
    {
        m_result.error = QFile::decodeName(m_path[k]) + QStringLiteral(": ") + reason;
    }

    Collected readListing(int k)
    {
        ListingError error;
        m_side[k].rows.setMemoryBudget(SideMemoryBudget(m_request.selection));
        if (!ReadListing(m_path[k], m_side[k], error, m_monitor)) {
            // A signal may have ended a wait for a FIFO's writer: that is no fault of the file.
            if (Cancelled(m_monitor))
                return Collected::Cancelled;
            // The error text stays empty here: an unreadable listing is told through these two
            // fields, and RunCompareJob adds nothing on WorkFailed.
            m_result.listingPath = m_path[k];
            m_result.listingError = error;
            return Collected::Failed;
        }
        m_side[k].description.source = m_path[k];
        return Collected::Ready;
    }

    // A folder compared with a listing is listed as the listing was made, but for what the user
    // chose; two folders are listed alike, as asked, and whole unless a depth or -r was given: a
    // comparison of their top levels alone would call two trees equal whose subfolders differ.
    TableRequest folderRequest(int k) const
    {
        TableRequest request = m_request.selection;
        request.directory = m_path[k];
        request.directoryText = QFile::decodeName(m_path[k]);
        if (m_folder[1 - k]) {
            if (!m_request.chosen.recursive)
                request.recursive = true;
            return request;
        }
        const SideDescription& listing = m_side[1 - k].description;
        const SelectionChosen& chosen = m_request.chosen;
        if (!chosen.filters)
            request.filters = listing.filters;
        if (!chosen.recursive)
            request.recursive = listing.recursive;
        if (!chosen.excludes)
            request.excludes = listing.excludes;
        if (!chosen.links)
            request.links = listing.links;
        if (!chosen.oneFileSystem)
            request.oneFileSystem = listing.oneFileSystem;
        if (!chosen.maxDepth)
            request.maxDepth = listing.maxDepth;
        // The four bounds go together: with only --larger given, the listing's smaller, newer and
        // older are not taken over either.
        if (!chosen.sizeAndTime) {
            request.larger = listing.larger;
            request.smaller = listing.smaller;
            request.newer = listing.newer;
            request.older = listing.older;
        }
        // A listing can switch these on but not off: true in the selection stays true whatever the
        // listing holds.
        request.times = request.times || listing.times;
        request.folders = request.folders || listing.folders;
        if (!chosen.folderDepth)
            request.folderDepth = listing.folderDepth;
        if (!chosen.sizeKind)
            request.sizeKind = listing.sizeKind;
        // An audit: the folder's content read with the catalogue's own algorithm.
        if (request.checksum == DigestAlgorithm::None)
            request.checksum = listing.checksum;
        return request;
    }

    Collected listFolder(int k)
    {
        // An audit reads the folder with the catalogue's algorithm: another would compare no content.
        const DigestAlgorithm asked = m_request.selection.checksum;
        const DigestAlgorithm listed = m_side[1 - k].description.checksum;
        // Only two named algorithms that differ are refused. If the user asked for none,
        // folderRequest() takes the listing's; if the listing has none, the one asked for stands.
        // The message names side 1 - k, the listing.
        if (!m_folder[1 - k] && asked != DigestAlgorithm::None && listed != DigestAlgorithm::None && asked != listed) {
            fail(1 - k,
                m_request.output.words->phrase(Phrase::ChecksumNotTheListings)
                    .arg(DigestAlgorithmName(asked), DigestAlgorithmName(listed)));
            return Collected::Failed;
        }
        QStringList unreadable;
        QString error;
        if (!ListFolder(folderRequest(k), m_side[k], unreadable, error, m_monitor)) {
            if (Cancelled(m_monitor))
                return Collected::Cancelled;
            fail(k, error);
            return Collected::Failed;
        }
        // Asked again after success, so a cancel during the listing ends the job before any
        // skipped folder is told.
        if (Cancelled(m_monitor))
            return Collected::Cancelled;
        for (const QString& skipped : unreadable) {
            m_result.unreadable.append(skipped);
            if (m_request.folderSkipped)
                m_request.folderSkipped(skipped);
        }
        m_result.unverified += m_side[k].unverified;
        return Collected::Ready;
    }

    const CompareRequest& m_request;
    CompareJobResult& m_result;
    JobMonitor* m_monitor;
    // Index 0 is the old side and 1 the new in all three arrays, so 1 - k is the other side.
    const QByteArray m_path[2];
    bool m_folder[2] = { false, false };
    CompareSide m_side[2];
    CompareResult m_compared;
};

// The output named as a file that is also a side would be replaced by the comparison of itself.
QString OutputIsASide(const CompareRequest& request, const JobOutput& output)
{
    if (output.descriptor >= 0)
        return QString();
    const Wording& words = *request.output.words;
    const QString shown = output.shown() + QStringLiteral(": ");
    if (IsSameFile(output.path, request.oldSide))
        return shown + words.phrase(Phrase::OutputIsOldSide);
    if (IsSameFile(output.path, request.newSide))
        return shown + words.phrase(Phrase::OutputIsNewSide);
    return QString();
}

} // namespace

CompareJobResult RunCompareJob(const CompareRequest& request, const JobOutput& output, JobMonitor* monitor)
{
    CompareJobResult result;
    result.error = OutputIsASide(request, output);
    if (!result.error.isEmpty())
        return result;
    const JobShellResult shell
        = RunJob(output, monitor, [&] { return std::make_unique<Comparison>(request, result, monitor); });
    result.written = shell.end == JobEnd::Written;
    result.cancelled = shell.end == JobEnd::Cancelled;
    // After WorkFailed the error set while collecting is kept.
    if (shell.end == JobEnd::OutputFailed)
        result.error = output.shown() + QStringLiteral(": ") + shell.error;
    else if (shell.end == JobEnd::OutOfMemory)
        result.error = shell.error;
    return result;
}
