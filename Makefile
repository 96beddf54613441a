# Zavlink: top-level commands. See README.md.
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure --no-tests=error -j $(JOBS)
# A build says what it compiles and links, and nothing when all is up to date:
# CMake's own makes name no directories, and its makefiles report no target
# found up to date (CMAKE_TARGET_MESSAGES).
MAKEFLAGS += --no-print-directory

# Configures the build tree $(1) with the options $(2) when it has not been
# configured so yet. Once configured, the build runs CMake again by itself when
# a CMakeLists.txt changes; configuring on every make would also redo the
# layer checks, whose rules each configure writes anew.
define configure
@grep -qs '^CMAKE_TARGET_MESSAGES:BOOL=OFF' $(1)/CMakeCache.txt || \
	cmake -S . -B $(1) -DCMAKE_TARGET_MESSAGES:BOOL=OFF $(2) >/dev/null
endef

.PHONY: all deps build test test-plain test-asan test-tsan run run-client demo screenshots icons install bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	$(call configure,build,-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	@cmake --build build -j $(JOBS)

# Every test, then the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the threaded serial engine and its platform layer under ThreadSanitizer.
test: deps test-plain test-asan test-tsan

test-plain: build
	cd build && $(CTEST)

test-asan: deps
	$(call configure,build-asan,-DCMAKE_BUILD_TYPE=Debug -DZAVLINK_SANITIZE=address)
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && $(CTEST) -LE nosan

test-tsan: deps
	$(call configure,build-tsan,-DCMAKE_BUILD_TYPE=Debug -DZAVLINK_SANITIZE=thread -DZAVLINK_ENGINE_ONLY=ON)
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
	/usr/bin/python3 bench/bridges_bench.py --build build
	build/bench/soak_bench 60
	build/bench/client_bench

clean:
	rm -rf build build-asan build-tsan
