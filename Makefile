# Front door for building, testing and running TAVI.
#   make test   install what is missing (Debian, as root), build in parallel, run every test
#   make run    build the editor and the sample maker only, and start the editor on a fresh
#               demo volume as drive A:
#   make bench  build and run the benchmarks
#   make install [PREFIX=/usr/local] [DESTDIR=...]
#               build and install the programs, the help file, the sample menu data and
#               the manual pages

BUILD     ?= build
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
PREFIX    ?= /usr/local
SAMPLES   := $(BUILD)/samples
# Warnings are errors in our own test runs; other targets keep what the build folder has
# (a fresh one: off), so that another compiler's new warning never stops a user's build.
WERROR    ?=
test: WERROR = ON
install: CMAKE_ARGS += -DCMAKE_INSTALL_PREFIX=$(PREFIX)

PACKAGES := g++ make cmake googletest libgtest-dev libgmock-dev libbenchmark-dev \
            tmux dosfstools mtools unifont clang libclang-rt-dev strace man-db groff-base \
            libdeflate-dev

# The programs a user runs; make test and make bench build the tests and benchmarks as well.
PROGRAMS  := tavi tavi-launch tavimset zelfnt tavi-samples

.PHONY: all deps configure build programs test run bench install clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    (apt-get update -qq || true) && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages:$$missing (run as root or install them)"; exit 1; \
	  fi; \
	fi

# A fresh build folder is configured for Release, the build CI tests and users run; one that
# exists keeps the type it has, and CMAKE_ARGS may name another.
FRESH_TYPE = $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DCMAKE_BUILD_TYPE=Release)

configure: deps
	cmake -S . -B $(BUILD) $(FRESH_TYPE) $(if $(WERROR),-DTAVI_WERROR=$(WERROR)) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Only what the demo needs is built (the tests and benchmarks take minutes on a fresh clone).
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target tavi tavi-samples
	mkdir -p $(SAMPLES)
	$(BUILD)/bin/tavi-samples demo $(SAMPLES)/demo.img
	TAVI=$(CURDIR)/data $(BUILD)/bin/tavi $(SAMPLES)/demo.img

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b || exit 1; done

install: programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
