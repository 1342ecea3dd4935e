# Thin wrapper over CMake presets; see README.md.
.PHONY: all deps configure build test fuzz run bench asan clean

PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
# Seconds each fuzz target runs in `make fuzz` (CI's short run; a campaign
# sets more, e.g. `make fuzz FUZZ_SECONDS=3600`).
FUZZ_SECONDS ?= 20

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake --preset $(PRESET)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)
ifeq ($(PRESET),default)
	$(MAKE) fuzz
endif

# Every fuzz target, built with the fuzzing engine in build/fuzz and run for
# FUZZ_SECONDS on its seeds (cmake/KestrovaFuzz.cmake).
fuzz: deps
	cmake --preset fuzz -DKESTROVA_FUZZ_SECONDS=$(FUZZ_SECONDS)
	$(MAKE) test PRESET=fuzz

run: build
	@bash scripts/run.sh $(BUILD_DIR) $(ARGS)

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target kestrova_benchmarks
	@bash scripts/run-benchmarks.sh build/release

asan:
	$(MAKE) test PRESET=asan

clean:
	rm -rf build
