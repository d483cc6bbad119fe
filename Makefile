# Front door. Every target prepares the machine itself (scripts/setup.sh),
# so each works on a fresh Debian 12 machine as root.

ROOT      := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
HOST_DIR  := $(ROOT)/build/host
EDK2_DIR  := $(ROOT)/.edk2/edk2
JOBS      ?= $(shell nproc)
RUN_ARGS  ?=

.PHONY: all build test run run-qemu host clean

all: build

build:
	@$(ROOT)/scripts/setup.sh build
	@$(ROOT)/scripts/build.sh

# Host build of the platform model, the unit tests, the board and the tools.
# make run needs only what that build uses; make test also the QEMU session.
HOST_SETUP := run
test: HOST_SETUP := test

host: build
	@$(ROOT)/scripts/setup.sh $(HOST_SETUP)
	@cmake -S $(ROOT)/host -B $(HOST_DIR) -DEDK2_DIR=$(EDK2_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >$(ROOT)/build/cmake-configure.log 2>&1 \
	  || { cat $(ROOT)/build/cmake-configure.log; exit 1; }
	@cmake --build $(HOST_DIR) -j $(JOBS) >$(ROOT)/build/host-build.log 2>&1 \
	  || { grep -v -E 'Entering directory|Leaving directory' $(ROOT)/build/host-build.log | tail -n 60; \
	       echo "host build failed (full log: build/host-build.log)"; exit 1; }

test: host
	@cd $(HOST_DIR) && ctest --output-on-failure -j $(JOBS)

run: host
	@$(HOST_DIR)/board/orlix-board $(RUN_ARGS)

run-qemu: build
	@$(ROOT)/scripts/setup.sh qemu
	@$(ROOT)/host/qemu/run-qemu.sh $(RUN_ARGS)

clean:
	rm -rf $(ROOT)/build
