// Number field conversion against strtod, on the number fields of register
// lines: right-aligned amounts of 13 characters, day counts of 2, and the
// blank or zero fields that most lines carry.
#include "number_conversion.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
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

}  // namespace

BENCHMARK_MAIN();
