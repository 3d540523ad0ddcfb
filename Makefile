# The README's commands. `make test` is what CI runs.
BUILD ?= build
SANITIZE ?=
JOBS ?= $(shell nproc)
# Most tests wait on pipes, terminals and servers rather than compute:
# twice as many at once as there are cores keeps the cores busy.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
# ON turns compiler warnings into errors; `make test` (what CI runs) does.
WERROR ?= OFF
# The plain tree's build type; `make test` builds the quicker "Check".
BUILD_TYPE ?= RelWithDebInfo
# The test suites a build registers ("all", or a CMake list such as
# "platform;common") and the gtest pattern of cases it leaves out.
TEST_SUITES ?= all
TEST_EXCLUDE ?=
CCACHE := $(shell command -v ccache 2>/dev/null)
PREFIX ?= /usr/local
DESTDIR ?=

DEBS = build-essential cmake pkg-config libgtest-dev libgmock-dev libvterm-dev libcurl4-openssl-dev python3 groff-base clang libclang-rt-14-dev time openssl chromium

.PHONY: all deps configure build test sanitizer-suites sanitizer-build sanitizer-run fuzz-smoke fuzz-long reliability-long test-asan test-tsan demo install clean format format-check

all: build

deps:
	@missing=""; for p in $(DEBS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing >/dev/null || \
	    { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing >/dev/null; }; \
	  else \
	    echo "missing Debian packages:$$missing (install them as root: apt-get install$$missing)"; exit 1; \
	  fi; \
	fi

configure: deps
	cmake -S . -B $(BUILD) $(COMPILERS) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSANITIZE=$(SANITIZE) \
	  -DWERROR=$(WERROR) \
	  -DTEST_SUITES='$(TEST_SUITES)' -DTEST_EXCLUDE='$(TEST_EXCLUDE)' \
	  $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Suites that also run under the sanitizers on every `make test`: the
# threaded robot and the layers beneath it. The long crash and chain runs,
# and the run-ahead equivalence beyond four connections of each fetcher,
# are left to the plain build. A sanitizer build registers only these
# suites and builds only what they need.
SAN_SUITES = platform;common;trawler
SAN_SKIP = *DeepChain*:*KilledRun*:*Lookahead*external8:*Lookahead*builtin1:*Lookahead*builtin8:*Lookahead*external16:*Lookahead*builtin16
SAN_TARGETS = platform_tests common_tests trawler_tests
# The common layer starts no thread: the thread sanitizer leaves it out.
TSAN_SUITES = platform;trawler
TSAN_TARGETS = platform_tests trawler_tests
# clang builds the instrumented trees in half the time GCC takes.
SAN_COMPILERS = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

# CI: warnings are errors, every suite of the plain build, the sanitizer
# suites, and last the formatting of the tree. The suites mostly wait on
# pipes, terminals and servers, so what computes runs beside them at a
# lower priority: a short fuzz run and both sanitizer builds start beside
# the plain suites, and each sanitizer's suites run once its build is done.
test: WERROR = ON
test: BUILD_TYPE = Check
test: build
	@echo "fuzz smoke run and sanitizer builds beside the suites; their output follows theirs"
	@nice -n 10 $(MAKE) --no-print-directory fuzz-smoke >$(BUILD)/fuzz-smoke.log 2>&1 & fuzz=$$!; \
	  nice -n 10 $(MAKE) --no-print-directory sanitizer-build BUILD=build-asan SANITIZE=address \
	    WERROR=$(WERROR) >$(BUILD)/asan-build.log 2>&1 & asan=$$!; \
	  nice -n 10 $(MAKE) --no-print-directory sanitizer-build BUILD=build-tsan SANITIZE=thread \
	    WERROR=$(WERROR) SAN_SUITES='$(TSAN_SUITES)' SAN_TARGETS='$(TSAN_TARGETS)' \
	    >$(BUILD)/tsan-build.log 2>&1 & tsan=$$!; \
	  (cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)); suites=$$?; \
	  wait $$fuzz; fuzzed=$$?; cat $(BUILD)/fuzz-smoke.log; \
	  [ $$fuzzed = 0 ] || echo "the fuzz smoke run failed"; \
	  wait $$asan; asanbuilt=$$?; \
	  [ $$asanbuilt = 0 ] || { cat $(BUILD)/asan-build.log; echo "the address-sanitizer build failed"; }; \
	  asansuites=1; [ $$asanbuilt = 0 ] && { $(MAKE) --no-print-directory sanitizer-run BUILD=build-asan; asansuites=$$?; }; \
	  wait $$tsan; tsanbuilt=$$?; \
	  [ $$tsanbuilt = 0 ] || { cat $(BUILD)/tsan-build.log; echo "the thread-sanitizer build failed"; }; \
	  tsansuites=1; [ $$tsanbuilt = 0 ] && { $(MAKE) --no-print-directory sanitizer-run BUILD=build-tsan; tsansuites=$$?; }; \
	  [ $$suites = 0 ] && [ $$fuzzed = 0 ] && [ $$asansuites = 0 ] && [ $$tsansuites = 0 ]
	$(MAKE) --no-print-directory format-check

sanitizer-suites: sanitizer-build
	$(MAKE) --no-print-directory sanitizer-run

sanitizer-build:
	$(MAKE) --no-print-directory configure TEST_SUITES='$(SAN_SUITES)' TEST_EXCLUDE='$(SAN_SKIP)' \
	  COMPILERS='$(SAN_COMPILERS)'
	cmake --build $(BUILD) -j $(JOBS) --target $(SAN_TARGETS)

sanitizer-run:
	cd $(BUILD) && TSAN_OPTIONS=halt_on_error=1 ASAN_OPTIONS=detect_leaks=0 \
	  ctest --output-on-failure -j $(TEST_JOBS)

# The fuzz targets (clang, libFuzzer), a short run each; `make fuzz-long`
# runs each for ten minutes, `make reliability-long` the 50-trial kill run.
fuzz-smoke: deps
	fuzz/run.sh -runs=5000

fuzz-long: deps
	fuzz/run.sh 600

reliability-long: build
	cd $(BUILD) && RELIABILITY_TRIALS=50 ./bin/reliability_tests --gtest_filter='Seeds/KilledRun.*'

# The whole suite under one sanitizer.
test-asan:
	$(MAKE) build BUILD=build-asan SANITIZE=address
	cd build-asan && ctest --output-on-failure -j $(JOBS)

test-tsan:
	$(MAKE) build BUILD=build-tsan SANITIZE=thread
	cd build-tsan && ctest --output-on-failure -j $(JOBS)

demo: build
	demo/run-demo.sh $(BUILD)

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-tsan
