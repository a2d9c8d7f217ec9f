# VIREX: the two commands of a fresh machine are `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
BUILD ?= build
WORKDIR ?= work

.PHONY: deps build run test test-sanitize bench fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Runs virex on the shipped example inside a work directory that git ignores.
run: build
	@rm -rf $(WORKDIR) && mkdir -p $(WORKDIR)
	@cp examples/serie $(WORKDIR)/serie
	@cd $(WORKDIR) && ../$(BUILD)/virex; status=$$?; \
	  echo "virex exit code: $$status"; \
	  echo "input:   $(WORKDIR)/serie"; \
	  echo "reports: $(WORKDIR)/output/"; ls output 2>/dev/null | sed 's/^/  /'; \
	  echo "graphs:  $(WORKDIR)/graph/"; find graph -type f 2>/dev/null | sort | sed 's/^/  /'; \
	  if [ -f duvak.itr ]; then echo "DUVAK:   $(WORKDIR)/duvak.itr"; fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVIREX_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVIREX_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target benchmarks
	@for b in build-bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

# libFuzzer targets (clang, ASan, UBSan): replays the seed corpus of each target, then fuzzes
# each for FUZZ_SECONDS seconds (see tests/fuzz/run_fuzzers.sh and the README).
fuzz:
	@bash scripts/install-deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DVIREX_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_BUILD=build-fuzz bash tests/fuzz/run_fuzzers.sh

clean:
	rm -rf $(BUILD) build-asan build-bench build-fuzz $(WORKDIR)
