# Two commands for a fresh machine: `make run` and `make test`.
JOBS    ?= $(shell nproc)
FILE    ?=
PREFIX  ?= /usr/local
BUILD   := build
RELEASE := $(BUILD)/release
TESTDIR := $(BUILD)/test
TSANDIR := $(BUILD)/tsan
# ccache, when the machine has it, only speeds up rebuilds; nothing depends on it.
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CMAKE_COMMON := -G Ninja -Wno-dev $(LAUNCHER)

.PHONY: all deps release install test-build test run bench tsan clean

all: release

deps:
	@bash scripts/install-deps.sh

release: deps
	cmake -S . -B $(RELEASE) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DZORU_BUILD_TESTS=OFF -DZORU_BUILD_BENCH=ON
	cmake --build $(RELEASE) -j $(JOBS)

test-build: deps
	cmake -S . -B $(TESTDIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DZORU_SANITIZE=ON -DZORU_BUILD_BENCH=ON
	cmake --build $(TESTDIR) -j $(JOBS)

# The release tree's library, headers, programs, tessavo and package files
# under PREFIX (make install PREFIX=$HOME/zoru).
install: release
	cmake --install $(RELEASE) --prefix $(PREFIX)

# Sanitizer tree (AddressSanitizer + UndefinedBehaviorSanitizer), all tests.
test: test-build
	cd $(TESTDIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer tree for the threaded code; run by hand.
tsan: deps
	cmake -S . -B $(TSANDIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DZORU_TSAN=ON
	cmake --build $(TSANDIR) -j $(JOBS)
	cd $(TSANDIR) && ctest --output-on-failure -j $(JOBS) $(if $(TSAN_FILTER),-R $(TSAN_FILTER),)

run: release
	./scripts/run-main.sh $(RELEASE) $(FILE)

bench: release
	./scripts/run-bench.sh $(RELEASE)

clean:
	rm -rf $(BUILD)
