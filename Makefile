# kiv: the two everyday commands are `make demo` and `make test`.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all bootstrap build demo test bench sanitize fuzz clean

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/build.ninja: CMakeLists.txt | bootstrap
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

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
	  -DKIV_MODULE_DIR=$(CURDIR)/$(BUILD)-asan/python/kiv
	ninja -C $(BUILD)-asan -j$(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j$(JOBS)

# Fuzz targets under AddressSanitizer and UndefinedBehaviorSanitizer, each run for FUZZ_SECONDS
# (see fuzz/README.md). GCC builds them: clang-14 cannot compile the code base's std::expected.
fuzz: bootstrap
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
	  -DKIV_FUZZ=ON -DKIV_SANITIZE=ON -DKIV_TESTS=OFF
	ninja -C $(BUILD)-fuzz -j$(JOBS) kiv-fuzzers
	fuzz/run $(BUILD)-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-fuzz build-setuptools python/kiv.egg-info python/kiv/_kiv.abi3.so
