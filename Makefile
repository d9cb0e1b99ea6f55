# Two entry points: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
BUILD := build
SAN := build-san

.PHONY: deps build build-san run test test-release test-sanitize bench clean

deps:
	@./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps
	cmake -S . -B $(SAN) -DCMAKE_BUILD_TYPE=Debug -DBRIMTOCK_SANITIZE=ON
	cmake --build $(SAN) -j $(JOBS)

# The copy beside the demo ROM sets; $(BUILD)/brimtock stays for a player's own ROMs.
run: build
	./$(BUILD)/demo/brimtock

test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: build-san
	ctest --test-dir $(SAN) --output-on-failure -j $(JOBS)

test: test-release test-sanitize

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(SAN)
