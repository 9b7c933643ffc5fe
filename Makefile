# Entry points; see README.md.  Builds go to build/<flavour>.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
WINEPREFIX_DIR := $(CURDIR)/build/windows/wineprefix
# Sanitizer build (clang): AddressSanitizer and UndefinedBehaviorSanitizer,
# with libFuzzer's coverage hooks so that the fuzz programs are built there
# too and run briefly as part of its tests.
SANITIZE := -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined
ASAN_FLAGS := -O1 -g -fno-omit-frame-pointer $(SANITIZE)
# Seconds per fuzz target: a long run (make fuzz) and the smoke run in the
# sanitizer tests.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
# Names on the real NTFS volume that make bench lists with trewint and with
# sleuthkit; made once into bench/data (a million take some 9 minutes).
TREWINT_VOLUME_FILES ?= 1000000
# An older trewint to time beside this one (the E01 and the copy, and the
# listing of the MFT's rows alone against that with every name the volume
# remembers); none by default.
TREWINT_BEFORE ?=

.PHONY: demo test deps build-linux build-windows test-linux test-windows clean
.PHONY: bench bench-page format format-check
.PHONY: build-asan test-asan build-tsan test-tsan fuzz

demo:
	@[ -f /usr/include/zlib.h ] || { [ "$$(id -u)" = 0 ] && apt-get install -y -qq zlib1g-dev >/dev/null; } \
	  || { echo "make demo needs zlib: apt-get install zlib1g-dev"; exit 1; }
	@cmake -S . -B build/demo $(CMAKE_FLAGS) -DMFT_BUILD_TESTS=OFF >/dev/null
	@cmake --build build/demo -j$(JOBS) >/dev/null
	@tools/demo.sh build/demo/bin

deps:
	@tools/install-deps.sh

build-linux:
	cmake -S . -B build/linux $(CMAKE_FLAGS)
	cmake --build build/linux -j$(JOBS)

build-windows:
	cmake -S . -B build/windows $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	cmake --build build/windows -j$(JOBS)

test-linux: build-linux
	cd build/linux && ctest --output-on-failure -j$(JOBS)

# Every Windows test runs under Wine in a prefix of this build's own; it is
# made once, up front, so that parallel tests do not race to create it.
test-windows: build-windows
	WINEPREFIX=$(WINEPREFIX_DIR) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
	cd build/windows && WINEPREFIX=$(WINEPREFIX_DIR) ctest --output-on-failure -j$(JOBS)

build-asan:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DMFT_FUZZ=ON -DMFT_FUZZ_SMOKE_SECONDS=$(FUZZ_SMOKE_SECONDS) \
	  "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)"
	cmake --build build/asan -j$(JOBS)

# Every unit, end-to-end, hostile-input and fuzz-regression test, and a short
# run of each fuzz program, under the sanitizers.  The browser tests are
# left to the two release builds: what they add is the page's script, and
# the C++ that writes the page runs here in the unit and end-to-end tests.
test-asan: build-asan
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS) -LE browser

# The scan's and the report's threads under ThreadSanitizer (clang): the
# unit tests that search and build with several threads (the suites of
# scan_test, fast_scan_test and report_test; the others run on one
# thread); any data race fails the run.
build-tsan:
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  "-DCMAKE_CXX_FLAGS=-O1 -g -fsanitize=thread"
	cmake --build build/tsan -j$(JOBS) --target pennowick_tests

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1 build/tsan/bin/pennowick_tests \
	  --gtest_filter='ScanFileTest.*:FastScanTest.*:ReportTest.*'

# Each fuzz program for FUZZ_SECONDS, with the seeds of fuzz/corpus; new
# inputs are kept in build/fuzz/corpus, findings in build/fuzz/findings.
fuzz:
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DMFT_FUZZ=ON "-DCMAKE_CXX_FLAGS=$(SANITIZE)"
	cmake --build build/fuzz -j$(JOBS)
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

test: deps
	$(MAKE) format-check
	$(MAKE) test-linux
	$(MAKE) test-windows
	$(MAKE) test-asan
	$(MAKE) test-tsan

# Times pennowick against GNU grep and ripgrep on a 500 MB listing, trewint
# on a $MFT of a million records beside cat and sleuthkit and listing the
# volume straight from its image against its extracted $MFT, and from an
# E01 of it against the raw image, all made once in bench/data, then the
# review page in Chromium at 1,000 to 200,000 hits and the reach of its
# rows at 1,000,000 (bench-page alone; about 10 minutes more), and a 1 GB
# change journal read into a journal file;
# results and how to read them in bench/README.md.
bench:
	@command -v rg >/dev/null 2>&1 || { [ "$$(id -u)" = 0 ] && apt-get install -y ripgrep; } \
	  || { echo "bench needs ripgrep (rg): apt-get install ripgrep"; exit 1; }
	cmake -S . -B build/bench $(CMAKE_FLAGS) -DMFT_BUILD_TESTS=OFF
	cmake --build build/bench -j$(JOBS) --target pennowick trewint
	python3 bench/run_bench.py --program build/bench/bin/pennowick
	python3 bench/run_trewint_bench.py --program build/bench/bin/trewint \
	  --volume-files $(TREWINT_VOLUME_FILES) $(if $(TREWINT_BEFORE),--before $(TREWINT_BEFORE))
	python3 bench/run_journal_bench.py --program build/bench/bin/trewint
	$(MAKE) bench-page

bench-page:
	@[ -d tests/browser/node_modules/playwright-core ] || (cd tests/browser && npm ci)
	cmake -S . -B build/bench $(CMAKE_FLAGS) -DMFT_BUILD_TESTS=OFF
	cmake --build build/bench -j$(JOBS) --target pennowick
	node bench/page_bench.js --program build/bench/bin/pennowick

# Every C++ source, tests included, against .clang-format: format-check
# names each file that differs and fails; format rewrites them.
CXX_SOURCES = $(shell find . \( -path ./build -o -name node_modules -o -name '.?*' \) \
  -prune -o \( -name '*.cc' -o -name '*.h' \) -print | sort)
CLANG_FORMAT ?= clang-format

format-check:
	@command -v $(CLANG_FORMAT) >/dev/null 2>&1 \
	  || { echo "format-check needs clang-format: apt-get install clang-format"; exit 1; }
	$(CLANG_FORMAT) --dry-run -Werror $(CXX_SOURCES)

format:
	$(CLANG_FORMAT) -i $(CXX_SOURCES)

clean:
	rm -rf build
