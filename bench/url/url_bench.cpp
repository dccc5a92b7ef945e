// Benchmarks for the URL parser.
//
//   url_bench --write-corpus=FILE     writes the synthetic corpus and exits
//   url_bench --corpus=FILE --conformance-inputs=FILE [benchmark flags]
//
// Both input files are JSON arrays of [input, base-or-null] pairs, the same
// files bench/url/node_url.mjs reads, so both parsers see identical input.
// The Long* benchmarks report ns per input byte at sizes from 64 KiB up to
// 32 MiB: a flat line means linear time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.h"

namespace {

// One parse job. When base is set, the base is parsed first and input is resolved against it;
// otherwise input has to be absolute by itself.
struct Entry {
  std::string input;
  std::optional<std::string> base;
};

// A deterministic stream of typical http(s) URLs: hosts with subdomains,
// some ports, a few path segments, query parameters and fragments.
std::vector<std::string> synthetic_corpus(std::size_t count) {
  // This is a 64-bit xorshift generator. The state must not start at zero, because zero shifted
  // and xored stays zero for ever. next(n) yields 0 to n - 1 and advances the one shared state, so
  // adding or removing a draw shifts the values of all later draws and gives a different corpus.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&](std::uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  static const char* const kWords[] = {
      "erp",   "app",     "api",     "static", "cdn",    "mail",  "shop",   "portal",
      "login", "example", "pellix",  "intra",  "data",   "files", "images", "docs",
      "web",   "service", "account", "orders", "report", "v1",    "v2",     "search"};
  static const char* const kTlds[] = {"com", "org", "net", "de", "io", "co.uk", "example"};
  const auto word = [&] { return std::string(kWords[next(std::size(kWords))]); };
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string url = next(4) == 0 ? "http://" : "https://";
    const auto labels = 1 + next(3);
    for (std::uint64_t l = 0; l < labels; ++l) {
      url += word() + ".";
    }
    url += kTlds[next(std::size(kTlds))];
    // About one URL in six gets a port between 1024 and 61023. The range leaves out 80 and 443,
    // which a parser would drop as the defaults of http and https.
    if (next(6) == 0) {
      url += ":" + std::to_string(1024 + next(60000));
    }
    const auto segments = next(5);
    for (std::uint64_t s = 0; s < segments; ++s) {
      url += "/" + word();
    }
    if (next(3) == 0) {
      url += "/" + std::to_string(next(100000));
    }
    if (next(2) == 0) {
      url += "?";
      const auto params = 1 + next(3);
      for (std::uint64_t p = 0; p < params; ++p) {
        if (p) {
          url += "&";
        }
        url += word() + "=" + (next(4) == 0 ? "a%20b" : std::to_string(next(1000)));
      }
    }
    if (next(8) == 0) {
      url += "#" + word();
    }
    out.push_back(std::move(url));
  }
  return out;
}

// A file that cannot be opened, malformed JSON and a top-level value other than an array all give
// an empty list. The items themselves must have the right shape: at() and get() throw on a pair
// that is too short or an input that is not a string.
std::vector<Entry> load_entries(const std::string& path) {
  std::vector<Entry> out;
  std::ifstream in(path);
  if (!in) {
    return out;
  }
  const auto data = nlohmann::json::parse(in, nullptr, false);
  if (!data.is_array()) {
    return out;
  }
  for (const auto& item : data) {
    Entry entry{item.at(0).get<std::string>(), std::nullopt};
    if (item.at(1).is_string()) {
      entry.base = item.at(1).get<std::string>();
    }
    out.push_back(std::move(entry));
  }
  return out;
}

void throughput(benchmark::State& state, const std::vector<Entry>* entries) {
  // Entries with a base parse the base too, inside the timed loop, exactly
  // as node_url.mjs does.
  std::size_t bytes = 0;
  for (const auto& e : *entries) {
    bytes += e.input.size();
  }
  for (auto _ : state) {
    for (const auto& e : *entries) {
      if (e.base) {
        const auto base = pellix::url::parse(*e.base);
        if (base) {
          benchmark::DoNotOptimize(pellix::url::parse(e.input, &*base));
        }
      } else {
        benchmark::DoNotOptimize(pellix::url::parse(e.input));
      }
    }
  }
  // Only the input bytes are counted, so parsing bases adds time here but no bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // The rate is value times iterations over time, and kInvert turns it upside down. With 100000
  // entries the value is 1e-4, so a pass of 0.05 s gives 0.05 / 1e-4 = 500, read as nanoseconds
  // per URL.
  state.counters["ns_per_url"] = benchmark::Counter(
      static_cast<double>(entries->size()) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Parse time against length. The counter ns_per_byte stays flat when the
// time grows linearly.
void long_input(benchmark::State& state, std::string (*make)(std::size_t)) {
  // The string is built before the loop, so its construction stays out of the measured time.
  const std::string input = make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto url = pellix::url::parse(input);
    if (!url) {
      state.SkipWithError("input did not parse");
    }
    benchmark::DoNotOptimize(url);
  }
  // The fit uses the real length and not range(0), because the makers can overshoot the size they
  // are asked for.
  state.SetComplexityN(static_cast<benchmark::IterationCount>(input.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["ns_per_byte"] = benchmark::Counter(
      static_cast<double>(input.size()) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Appends whole units until the size is reached, so the result can be up to one unit less a byte
// too long. For long_path at 65536, the 19-byte prefix takes 8190 units of 8 bytes and ends at
// 65539. A prefix that is already long enough comes back unchanged; an empty unit would loop for
// ever on a shorter one.
std::string repeat_to(std::string prefix, std::string_view unit, std::size_t size) {
  while (prefix.size() < size) {
    prefix += unit;
  }
  return prefix;
}

std::string long_path(std::size_t n) {
  return repeat_to("https://example.com", "/seg%41x", n);
}
std::string long_query(std::size_t n) {
  return repeat_to("https://example.com/?", "key=va lue&", n);
}
std::string long_fragment(std::size_t n) {
  return repeat_to("https://example.com/#", "frag ", n);
}
std::string long_host(std::size_t n) {
  return repeat_to("https://", "abcdefg.", n) + "com/";
}
std::string long_idn_host(std::size_t n) {
  // The literal is split after \xBC because the "c" of "cher" is a hex digit and would be read as
  // part of the escape.
  return repeat_to("https://",
                   "b\xC3\xBC"
                   "cher.",
                   n) +
         "de/";
}
std::string many_dot_dot(std::size_t n) {
  // Half the bytes build a deep path, the other half climb back out.
  std::string url = repeat_to("https://example.com", "/abc", n / 2);
  // "/.." is a byte shorter than "/abc", so there are more climbs than segments: at 65536, 10922
  // against 8188. The surplus ones run at the root, where they have nothing left to remove.
  return repeat_to(std::move(url), "/..", n);
}
// Only the last "@" ends the credentials; each earlier one belongs to them and is percent-encoded.
// A parser that rescanned or copied the credentials at every "@" would show up here as quadratic
// time.
std::string many_credentials(std::size_t n) {
  return repeat_to("https://", "user:pw@", n) + "example.com/";
}
std::string long_opaque_path(std::size_t n) {
  return repeat_to("mailto:", "someone ", n);
}

// With a multiplier of 8 the library runs both limits and the powers of 8 between them: 64 KiB,
// 256 KiB, 2 MiB, 16 MiB and 32 MiB.
constexpr std::int64_t kMin = 64 << 10;
constexpr std::int64_t kMax = 32 << 20;

#define PELLIX_LONG_BENCHMARK(name, maker)   \
  BENCHMARK_CAPTURE(long_input, name, maker) \
      ->RangeMultiplier(8)                   \
      ->Range(kMin, kMax)                    \
      ->Unit(benchmark::kMillisecond)        \
      ->Complexity(benchmark::oN)

PELLIX_LONG_BENCHMARK(path, long_path);
PELLIX_LONG_BENCHMARK(query, long_query);
PELLIX_LONG_BENCHMARK(fragment, long_fragment);
PELLIX_LONG_BENCHMARK(host, long_host);
PELLIX_LONG_BENCHMARK(idn_host, long_idn_host);
PELLIX_LONG_BENCHMARK(dot_dot, many_dot_dot);
PELLIX_LONG_BENCHMARK(credentials, many_credentials);
PELLIX_LONG_BENCHMARK(opaque_path, long_opaque_path);

}  // namespace

int main(int argc, char** argv) {
  std::string corpus_file;
  std::string conformance_file;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--write-corpus=")) {
      // Because out is already an array, push_back appends the braces as a two-element array, the
      // pair load_entries reads back; an object would take them as a key and a value.
      nlohmann::json out = nlohmann::json::array();
      for (auto& url : synthetic_corpus(100000)) {
        out.push_back({url, nullptr});
      }
      std::ofstream(std::string(arg.substr(15))) << out.dump();
      return 0;
    }
    if (arg.starts_with("--corpus=")) {
      corpus_file = arg.substr(9);
    } else if (arg.starts_with("--conformance-inputs=")) {
      conformance_file = arg.substr(21);
    } else {
      // The program name at index 0 lands here too, which Initialize needs as its first argument.
      rest.push_back(argv[i]);
    }
  }
  // The registered benchmarks keep pointers to these vectors and read them only in
  // RunSpecifiedBenchmarks, so both must be filled before that and outlive it.
  static std::vector<Entry> corpus;
  static std::vector<Entry> conformance;
  if (!corpus_file.empty()) {
    corpus = load_entries(corpus_file);
  }
  if (!conformance_file.empty()) {
    conformance = load_entries(conformance_file);
  }
  if (!corpus.empty()) {
    benchmark::RegisterBenchmark("throughput/synthetic", throughput, &corpus)
        ->Unit(benchmark::kMillisecond);
  }
  if (!conformance.empty()) {
    benchmark::RegisterBenchmark("throughput/conformance", throughput, &conformance)
        ->Unit(benchmark::kMicrosecond);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
