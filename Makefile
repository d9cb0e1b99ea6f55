# Two entry points: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
BUILD := build
SAN := build-san
FUZZ := build-fuzz
FUZZ_SECONDS ?= 60
SOAK_ARGS ?=

.PHONY: deps build build-san build-fuzz run test test-release test-sanitize test-fuzz fuzz soak bench clean

deps:
	@./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps
	cmake -S . -B $(SAN) -DCMAKE_BUILD_TYPE=Debug -DBRIMTOCK_SANITIZE=ON
	cmake --build $(SAN) -j $(JOBS)

# The libFuzzer targets, built with clang.
build-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBRIMTOCK_FUZZ=ON -DBRIMTOCK_WINDOW=OFF -DBRIMTOCK_BENCH=OFF
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets

# The copy beside the demo ROM sets; $(BUILD)/brimtock stays for a player's own ROMs.
run: build
	./$(BUILD)/demo/brimtock

test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: build-san
	ctest --test-dir $(SAN) --output-on-failure -j $(JOBS)

# Each fuzz target replays its saved inputs, then fuzzes for a few seconds.
test-fuzz: build-fuzz
	ctest --test-dir $(FUZZ) -L fuzz --output-on-failure -j $(JOBS)

test: test-release test-sanitize test-fuzz

# Each fuzz target for FUZZ_SECONDS; new inputs and any crash land in $(FUZZ)/tests/fuzz.
fuzz: build-fuzz
	@set -e; cd $(FUZZ)/tests/fuzz; for t in cpu roms commands; do \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  ./fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -artifact_prefix=artifacts/$$t- -print_final_stats=1 \
	    corpus/$$t $(CURDIR)/tests/fuzz/corpus/$$t > fuzz_$$t.log 2>&1 \
	    || { tail -n 40 fuzz_$$t.log; exit 1; }; \
	  grep -E "DONE|stat::number_of_executed_units" fuzz_$$t.log; \
	done

# Nested starts and a million frames of each demo; SOAK_ARGS="--frames 100000" for less.
soak: build
	cmake --build $(BUILD) -j $(JOBS) --target brimtock_soak
	./$(BUILD)/tests/fuzz/brimtock_soak $(SOAK_ARGS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(SAN) $(FUZZ)
