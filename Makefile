# The two set-up commands: `make run` and `make test`.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 10

.PHONY: all build run test deps test-plain test-asan test-fuzz bench clean

all: build

build:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

# A fresh demo register in build/demo, the program copied beside it, and the adapter started there.
run: build
	@if [ -x build/make_demo ]; then build/make_demo build/demo; else mkdir -p build/demo; fi
	cp build/kov_adap build/demo/kov_adap
	cd build/demo && ./kov_adap

deps:
	bash tools/install-test-deps.sh

test: deps test-plain test-asan test-fuzz

test-plain:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_WERROR=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

# The sanitizer build uses the second compiler: its checks (float casts among them) and its
# warnings add to those of the plain build.
test-asan:
	CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOV_WERROR=ON -DKOV_SANITIZE=ON -DKOV_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -E 'E2e'

test-fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_FUZZ=ON -DKOV_TESTS=OFF -DKOV_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	bash tools/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

bench: build
	@for b in build/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-fuzz build-clang-asan
