# Thin front end over CMake: plain build in build/, sanitized build in build-asan/.
JOBS ?= $(shell nproc)
BUILD := build
BUILD_ASAN := build-asan

FUZZ_SECONDS ?= 300

.PHONY: all build run test bench fuzz clean deps

all: build

deps:
	@bash scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

run: deps build
	./$(BUILD)/kavoro

test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVORO_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j$(JOBS)
	status=0; \
	(cd $(BUILD) && ctest --output-on-failure -j8) || status=1; \
	(cd $(BUILD_ASAN) && ctest --output-on-failure -j8) || status=1; \
	exit $$status

bench: build
	@bash scripts/install-deps.sh --bench
	@if [ -x bench/run.sh ] || [ -f bench/run.sh ]; then bash bench/run.sh; else echo "no bench/run.sh"; fi

# Every fuzz harness for FUZZ_SECONDS seconds (see fuzz/README.md).
fuzz:
	@bash scripts/install-deps.sh --fuzz
	bash fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) build-fuzz
