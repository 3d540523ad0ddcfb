# The README's commands. `make test` is what CI runs.
BUILD ?= build
SANITIZE ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

DEBS = build-essential cmake pkg-config libgtest-dev libgmock-dev libvterm-dev libcurl4-openssl-dev python3 groff-base clang libclang-rt-14-dev time

.PHONY: all deps configure build test sanitizer-suites fuzz-smoke fuzz-long reliability-long test-asan test-tsan demo install clean format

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
	cmake -S . -B $(BUILD) -DSANITIZE=$(SANITIZE) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Suites that also run under the sanitizers on every `make test`: the
# threaded robot and the layers beneath it. The long crash and chain runs
# are left to the plain build.
SAN_SUITES = platform_tests common_tests trawler_tests
SAN_SKIP = *DeepChain*:*KilledRun*
SAN_TARGETS = trawler curator stamper pullpage $(SAN_SUITES)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory sanitizer-suites BUILD=build-asan SANITIZE=address
	$(MAKE) --no-print-directory sanitizer-suites BUILD=build-tsan SANITIZE=thread
	$(MAKE) --no-print-directory fuzz-smoke

sanitizer-suites: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(SAN_TARGETS)
	for t in $(SAN_SUITES); do \
	  echo "== $$t under SANITIZE=$(SANITIZE)"; \
	  TSAN_OPTIONS=halt_on_error=1 ASAN_OPTIONS=detect_leaks=0 \
	    $(BUILD)/bin/$$t --gtest_filter='-$(SAN_SKIP)' --gtest_brief=1 || exit 1; \
	done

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

clean:
	rm -rf build build-asan build-tsan
