// Parsing a master list as large as the download limit allows (1 MiB), and sorting a full list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "http.h"
#include "serverlist.h"

// Builds one synthetic JSON list and times the parser and the sort on it separately. Entries are
// added until the text comes within 200 bytes of the limit; an entry takes about 150 bytes, so the
// last one and the closing bracket still fit.
static std::string serverlist_bench_text() {
    std::string text = "[";
    for (int i = 0; text.size() < HTTP_LIMIT_LIST - 200; i++)
        text += std::string(i ? "," : "") + "{\"name\":\"Server number " + std::to_string(i) +
                "\",\"map\":\"island\",\"game_mode\":\"ctf\",\"identifier\":\"tbk://10.0." +
                std::to_string(i % 250) +
                ".1:32887\",\"country\":\"DE\",\"players_current\":" + std::to_string(i % 33) +
                ",\"players_max\":32}";
    return text + "]";
}

static void BM_ServerlistParseOneMebibyte(benchmark::State& state) {
    std::string text = serverlist_bench_text();
    std::vector<serverlist_entry> out;
    for (auto _ : state) {
        serverlist_parse(text.data(), text.size(), &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["entries"] = static_cast<double>(out.size());
}
BENCHMARK(BM_ServerlistParseOneMebibyte)->Unit(benchmark::kMillisecond);

static void BM_ServerlistSortFullList(benchmark::State& state) {
    std::string text = serverlist_bench_text();
    std::vector<serverlist_entry> parsed, work;
    serverlist_parse(text.data(), text.size(), &parsed);
    for (auto _ : state) {
        // Each iteration starts from the parsed order again; without the copy, all but the first
        // would sort a list already in order. The copy is part of the measured time.
        work = parsed;
        std::sort(work.begin(), work.end(), [](const serverlist_entry& a, const serverlist_entry& b) {
            // std::sort needs a strict less-than, so equal entries must give false both ways.
            return serverlist_compare(&a, &b) < 0;
        });
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_ServerlistSortFullList)->Unit(benchmark::kMicrosecond);
