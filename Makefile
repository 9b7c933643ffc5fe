# Entry points; see README.md.  Builds go to build/<flavour>.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
WINEPREFIX_DIR := $(CURDIR)/build/windows/wineprefix

.PHONY: demo test deps build-linux build-windows test-linux test-windows clean
.PHONY: bench

demo:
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
	WINEPREFIX=$(WINEPREFIX_DIR) WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
	cd build/windows && WINEPREFIX=$(WINEPREFIX_DIR) ctest --output-on-failure -j$(JOBS)

test: deps
	$(MAKE) test-linux
	$(MAKE) test-windows

# Times pennowick against GNU grep and ripgrep on a 500 MB listing, made
# once in bench/data; results and how to read them in bench/README.md.
bench:
	@command -v rg >/dev/null 2>&1 || { [ "$$(id -u)" = 0 ] && apt-get install -y ripgrep; } \
	  || { echo "bench needs ripgrep (rg): apt-get install ripgrep"; exit 1; }
	cmake -S . -B build/bench $(CMAKE_FLAGS) -DMFT_BUILD_TESTS=OFF
	cmake --build build/bench -j$(JOBS) --target pennowick
	python3 bench/run_bench.py --program build/bench/bin/pennowick

clean:
	rm -rf build
