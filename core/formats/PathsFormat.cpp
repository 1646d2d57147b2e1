// The paths alone, one a line, as find prints them: the folder as given, then the path below it, byte
// for byte, so xargs and shell loops reach each file from where they run. With nullEnded each path
// ends in NUL instead, the only byte no name holds. No header and no totals.

#include "core/formats/TableFormat.h"
#include "core/text/Utf8Out.h"

#include <string>

namespace {

class PathsFormat : public TableFormat
{
public:
    explicit PathsFormat(const TableRequest& request)
        : m_end(request.nullEnded ? '\0' : '\n')
    {
        // "d" and "d/" lead alike to "d/a"; "" is the working folder, whose paths stand alone.
        m_base.assign(request.directory.constData(), size_t(request.directory.size()));
        if (!m_base.empty() && m_base.back() != '/')
            m_base += '/';
    }

    void header(const TableSummary&, ByteSink&) override { }

    void row(const FileRow& file, ByteSink& out) override
    {
        m_path = m_base;
        if (!file.exactPath.isEmpty()) {
            m_path.append(file.exactPath.data(), size_t(file.exactPath.size()));
        } else if (file.files >= 0 && file.folder == u".") {
            // The base's own folder row: the folder as given.
            if (m_path.empty())
                m_path = ".";
            else if (m_path.size() > 1)
                m_path.pop_back();
        } else {
            AssignUtf8(m_below, { file.folder, file.name });
            m_path += m_below;
        }
        m_path += m_end;
        out.append(m_path.data(), m_path.size());
    }

    void totals(const TableSummary&, ByteSink&) override { }

private:
    const char m_end;
    std::string m_base;
    std::string m_path;
    std::string m_below;
};

} // namespace

std::unique_ptr<TableFormat> MakePathsFormat(const TableRequest& request)
{
    return std::make_unique<PathsFormat>(request);
}
