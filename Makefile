# Thin front end over CMake: plain build in build/, sanitized build in build-asan/.
JOBS ?= $(shell nproc)
BUILD := build
BUILD_ASAN := build-asan
PREFIX ?= /usr/local
DESTDIR ?=
CONFIGURE = cmake -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo

FUZZ_SECONDS ?= 300

.PHONY: all build run test bench install fuzz clean deps

all: build

deps:
	@bash scripts/install-deps.sh

# The interpreter alone: the unit tests and benchmarks build only for `make test`.
build:
	$(CONFIGURE) -B $(BUILD)
	cmake --build $(BUILD) -j$(JOBS) --target kavoro

run: deps build
	./$(BUILD)/kavoro

test: deps
	$(CONFIGURE) -B $(BUILD) -DKAVORO_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)
	$(CONFIGURE) -B $(BUILD_ASAN) -DKAVORO_SANITIZE=ON -DKAVORO_WERROR=ON
	cmake --build $(BUILD_ASAN) -j$(JOBS)
	status=0; \
	(cd $(BUILD) && ctest --output-on-failure -j8) || status=1; \
	(cd $(BUILD_ASAN) && ctest --output-on-failure -j8) || status=1; \
	exit $$status

bench: build
	@bash scripts/install-deps.sh --bench
	@bash bench/run.sh

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# Every fuzz harness for FUZZ_SECONDS seconds (see fuzz/README.md).
fuzz:
	@bash scripts/install-deps.sh --fuzz
	bash fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) build-fuzz
