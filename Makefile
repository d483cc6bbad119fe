# Front door. Every target prepares the machine itself (scripts/setup.sh),
# so each works on a fresh Debian 12 machine as root.

ROOT      := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
HOST_DIR  := $(ROOT)/build/host
FUZZ_DIR  := $(ROOT)/build/fuzz
FUZZ_SECONDS ?= 60
EDK2_DIR  := $(ROOT)/.edk2/edk2
JOBS      ?= $(shell nproc)
RUN_ARGS  ?=
TARGET    ?= DEBUG
TOOLCHAIN ?= GCC5

.PHONY: all build matrix test run run-qemu run-qemu-flash run-secureboot sign host fuzz fuzz-build fuzz-tree clean

all: build

# One cell of the build matrix: make build TARGET=RELEASE TOOLCHAIN=CLANGPDB.
# Its images land in build/<TARGET>_<TOOLCHAIN>/, the default cell's (DEBUG
# GCC5) in build/ as well.
build:
	@$(ROOT)/scripts/setup.sh $(if $(filter GCC5,$(TOOLCHAIN)),build,build clang)
	@$(ROOT)/scripts/build.sh --target $(TARGET) --toolchain $(TOOLCHAIN) --jobs $(JOBS)

# Every target by every tool chain, side by side, with a table of image sizes.
# With COST=1, each cell's image then runs the board's session with --cost,
# and the table of what each call cost is printed per cell.
COST ?=
matrix: $(if $(COST),host)
	@$(ROOT)/scripts/setup.sh build clang
	@$(ROOT)/scripts/matrix.sh --jobs $(JOBS) $(if $(COST),--cost $(HOST_DIR)/board/orlix-board)

# Host build of the platform model, the unit tests, the board and the tools.
# make run needs only what that build uses; make test also the QEMU session.
HOST_SETUP := run
test: HOST_SETUP := test

# The host build compiles BaseTools' PE/COFF loader, so it needs EDK II too.
# Once configured, cmake --build itself configures again when a CMakeLists
# changed. Ninja, whose check that nothing changed takes a tenth of the time
# recursive make's does (a tree configured before keeps its generator).
host:
	@$(ROOT)/scripts/setup.sh build $(HOST_SETUP)
	@mkdir -p $(ROOT)/build
	@test -f $(HOST_DIR)/CMakeCache.txt || cmake -G Ninja -S $(ROOT)/host -B $(HOST_DIR) -DEDK2_DIR=$(EDK2_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >$(ROOT)/build/cmake-configure.log 2>&1 \
	  || { cat $(ROOT)/build/cmake-configure.log; exit 1; }
	@cmake --build $(HOST_DIR) -j $(JOBS) >$(ROOT)/build/host-build.log 2>&1 \
	  || { grep -v -E 'Entering directory|Leaving directory' $(ROOT)/build/host-build.log | tail -n 60; \
	       echo "host build failed (full log: build/host-build.log)"; exit 1; }

# The fuzzers: clang and libFuzzer, in a build directory of their own. Their
# image seeds come from the default cell's images, which make test takes
# from the matrix instead.
fuzz-build: build fuzz-tree
fuzz-tree:
	@$(ROOT)/scripts/setup.sh fuzz
	@mkdir -p $(ROOT)/build
	@test -f $(FUZZ_DIR)/CMakeCache.txt || CC=clang CXX=clang++ cmake -G Ninja -S $(ROOT)/host -B $(FUZZ_DIR) -DORLIX_FUZZ=ON -DEDK2_DIR=$(EDK2_DIR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >$(ROOT)/build/fuzz-configure.log 2>&1 \
	  || { cat $(ROOT)/build/fuzz-configure.log; exit 1; }
	@cmake --build $(FUZZ_DIR) -j $(JOBS) >$(ROOT)/build/fuzz-build.log 2>&1 \
	  || { grep -v -E 'Entering directory|Leaving directory' $(ROOT)/build/fuzz-build.log | tail -n 60; \
	       echo "fuzz build failed (full log: build/fuzz-build.log)"; exit 1; }

# The host and the fuzz tests in one CTest run over both build trees, so the
# fuzzers run beside the host tests and CTest starts the longest tests first
# (it keeps each test's last time in TEST_DIR/Testing). The image tests and
# checks run over every cell of the matrix.
TEST_DIR := $(ROOT)/build/test
test: matrix host fuzz-tree
	@mkdir -p $(TEST_DIR)
	@printf 'subdirs("%s" "%s")\n' $(HOST_DIR) $(FUZZ_DIR) >$(TEST_DIR)/CTestTestfile.cmake
	@cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

# A campaign over every fuzzer on all cores (JOBS), FUZZ_SECONDS long.
fuzz: fuzz-build
	@$(ROOT)/host/fuzz/campaign.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS)

run: build host
	@$(HOST_DIR)/board/orlix-board $(RUN_ARGS)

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
# Signed images land in build/signed/<TARGET>_<TOOLCHAIN>/. A signed image
# takes no further patch (scripts/patch-pcd.py refuses it).
KEY  ?=
CERT ?=
PCDS ?=
ifneq ($(filter sign,$(MAKECMDGOALS)),)
  ifeq ($(and $(KEY),$(CERT)),)
    $(error make sign: give KEY= and CERT=, the signing key and its certificate (PEM))
  endif
endif
sign: build
	@$(ROOT)/scripts/setup.sh sign
	@/usr/bin/python3 $(ROOT)/scripts/sign.py --key $(KEY) --cert $(CERT) --cell $(TARGET)_$(TOOLCHAIN) $(addprefix --pcd ,$(PCDS))

# The Secure Boot session: keys made for the run, enrolled in OVMF's Secure
# Boot build; the signed images run, the unsigned and foreign-signed refused.
run-secureboot: build
	@$(ROOT)/scripts/setup.sh qemu sign
	@$(ROOT)/host/qemu/run-secureboot.sh --check --cell $(TARGET)_$(TOOLCHAIN) $(RUN_ARGS)

clean:
	rm -rf $(ROOT)/build
