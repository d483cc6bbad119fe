# Front door. Every target prepares the machine itself (scripts/setup.sh),
# so each works on a fresh Debian 12 or 13 machine as root.

ROOT      := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
HOST_DIR  := $(ROOT)/build/host
FUZZ_DIR  := $(ROOT)/build/fuzz
FUZZ_SECONDS ?= 60
# The EDK II release to build with (2022.11 or 2025.02): by default the one
# the machine's Debian ships. The host build and the board are built
# against the default release's MdePkg.
DEFAULT_EDK2 := $(shell $(ROOT)/scripts/release.sh --default)
EDK2_VERSION ?= $(DEFAULT_EDK2)
ifneq ($(filter-out $(shell $(ROOT)/scripts/release.sh --list),$(EDK2_VERSION)),)
  $(error EDK2_VERSION=$(EDK2_VERSION) is not a supported release; use one of: $(shell $(ROOT)/scripts/release.sh --list))
endif
export EDK2_VERSION
EDK2_DIR  := $(ROOT)/.edk2/$(DEFAULT_EDK2)/edk2
JOBS      ?= $(shell nproc)
# Two of the tree's commands at once share no build or test directory:
# the second waits for the first (scripts/with-lock.sh says so).
LOCKED    := $(ROOT)/scripts/with-lock.sh
RUN_ARGS  ?=
TARGET    ?= DEBUG
# The release's GCC tag: GCC5 on 2022.11, GCC on 2025.02 (which takes GCC5
# too).
GCC_TAG   := $(shell $(ROOT)/scripts/release.sh --gcc-tag $(EDK2_VERSION))
TOOLCHAIN ?= $(GCC_TAG)

# Every setting is checked before any work starts, with one line naming
# what is taken.
TARGETS_OK    := DEBUG RELEASE NOOPT
TOOLCHAINS_OK := $(sort $(GCC_TAG) GCC5) CLANGDWARF CLANGPDB
positive = $(shell expr '$(1)' : '[1-9][0-9]*$$' >/dev/null && echo yes)
ifeq ($(filter $(TARGETS_OK),$(TARGET)),)
  $(error TARGET=$(TARGET) is not a build target; use one of: $(TARGETS_OK))
endif
ifneq ($(words $(TARGET)),1)
  $(error TARGET=$(TARGET): give one of: $(TARGETS_OK))
endif
ifeq ($(filter $(TOOLCHAINS_OK),$(TOOLCHAIN)),)
  $(error TOOLCHAIN=$(TOOLCHAIN) is not a tool chain of EDK II $(EDK2_VERSION); use one of: $(TOOLCHAINS_OK))
endif
ifneq ($(words $(TOOLCHAIN)),1)
  $(error TOOLCHAIN=$(TOOLCHAIN): give one of: $(TOOLCHAINS_OK))
endif
ifneq ($(call positive,$(JOBS)),yes)
  $(error JOBS=$(JOBS) is not a positive whole number of jobs, as in JOBS=4)
endif
ifneq ($(call positive,$(FUZZ_SECONDS)),yes)
  $(error FUZZ_SECONDS=$(FUZZ_SECONDS) is not a positive whole number of seconds, as in FUZZ_SECONDS=600)
endif

.PHONY: all build matrix matrix-all test test-debian13 run run-qemu run-qemu-flash run-secureboot sign host fuzz fuzz-build fuzz-tree clean

all: build

# One cell of the build matrix: make build TARGET=RELEASE TOOLCHAIN=CLANGPDB
# [EDK2_VERSION=2025.02]. Its images land in
# build/<EDK2_VERSION>/<TARGET>_<TOOLCHAIN>/; for the default release also
# at build/<TARGET>_<TOOLCHAIN>/, and the default cell's (DEBUG GCC5 or GCC)
# in build/ as well.
build:
	@$(ROOT)/scripts/setup.sh $(if $(filter GCC5 GCC,$(TOOLCHAIN)),build,build clang)
	@$(ROOT)/scripts/build.sh --edk2 $(EDK2_VERSION) --target $(TARGET) --toolchain $(TOOLCHAIN) --jobs $(JOBS)

# Every target by every tool chain of EDK2_VERSION, side by side, with a
# table of image sizes. With COST=1, each cell's image then runs the board's
# session with --cost, and the table of what each call cost is printed per
# cell. make test builds the cells of every release (matrix-all).
COST ?=
ifneq ($(filter-out 1,$(COST)),)
  $(error COST=$(COST): give COST=1 for the cost tables, or leave it unset)
endif
matrix: $(if $(COST),host)
	@$(ROOT)/scripts/setup.sh build clang
	@$(ROOT)/scripts/matrix.sh --edk2 $(EDK2_VERSION) --jobs $(JOBS) $(if $(COST),--cost $(HOST_DIR)/board/orlix-board)
matrix-all:
	@$(ROOT)/scripts/setup.sh test
	@$(ROOT)/scripts/matrix.sh --all --quiet --jobs $(JOBS)

# Host build of the platform model, the unit tests and the board.
# make run needs only what that build uses; make test also the QEMU session.
HOST_SETUP := run
test: HOST_SETUP := test

# The host build compiles BaseTools' PE/COFF loader, so it needs EDK II too,
# and takes its build settings from the default cell's EDK II build (built
# here when it is missing or out of date, as make test has built it).
# Once configured, cmake --build itself configures again when a CMakeLists
# changed; a tree configured for another EDK II tree is configured again. Ninja, whose check that nothing changed takes a tenth of the time
# recursive make's does (a tree configured before keeps its generator).
host:
	@EDK2_VERSION=$(DEFAULT_EDK2) $(ROOT)/scripts/setup.sh build $(HOST_SETUP)
	@$(ROOT)/scripts/build.sh --edk2 $(DEFAULT_EDK2) --if-changed --jobs $(JOBS) >/dev/null
	@mkdir -p $(ROOT)/build
	@grep -qx 'EDK2_DIR:PATH=$(EDK2_DIR)' $(HOST_DIR)/CMakeCache.txt 2>/dev/null || $(LOCKED) --log $(ROOT)/build/cmake-configure.log $(HOST_DIR).lock "host build" \
	  cmake -G Ninja -S $(ROOT)/host -B $(HOST_DIR) -DEDK2_DIR=$(EDK2_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  || { cat $(ROOT)/build/cmake-configure.log; exit 1; }
	@$(LOCKED) --log $(ROOT)/build/host-build.log $(HOST_DIR).lock "host build" cmake --build $(HOST_DIR) -j $(JOBS) \
	  || { grep -v -E 'Entering directory|Leaving directory' $(ROOT)/build/host-build.log | tail -n 60; \
	       echo "host build failed (full log: build/host-build.log)"; exit 1; }

# The fuzzers: clang and libFuzzer, in a build directory of their own. Their
# image seeds come from the default cell's images, which make test takes
# from the matrix instead.
fuzz-build: build fuzz-tree
fuzz-tree:
	@EDK2_VERSION=$(DEFAULT_EDK2) $(ROOT)/scripts/setup.sh fuzz
	@mkdir -p $(ROOT)/build
	@grep -qx 'EDK2_DIR:PATH=$(EDK2_DIR)' $(FUZZ_DIR)/CMakeCache.txt 2>/dev/null || CC=clang CXX=clang++ $(LOCKED) --log $(ROOT)/build/fuzz-configure.log $(FUZZ_DIR).lock "fuzz build" \
	  cmake -G Ninja -S $(ROOT)/host -B $(FUZZ_DIR) -DORLIX_FUZZ=ON -DEDK2_DIR=$(EDK2_DIR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  || { cat $(ROOT)/build/fuzz-configure.log; exit 1; }
	@$(LOCKED) --log $(ROOT)/build/fuzz-build.log $(FUZZ_DIR).lock "fuzz build" cmake --build $(FUZZ_DIR) -j $(JOBS) \
	  || { grep -v -E 'Entering directory|Leaving directory' $(ROOT)/build/fuzz-build.log | tail -n 60; \
	       echo "fuzz build failed (full log: build/fuzz-build.log)"; exit 1; }

# The host and the fuzz tests in one CTest run over both build trees, so the
# fuzzers run beside the host tests and CTest starts the longest tests first
# (it keeps each test's last time in TEST_DIR/Testing). The image tests and
# checks run over every cell of the matrix.
TEST_DIR := $(ROOT)/build/test
test: matrix-all host fuzz-tree
	@mkdir -p $(TEST_DIR)
	@printf 'subdirs("%s" "%s")\n' $(HOST_DIR) $(FUZZ_DIR) >$(TEST_DIR)/CTestTestfile.cmake
	@cd $(TEST_DIR) && $(LOCKED) $(TEST_DIR).lock "test run" ctest --output-on-failure -j $(JOBS)

# make test on a fresh Debian 13 (trixie) machine, as root: a root made by
# debootstrap from the machine's own mirror, kept in .edk2/debian13 while the
# set-up's package list stays the same, and a fresh copy of the checkout.
test-debian13:
	@$(ROOT)/scripts/test-debian13.sh --jobs $(JOBS)

# A campaign over every fuzzer on all cores (JOBS), FUZZ_SECONDS long.
fuzz: fuzz-build
	@$(ROOT)/host/fuzz/campaign.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS)

# The cell make build made (RUN_ARGS="--image PATH" takes another image).
run: build host
	@$(HOST_DIR)/board/orlix-board --image $(ROOT)/build/$(EDK2_VERSION)/$(TARGET)_$(TOOLCHAIN)/OrlixCmosAccessDxe.efi $(RUN_ARGS)

# The OVMF sessions boot the cell make build built (TARGET, TOOLCHAIN) of
# the release EDK2_VERSION names (default the machine's) on the OVMF of
# that release's distribution; RUN_ARGS="--firmware RELEASE" or "--ovmf DIR"
# boots another (EDK2_VERSION=RELEASE scripts/setup.sh qemu unpacks another
# Debian release's OVMF). Each reads the firmware's PCI Express window and
# patches or builds the driver for it.
run-qemu: build
	@$(ROOT)/scripts/setup.sh qemu
	@$(ROOT)/host/qemu/run-qemu.sh --cell $(TARGET)_$(TOOLCHAIN) $(RUN_ARGS)

# The driver in OVMF's flash, dispatched by the DXE core (the stock image's
# control is run-qemu's opening); the cell (default DEBUG GCC5) is built for
# the firmware's q35 itself.
run-qemu-flash:
	@$(ROOT)/scripts/setup.sh build qemu $(if $(filter GCC5 GCC,$(TOOLCHAIN)),,clang)
	@$(ROOT)/host/qemu/run-qemu-flash.sh --cell $(TARGET)_$(TOOLCHAIN) $(RUN_ARGS)

# Signs a cell's driver and CmosTool for Secure Boot with sbsign, after the
# build and after patching in PCDS, and checks them with sbverify:
#   make sign KEY=db.key CERT=db.crt [TARGET=.. TOOLCHAIN=..] [PCDS="NAME=VALUE ..."]
# Signed images land in build/signed/<EDK2_VERSION>/<TARGET>_<TOOLCHAIN>/. A signed image
# takes no further patch (scripts/patch-pcd.py refuses it).
KEY  ?=
CERT ?=
PCDS ?=
ifneq ($(filter sign,$(MAKECMDGOALS)),)
  ifeq ($(and $(KEY),$(CERT)),)
    $(error make sign: give KEY= and CERT=, the signing key and its certificate (PEM))
  endif
  ifeq ($(wildcard $(KEY)),)
    $(error KEY=$(KEY) is no file: give the signing key, a PEM file)
  endif
  ifeq ($(wildcard $(CERT)),)
    $(error CERT=$(CERT) is no file: give the key's certificate, a PEM file)
  endif
endif
sign: build
	@$(ROOT)/scripts/setup.sh sign
	@/usr/bin/python3 $(ROOT)/scripts/sign.py --key $(KEY) --cert $(CERT) --edk2 $(EDK2_VERSION) --cell $(TARGET)_$(TOOLCHAIN) $(addprefix --pcd ,$(PCDS))

# The Secure Boot session: keys made for the run, enrolled in OVMF's Secure
# Boot build; the signed images run, the unsigned and foreign-signed refused.
run-secureboot: build
	@$(ROOT)/scripts/setup.sh qemu sign
	@$(ROOT)/host/qemu/run-secureboot.sh --check --cell $(TARGET)_$(TOOLCHAIN) $(RUN_ARGS)

clean:
	rm -rf $(ROOT)/build
