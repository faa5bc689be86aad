// Number field conversion against strtod, on the number fields of register
// lines: right-aligned amounts of 13 characters, day counts of 2, and the
// blank or zero fields that most lines carry.
//
// Before timing, every field's value is checked against strtod, which agrees
// with the conversion on all of these texts; a field that differs is printed
// and the program exits 1.
#include "number_conversion.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kFieldSize = 14;  // 13 characters and the NUL

std::vector<char> MakeFields(int count) {
  std::mt19937_64 rng(42);
  std::vector<char> fields(static_cast<std::size_t>(count) * kFieldSize);
  for (int i = 0; i < count; ++i) {
    char* field = &fields[static_cast<std::size_t>(i) * kFieldSize];
    const auto draw = [&rng](unsigned long long n) { return static_cast<unsigned long long>(rng() % n); };
    const unsigned long long shape = draw(10);
    if (shape < 3) {  // day count
      std::snprintf(field, kFieldSize, "%2llu", draw(32));
    } else if (shape < 4) {  // blank field
      std::snprintf(field, kFieldSize, "%13s", "");
    } else if (shape < 5) {  // zero amount
      std::snprintf(field, kFieldSize, "%13s", "0.00");
    } else {  // amount, now and then negative
      const unsigned long long cents = draw(100'000'000);
      char amount[kFieldSize];
      std::snprintf(amount, sizeof amount, "%s%llu.%02llu", draw(20) == 0 ? "-" : "", cents / 100,
                    cents % 100);
      std::snprintf(field, kFieldSize, "%13s", amount);
    }
  }
  return fields;
}

const std::vector<char>& Fields() {
  static const std::vector<char> fields = MakeFields(4096);
  return fields;
}

template <typename Convert>
void RunOverFields(benchmark::State& state, Convert convert) {
  const std::vector<char>& fields = Fields();
  for (auto _ : state) {
    for (std::size_t at = 0; at < fields.size(); at += kFieldSize) {
      benchmark::DoNotOptimize(convert(&fields[at]));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(fields.size() / kFieldSize));
}

void BM_ConvertNumberField(benchmark::State& state) {
  RunOverFields(state, [](const char* text) { return Convert_Number_Field(text); });
}

void BM_Strtod(benchmark::State& state) {
  RunOverFields(state, [](const char* text) { return std::strtod(text, nullptr); });
}

BENCHMARK(BM_ConvertNumberField);
BENCHMARK(BM_Strtod);

// The fields whose value is not strtod's, each printed.
int Count_Wrong_Values() {
  const std::vector<char>& fields = Fields();
  int wrong = 0;
  for (std::size_t at = 0; at < fields.size(); at += kFieldSize) {
    const double got = Convert_Number_Field(&fields[at]);
    const double want = std::strtod(&fields[at], nullptr);
    if (std::memcmp(&got, &want, sizeof got) != 0) {
      std::fprintf(stderr, "field \"%s\": %.17g, strtod %.17g\n", &fields[at], got, want);
      ++wrong;
    }
  }
  return wrong;
}

}  // namespace

// BENCHMARK_MAIN's steps, after the check of the values.
int main(int argc, char** argv) {
  if (Count_Wrong_Values() != 0) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
