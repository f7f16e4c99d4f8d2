# Commands of the README. Each one installs what is missing first.
JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja -DORLIX_WERROR=ON

.PHONY: deps test tsan plain bench clean

deps:
	scripts/install-deps

# ASan + UBSan build and every test.
test: deps
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DORLIX_SANITIZE=ON
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 600

# ThreadSanitizer build for the threaded components.
tsan: deps
	cmake -S . -B build/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DORLIX_TSAN=ON
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) --timeout 600

# Build without sanitizers, for valgrind runs.
plain: deps
	cmake -S . -B build/plain $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/plain -j $(JOBS)

# Benchmarks against outside tools (release build, run one at a time).
bench: deps
	cmake -S . -B build/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DORLIX_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	cd build/bench && ctest -L bench --verbose

clean:
	rm -rf build
