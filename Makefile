# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)

.PHONY: all bootstrap configure build run test bench format clean

all: build

bootstrap:
	scripts/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ ! -x $(BUILD)/src/shell/pevrix ]; then \
	  echo "make run: the application shell is not part of this build yet; make test runs what exists." >&2; exit 1; fi
	$(BUILD)/src/shell/pevrix

test: build
	scripts/test-env ctest --test-dir $(BUILD) --output-on-failure -j $(CTEST_JOBS) --timeout 300

bench: build
	scripts/test-env scripts/run-benchmarks $(BUILD)

format: configure
	cmake --build $(BUILD) --target format

clean:
	rm -rf $(BUILD)
