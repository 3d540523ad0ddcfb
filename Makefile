# The README's commands. `make test` is what CI runs.
BUILD ?= build
SANITIZE ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

DEBS = build-essential cmake pkg-config libgtest-dev libgmock-dev libvterm-dev libcurl4-openssl-dev python3 groff-base

.PHONY: all deps configure build test test-asan test-tsan demo install clean format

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

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	$(MAKE) test BUILD=build-asan SANITIZE=address

test-tsan:
	$(MAKE) test BUILD=build-tsan SANITIZE=thread

demo: build
	demo/run-demo.sh $(BUILD)

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-tsan
