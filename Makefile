# kiv: the two everyday commands are `make demo` and `make test`.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?=
# WERROR=ON makes every compiler warning an error, as in CI (.ci/run).
WERROR ?= OFF
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_RUNS ?= 100000
FUZZ_SMOKE_SECONDS ?= 20

.PHONY: all bootstrap build demo test bench sanitize fuzz fuzz-build fuzz-smoke format check-format clean

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/build.ninja: CMakeLists.txt | bootstrap
	cmake -S . -B $(BUILD) -G Ninja -DKIV_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: bootstrap $(BUILD)/build.ninja
	ninja -C $(BUILD) -j$(JOBS)

demo: build
	PYTHONPATH=$(CURDIR)/python KIV_BUILD_DIR=$(CURDIR)/$(BUILD) /usr/bin/python3 scripts/demo.py

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench: bootstrap
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BENCH=ON -DKIV_TESTS=OFF
	ninja -C $(BUILD)-bench -j$(JOBS)
	@if [ -x bench/run ]; then bench/run $(BUILD)-bench; else echo "no benchmarks yet"; fi

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer. The build writes its
# extension module into its own directory, so the module of the normal build is left alone; the
# end-to-end tests import it with the sanitizer runtime preloaded into python3.
sanitize: bootstrap
	cmake -S . -B $(BUILD)-asan -G Ninja -DKIV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DKIV_MODULE_DIR=$(CURDIR)/$(BUILD)-asan/python/kiv -DKIV_WERROR=$(WERROR)
	ninja -C $(BUILD)-asan -j$(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j$(JOBS)

# Fuzz targets under AddressSanitizer and UndefinedBehaviorSanitizer, each run for FUZZ_SECONDS
# (see fuzz/README.md). GCC builds them: clang-14 cannot compile the code base's std::expected.
fuzz: fuzz-build
	fuzz/run $(BUILD)-fuzz $(FUZZ_SECONDS)

fuzz-build: bootstrap
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
	  -DKIV_FUZZ=ON -DKIV_SANITIZE=ON -DKIV_TESTS=OFF -DKIV_WERROR=$(WERROR)
	ninja -C $(BUILD)-fuzz -j$(JOBS) kiv-fuzzers

# The short run CI makes of every target: each replays its seed corpus, then mutates it with a
# fixed seed for FUZZ_SMOKE_RUNS executions (at most FUZZ_SMOKE_SECONDS), so a target that
# crashes on its seeds, or no longer builds, fails.
fuzz-smoke: fuzz-build
	FUZZ_FLAGS="-entropic=0 -seed=1 -runs=$(FUZZ_SMOKE_RUNS)" fuzz/run $(BUILD)-fuzz $(FUZZ_SMOKE_SECONDS)

# Formats every tracked C and C++ file with the committed .clang-format; check-format only checks.
format: bootstrap
	scripts/check-format --fix

check-format: bootstrap
	scripts/check-format

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-fuzz build-setuptools python/kiv.egg-info python/kiv/_kiv.abi3.so
