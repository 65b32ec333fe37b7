# The two set-up commands: `make run` and `make test`. A machine needs only make: each installs
# what it builds with. They build in separate directories, so neither rebuilds the other's tree.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 10

.PHONY: all build build-run run test deps-run deps test-format test-plain test-asan test-fuzz bench clean

all: build

build:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

deps-run:
	bash tools/install-deps.sh run

# Only the program and the demo tool, optimised and without debug information.
build-run: deps-run
	cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-s -DKOV_TESTS=OFF -DKOV_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-run -j $(JOBS) --target kov_adap make_demo

# A fresh demo register in build-run/demo (the settings file there is kept, so a box moved stays
# where the operator put it), the program copied beside it, and the adapter started there.
run: build-run
	build-run/make_demo build-run/demo
	cp build-run/kov_adap build-run/demo/kov_adap
	cd build-run/demo && ./kov_adap

deps:
	bash tools/install-deps.sh test

test: deps test-format test-plain test-asan test-fuzz

# Every source file as .clang-format lays it out (tools/check-format.sh --fix formats them).
test-format:
	bash tools/check-format.sh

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
	rm -rf build build-run build-asan build-fuzz build-clang-asan
