# Zavlink: top-level commands. See README.md.
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure --no-tests=error -j $(JOBS)
# A build says what it compiles and links, and nothing when all is up to date:
# CMake's own makes name no directories, and its makefiles report no target
# found up to date (CMAKE_TARGET_MESSAGES, set at each configure below).
MAKEFLAGS += --no-print-directory
CONFIGURE = cmake -S . -DCMAKE_TARGET_MESSAGES=OFF

.PHONY: all deps build test test-plain test-asan test-tsan run run-client demo screenshots icons install bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	@$(CONFIGURE) -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

# Every test, then the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the threaded serial engine and its platform layer under ThreadSanitizer.
test: deps test-plain test-asan test-tsan

test-plain: build
	cd build && $(CTEST)

test-asan: deps
	@$(CONFIGURE) -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZAVLINK_SANITIZE=address >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && $(CTEST) -LE nosan

test-tsan: deps
	@$(CONFIGURE) -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DZAVLINK_SANITIZE=thread -DZAVLINK_ENGINE_ONLY=ON >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	cd build-tsan && $(CTEST) -L engine

run: build
	@scripts/run-program Zavhost

run-client: build
	@scripts/run-program Zavterm

# The whole round trip on a simulated serial device (no hardware needed).
demo: build
	@demo/run-demo

# Both programs' main windows and about boxes, rendered offscreen into build/screenshots/.
screenshots: build
	@cmake --build build --target screenshots

# Redraws the icons into server/resources/icons and client/resources/icons (committed).
icons: build
	@cmake --build build --target icons

# Installs both programs with their desktop entries and icons under PREFIX
# (default /usr/local; e.g. make install PREFIX=$$HOME/.local).
PREFIX ?= /usr/local
install: build
	@cmake --install build --prefix "$(PREFIX)"

# The benchmarks, each beside socat or ser2net in the same run (see README.md).
bench: build
	build/bench/engine_bench 32 10
	build/bench/bridge_bench 16
	/usr/bin/python3 bench/rfc2217_bench.py --build build
	build/bench/soak_bench 60
	build/bench/client_bench

clean:
	rm -rf build build-asan build-tsan
