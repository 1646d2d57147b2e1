// Micro benchmarks: the table job as a whole, the size texts it writes per file, and the library's
// SortStrings, which the table job does not use (it orders its rows by itself).
// Each benchmark that depends on the collation sets LC_ALL itself.

#include "core/job/TableJob.h"
#include "core/model/JobMonitor.h"
#include "core/model/TableRequest.h"
#include "core/text/FileSizes.h"
#include "tests/library/FileList.h"
#include "words/Words.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringView>
#include <QTemporaryDir>
#include <array>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Relative paths shaped like those of make_tree.py's trees: one to four directory levels, and names
// mixing case, digits, accented letters and a few CJK characters.
TStringArray SyntheticPaths(int count)
{
    static constexpr std::u16string_view alphabet = u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
                                                    u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-. åäöéüÅÄÖ文件数据";
    std::mt19937 rng(20240601);
    auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    auto name = [&](int low, int high) {
        QString text;
        for (int i = pick(low, high); i > 0; --i)
            text.append(QChar(alphabet[size_t(pick(0, int(alphabet.size()) - 1))]));
        return text;
    };

    // A fixed pool of directories, so many paths share their leading levels as in a real tree.
    std::vector<QString> dirs;
    for (int i = 0; i < 500; ++i) {
        QString dir;
        for (int level = pick(1, 4); level > 0; --level)
            dir += name(3, 12) + u'/';
        dirs.push_back(dir);
    }

    TStringArray paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i)
        paths.append(dirs[size_t(pick(0, int(dirs.size()) - 1))] + name(4, 26) + u".txt");
    return paths;
}

// The synthetic paths as empty files in a scratch folder, made once per count and removed at exit.
// Repeated paths make one file, so a tree may hold a few files fewer than asked for.
QByteArray GeneratedTree(int count)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> trees;
    std::unique_ptr<QTemporaryDir>& tree = trees[count];
    if (!tree) {
        tree = std::make_unique<QTemporaryDir>();
        for (const QString& path : SyntheticPaths(count)) {
            const QByteArray full = QFile::encodeName(tree->filePath(path));
            QDir().mkpath(QFile::decodeName(full.left(full.lastIndexOf('/'))));
            const int fd = ::open(full.constData(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return QFile::encodeName(tree->path());
}

// The whole table, walk, order, sizes and writing, with sizes in bytes as the goals in README.md use.
void TableBench(benchmark::State& state, const char* locale)
{
    const QByteArray tree = GeneratedTree(int(state.range(0)));
    qputenv("LC_ALL", locale);
    TableRequest request;
    request.words = &Words(false);
    request.directory = tree;
    request.recursive = true;
    request.sizesInBytes = true;
    request = WithUserLocales(std::move(request));
    qint64 files = 0;
    for (auto _ : state) {
        const TableResult result = WriteTable(request, QByteArrayLiteral("/dev/null"));
        if (!result.written) {
            state.SkipWithError("the table was not written");
            return;
        }
        files = result.fileCount;
    }
    state.SetItemsProcessed(state.iterations() * files);
    state.SetLabel(locale);
}

void BM_TableJobGeneratedTree(benchmark::State& state)
{
    TableBench(state, "en_US.UTF-8");
}
void BM_TableJobGeneratedTreeC(benchmark::State& state)
{
    TableBench(state, "C");
}

BENCHMARK(BM_TableJobGeneratedTree)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableJobGeneratedTreeC)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The library's SortStrings on a list of full paths; not a cost of the table, which orders by itself.
void LibrarySortBench(benchmark::State& state, const char* locale, quint8 mode)
{
    qputenv("LC_ALL", locale);
    const QString base = QStringLiteral("/tmp/vindra-tree/");
    TStringArray input = SyntheticPaths(int(state.range(0)));
    for (QString& path : input)
        path.prepend(base);
    for (auto _ : state) {
        state.PauseTiming();
        TStringArray list = input;
        list.detach();
        state.ResumeTiming();
        SortStrings(list, mode);
        benchmark::DoNotOptimize(list.constData());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel(locale);
}

void BM_LibrarySortStringsText(benchmark::State& state)
{
    LibrarySortBench(state, "en_US.UTF-8", 0);
}
void BM_LibrarySortStringsTextC(benchmark::State& state)
{
    LibrarySortBench(state, "C", 0);
}
void BM_LibrarySortStringsNumeric(benchmark::State& state)
{
    LibrarySortBench(state, "en_US.UTF-8", 1);
}

BENCHMARK(BM_LibrarySortStringsText)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrarySortStringsTextC)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrarySortStringsNumeric)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Sizes spread over every unit from B to TB, as a table of mostly small files with a few giants would hold.
const std::array<qint64, 1024>& Sizes()
{
    static const std::array<qint64, 1024> sizes = [] {
        std::array<qint64, 1024> out {};
        std::mt19937_64 rng(42);
        for (qint64& size : out)
            size = qint64(rng() >> std::uniform_int_distribution<int>(22, 63)(rng));
        return out;
    }();
    return sizes;
}

// The overloads without separators look the numeric locale up themselves; the table's per-file path
// passes them in. Both are measured so a slow lookup shows.
void BM_FormatByteSize(benchmark::State& state)
{
    qputenv("LC_ALL", "en_US.UTF-8");
    const auto mode = quint8(state.range(0));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatByteSize(mode, Sizes()[i++ & 1023], 1024));
    state.SetItemsProcessed(state.iterations());
}

void BM_FormatByteSizeSeparators(benchmark::State& state)
{
    const auto mode = quint8(state.range(0));
    const NumberSeparators separators;
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatByteSize(mode, Sizes()[i++ & 1023], 1024, separators));
    state.SetItemsProcessed(state.iterations());
}

void BM_FormatByteSizeTo(benchmark::State& state)
{
    const auto mode = quint8(state.range(0));
    const NumberSeparators separators;
    char out[64];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatByteSizeTo(out, mode, Sizes()[i++ & 1023], 1024, separators));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FormatCount(benchmark::State& state)
{
    qputenv("LC_ALL", "en_US.UTF-8");
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatCount(Sizes()[i++ & 1023]));
    state.SetItemsProcessed(state.iterations());
}

void BM_FormatCountTo(benchmark::State& state)
{
    const NumberSeparators separators;
    char out[64];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatCountTo(out, Sizes()[i++ & 1023], separators));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Mode 0 is two decimals, mode 1 whole units.
BENCHMARK(BM_FormatByteSize)->Arg(0)->Arg(1);
BENCHMARK(BM_FormatByteSizeSeparators)->Arg(0)->Arg(1);
BENCHMARK(BM_FormatByteSizeTo)->Arg(0)->Arg(1);
BENCHMARK(BM_FormatCount);
BENCHMARK(BM_FormatCountTo);

} // namespace

// The whole job on a tree of your own, with and without a monitor, to show what progress reporting
// costs. Give the tree in VINDRA_BENCH_TREE (e.g. one made by make_tree.py with 100,000 files).
void BM_TableJob(benchmark::State& state)
{
    const QByteArray tree = qgetenv("VINDRA_BENCH_TREE");
    if (tree.isEmpty()) {
        state.SkipWithError("set VINDRA_BENCH_TREE to a tree made by make_tree.py");
        return;
    }
    qputenv("LC_ALL", QByteArray("en_US.UTF-8"));
    const bool monitored = state.range(0) != 0;
    qint64 files = 0;
    for (auto _ : state) {
        JobMonitor monitor;
        const TableResult result = TableJob(QString::fromLocal8Bit(tree), QStringLiteral("*.*"), true, true,
            Words(false), QStringLiteral("/dev/null"), monitored ? &monitor : nullptr);
        files = result.fileCount;
        benchmark::DoNotOptimize(result.totalSize);
    }
    state.counters["files"] = double(files);
    state.SetLabel(monitored ? "with progress" : "without progress");
}
BENCHMARK(BM_TableJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
