# Two entry points: `make run` and `make test`. Both install what is missing first.
# Every build folder is made with Ninja; the folders can be moved, e.g. BUILD=/tmp/b.
JOBS ?= $(shell nproc)
BUILD ?= build
SAN ?= build-san
FUZZ ?= build-fuzz
WEB ?= build-web
WINDOWS ?= build-windows
FUZZ_SECONDS ?= 60
SOAK_ARGS ?=
CMAKE_LOG_LEVEL ?= NOTICE

.PHONY: deps configure build build-san build-fuzz run package test test-release test-sanitize test-fuzz fuzz soak bench clean windows test-windows

deps:
	@./scripts/install-deps

# $(call configure,FOLDER,OPTIONS[,ENVIRONMENT]): configures FOLDER with Ninja. A folder
# made before with another generator (Unix Makefiles) is configured again in place:
# CMake refuses to switch the generator of a folder that keeps its old cache.
define configure
	@if [ -f $(1)/CMakeCache.txt ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' $(1)/CMakeCache.txt; then \
	  echo "$(1) was made with another generator: configuring it again for Ninja"; \
	  rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; \
	fi
	$(3) cmake -S . -B $(1) -G Ninja --log-level=$(CMAKE_LOG_LEVEL) $(2)
endef

configure: deps
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=Release)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The sanitizer build is made with clang, so the whole suite runs built with both
# compilers: GCC in $(BUILD), clang here. It runs instructions through the portable
# switch, as the browser's compiler does; the release build through the table of labels.
build-san: deps
	$(call configure,$(SAN),-DCMAKE_BUILD_TYPE=Debug -DBRIMTOCK_SANITIZE=ON -DBRIMTOCK_PORTABLE_DISPATCH=ON -DCMAKE_CXX_COMPILER=clang++)
	cmake --build $(SAN) -j $(JOBS)

# The libFuzzer targets, built with clang.
build-fuzz: deps
	$(call configure,$(FUZZ),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMTOCK_FUZZ=ON -DBRIMTOCK_WINDOW=OFF -DBRIMTOCK_BENCH=OFF,CC=clang CXX=clang++)
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets

# The targets whose files are installed: the program, the runner without a window, the
# demo sets with its copy beside them, the icons and documents, the libretro core. A
# target given an install rule joins the list; the install_targets test checks that they
# make every file an install copies.
INSTALLED := brimtock brimtock-run brimtock_demo brimtock_dist brimtock_libretro

# Only what is installed, not the tests, so `cmake --install $(BUILD)` works after it. The
# copy beside the demo sets starts; $(BUILD)/brimtock stays for a player's own ROMs.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED)
	$(BUILD)/demo/brimtock

# The Debian package, in $(BUILD); `lintian $(BUILD)/brimtock_*.deb` reads it as Debian does.
package: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED)
	cd $(BUILD) && cpack --config CPackConfig.cmake -G DEB

test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: build-san
	ctest --test-dir $(SAN) --output-on-failure -j $(JOBS)

# Each fuzz target replays its saved inputs, then fuzzes for a few seconds.
test-fuzz: build-fuzz
	ctest --test-dir $(FUZZ) -L fuzz --output-on-failure -j $(JOBS)

# The libretro core as a Windows DLL, cross-built with Debian's mingw-w64 (POSIX threads),
# with the core's test suites that need no window, and brimtock-libretro-windows.zip.
# libzip and zlib for Windows are built once from Debian's sources into $(WINDOWS)/deps
# (scripts/install-deps --windows-libs).
WINDOWS_OPTIONS = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
  -DBRIMTOCK_WINDOWS_LIBS=$(abspath $(WINDOWS))/deps -DCMAKE_BUILD_TYPE=Release \
  -DBRIMTOCK_WINDOW=OFF -DBRIMTOCK_BENCH=OFF -DBRIMTOCK_ISAL=OFF \
  -DBRIMTOCK_EXPECTED_CORE_DIGESTS=$(abspath $(BUILD))/tests/frontends/libretro/core-digests.txt
windows: deps
	./scripts/install-deps --windows-libs $(WINDOWS)/deps
	$(call configure,$(WINDOWS),$(WINDOWS_OPTIONS))
	cmake --build $(WINDOWS) -j $(JOBS)

# The Windows suites, each run once under wine (a wine folder of the build's own, no
# display), and the DLL loaded by the libretro test frontend, whose frames and states must
# match those the Linux core's run of the same test writes first.
test-windows: windows build
	ctest --test-dir $(BUILD) -R 'LibretroCore\.PlaysAsEveryOtherBuildOfTheCore' --output-on-failure
	ctest --test-dir $(WINDOWS) --output-on-failure -j $(JOBS)

test: test-release test-sanitize test-fuzz test-web test-windows

# The browser page in $(WEB)/web, a static folder that any server serves: the core and the
# page over it compiled with Debian's emscripten. zlib and libzip for it are built once
# from Debian's sources into $(WEB)/web-libs (scripts/install-deps --web-libs), emscripten's own libraries on first use into
# $(WEB)/em-cache.
WEB_ENV = NODE_PATH=/usr/share/nodejs EM_CACHE=$(abspath $(WEB))/em-cache EM_FROZEN_CACHE=
WEB_OPTIONS = -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node \
  -DCMAKE_FIND_ROOT_PATH=$(abspath $(WEB))/web-libs/prefix -DCMAKE_BUILD_TYPE=Release \
  -DBRIMTOCK_WINDOW=OFF -DBRIMTOCK_TESTS=OFF -DBRIMTOCK_BENCH=OFF -DBRIMTOCK_ISAL=OFF \
  -DBRIMTOCK_PORTABLE_DISPATCH=ON
.PHONY: web test-web
web: deps
	@JOBS=$(JOBS) ./scripts/install-deps --web-libs $(WEB) > /dev/null
	$(call configure,$(WEB),$(WEB_OPTIONS),$(WEB_ENV))
	$(WEB_ENV) cmake --build $(WEB) -j $(JOBS)

# The page served on 127.0.0.1 and played in headless Chromium through its debugging
# protocol; its pictures are held to brimtock-run's from the release build.
test-web: web build
	./scripts/web-test $(WEB)/web $(BUILD)/brimtock-run $(BUILD)/demo

# Each fuzz target for FUZZ_SECONDS; new inputs and any crash land in $(FUZZ)/tests/fuzz.
fuzz: build-fuzz
	@set -e; cd $(FUZZ)/tests/fuzz; for t in cpu roms commands state recording zip labels; do \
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
	$(BUILD)/tests/fuzz/brimtock_soak $(SOAK_ARGS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(SAN) $(FUZZ) $(WEB) $(WINDOWS)
