#!/usr/bin/env bash
# Installs what the tests need, builds the tool and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)
command -v g++ >/dev/null || missing+=(g++)
[ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v ssconvert >/dev/null || missing+=(gnumeric)
. tests/install_missing.sh
install_missing "${missing[@]}"

# The spreadsheet check is required here, not skipped.
export CI="${CI:-true}"
# The tests are demanded: a GoogleTest still missing fails the configure.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELVIC_REQUIRE_TESTS=ON
cmake --build build -j "$(nproc)"
(cd build && ctest --output-on-failure --no-tests=error -j "$(nproc)")
