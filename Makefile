# The two commands of the README: `make run` and `make test`.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)
# How long `make fuzz` runs each fuzz target (CI runs each for 20 s).
FUZZ_SECONDS ?= 60

# ccache, when installed, keeps compiled objects across clean clones.
CCACHE := $(shell command -v ccache 2>/dev/null)
LAUNCHER := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))
export CCACHE_BASEDIR ?= $(CURDIR)
# Debug information names the build folder; a clone elsewhere still finds its objects.
export CCACHE_NOHASHDIR ?= 1

CTEST = ctest --output-on-failure -j $(CTEST_JOBS) --timeout 300

.PHONY: all bootstrap configure build run check test bench format clean \
        sanitize-configure sanitize-build test-sanitize fuzz snapshots

all: build

bootstrap:
	scripts/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Pevrix in a private profile, signed in to the local development service (scripts/run-dev;
# RUN_ARGS=--signed-out starts it signed out).
run: build
	BUILD=$(BUILD) scripts/run-dev $(RUN_ARGS)

# Every #include keeps to its layer, and the code is formatted.
check: bootstrap
	scripts/check-layers
	scripts/format --check

# The tests one process per test (ctest), then each test program whole and shuffled; both run
# even when the first fails.
test: check build
	rc=0; \
	scripts/test-env $(CTEST) --test-dir $(BUILD) || rc=1; \
	scripts/test-env scripts/run-test-programs $(BUILD) || rc=1; \
	exit $$rc

# Every screen drawn from demo data, for reviewers (`pevrix --snapshot`; needs no display).
snapshots: configure
	cmake --build $(BUILD) -j $(JOBS) --target pevrix
	mkdir -p $(BUILD)/snapshots
	$(BUILD)/src/shell/pevrix --snapshot $(BUILD)/snapshots

bench: build
	scripts/test-env scripts/run-benchmarks $(BUILD)

format: bootstrap
	scripts/format

# The sanitizer build: clang, AddressSanitizer and UndefinedBehaviorSanitizer, libFuzzer targets.
sanitize-configure: bootstrap
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
	  -DCMAKE_CXX_COMPILER=clang++ -DPEVRIX_SANITIZE=ON -DPEVRIX_BENCHMARKS=OFF $(LAUNCHER)

sanitize-build: sanitize-configure
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

# The journeys stay out: they time the program by the wall clock and preload a clock library,
# which the address sanitizer's runtime refuses to follow. So does the screen text corpus: it
# judges the words read, and the sanitizer's allocator slows the recognition library tenfold.
test-sanitize: sanitize-build
	scripts/test-env scripts/sanitizer-env $(CTEST) --test-dir $(SANITIZE_BUILD) -LE 'journey|corpus'

fuzz: sanitize-build
	scripts/run-fuzzers $(SANITIZE_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
