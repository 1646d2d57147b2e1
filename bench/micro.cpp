// Micro benchmarks of the sort and the size texts, the two per-file costs of a table besides the walk.
// Each sort benchmark sets LC_ALL itself, because SortStrings reads the collation locale at every call.

#include "core/FileList.h"
#include "core/FileSizes.h"
#include "core/JobMonitor.h"
#include "core/TableJob.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <benchmark/benchmark.h>
#include <random>
#include <string_view>
#include <vector>

namespace {

// Paths shaped like those of a generated tree: a common base, one to four directory levels, and names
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
    const QString base = QStringLiteral("/tmp/vindra-tree/");
    for (int i = 0; i < count; ++i)
        paths.append(base + dirs[size_t(pick(0, int(dirs.size()) - 1))] + name(4, 26) + u".txt");
    return paths;
}

void SortBench(benchmark::State& state, const char* locale, quint8 mode)
{
    qputenv("LC_ALL", locale);
    const TStringArray input = SyntheticPaths(int(state.range(0)));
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

void BM_SortStringsText(benchmark::State& state)
{
    SortBench(state, "en_US.UTF-8", 0);
}
void BM_SortStringsTextC(benchmark::State& state)
{
    SortBench(state, "C", 0);
}
void BM_SortStringsNumeric(benchmark::State& state)
{
    SortBench(state, "en_US.UTF-8", 1);
}

BENCHMARK(BM_SortStringsText)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortStringsTextC)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortStringsNumeric)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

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

// The whole job on a real tree, with and without a monitor, to show what progress reporting costs.
// Give the tree in VINDRA_BENCH_TREE (e.g. one made by make_tree.py with 100,000 files).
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
        const TableResult result = TableJob(QString::fromLocal8Bit(tree), QStringLiteral("*.*"), true, true, false,
            QStringLiteral("/dev/null"), monitored ? &monitor : nullptr);
        files = result.fileCount;
        benchmark::DoNotOptimize(result.totalSize);
    }
    state.counters["files"] = double(files);
    state.SetLabel(monitored ? "with progress" : "without progress");
}
BENCHMARK(BM_TableJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
