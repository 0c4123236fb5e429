# Set-up and everyday commands; see README.md.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all deps configure build test run bench clean package check-package
all: build

deps:
	scripts/install-deps

configure:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: deps
	$(MAKE) --no-print-directory build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BUILD)/mobrik; \
	else echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): drawing the example with mobrik-cli instead."; \
	scripts/run-example $(BUILD); fi

bench: deps
	$(MAKE) --no-print-directory build
	for b in $(BUILD)/bench/bench_*; do "$$b" --benchmark_min_time=0.5; done

# The Debian package (build/mobrik_<version>_<arch>.deb), and a check that it installs and runs.
package: deps
	$(MAKE) --no-print-directory build
	cmake --build $(BUILD) --target package

check-package: deps
	scripts/check-package $(BUILD)

clean:
	rm -rf $(BUILD)
