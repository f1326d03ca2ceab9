# The two commands of the README: `make play` and `make test`. Everything else is a helper.
BUILD    ?= build
JOBS     ?= $(shell nproc)
RUN_DIR  := $(BUILD)/run
XVFB     := xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: all deps build play test bench test-tsan test-asan fuzz soak soak-match clean

all: build

deps:
	@./tools/deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Starts a master list, the bundled server registered with it and the client's server browser.
play: build
	./tools/play.sh $(BUILD)

test: build
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j 2 --timeout 600

bench: build
	cd $(BUILD) && $(XVFB) ./bench/mh_bench

test-tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMH_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j $(JOBS) --target mh_tests
	@# The map decoder holds all 262,144 column locks at once; the sanitizer's lock-order
	@# checker tracks at most 64 held locks and aborts, so only races are checked.
	cd $(BUILD)-tsan && TSAN_OPTIONS="halt_on_error=1 detect_deadlocks=0" \
	  $(XVFB) ./tests/mh_tests --gtest_filter='$(or $(TSAN_FILTER),*Thread*:*Worker*:*Lock*)'

# The whole suite, unit and end-to-end, with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer; the end-to-end tests run the sanitized binaries of this build.
# Any report fails the test that caused it. Leak suppressions: tests/sanitizer/lsan.supp.
# Mesa's software driver is preloaded into the programs under test: the GL library unloads it
# at exit, and what the driver still holds (reachable from its own globals while it is
# loaded) would then be reported as leaks in an unknown module. With the runtime not first
# in the preload list, the link order check is off.
MESA_DRIVER := /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
ASAN_ENV := ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:verify_asan_link_order=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  LSAN_OPTIONS="suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0" \
  MH_E2E_PRELOAD=$(MESA_DRIVER)

test-asan: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMH_SANITIZE=address,undefined
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && $(ASAN_ENV) $(XVFB) ctest --output-on-failure -j 2 --timeout 900

# Long runs: the client against the hostile test server for SOAK_SECONDS (10 minutes), with
# its figures (packets, screenshots answered, resident memory) printed at the end; then the
# client's loops, SOAK_RECONNECTS joins and leaves of the companion server and SOAK_MAP_CHANGES
# maps on one connection, with its descriptors, threads and memory before and after.
SOAK_SECONDS ?= 600
SOAK_RECONNECTS ?= 100
SOAK_MAP_CHANGES ?= 20
soak: build
	cd $(BUILD) && MH_HOSTILE_SECONDS=$(SOAK_SECONDS) $(XVFB) ./tests/mh_e2e --gtest_filter='HostileServer.*'
	cd $(BUILD) && MH_RECONNECTS=$(SOAK_RECONNECTS) MH_MAP_CHANGES=$(SOAK_MAP_CHANGES) $(XVFB) \
	  ./tests/mh_e2e --gtest_filter='ReconnectLoops.*:MapChanges.*'
	$(MAKE) --no-print-directory soak-match

# The companion server with 8 bots and 32 load clients building and knocking down for
# SOAK_MATCH_SECONDS (30 minutes): no disconnect nobody asked for, flat server memory, and
# the server's map, a fresh download and the replay of every change the clients heard alike.
SOAK_MATCH_SECONDS ?= 1800
soak-match: build
	cd $(BUILD) && MH_SOAK_MATCH_SECONDS=$(SOAK_MATCH_SECONDS) ./tests/mh_e2e --gtest_filter='SoakMatch.*'

# Runs one libFuzzer target (tests/fuzz/<FUZZ_TARGET>_fuzz.cpp) under AddressSanitizer for
# FUZZ_SECONDS; its corpus grows in $(BUILD)-fuzz/tests/fuzz/corpus/<FUZZ_TARGET>, crashes
# land in $(BUILD)-fuzz/tests/fuzz/artifacts/.
FUZZ_TARGET  ?= map_vxl
FUZZ_SECONDS ?= 300
FUZZ_MAX_LEN ?= 8388608
# More libFuzzer options, e.g. FUZZ_FLAGS=-fork=4 for four processes.
FUZZ_FLAGS   ?=
FUZZ_DIR     := $(BUILD)-fuzz/tests/fuzz

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMH_FUZZ=ON \
	  $(if $(MH_MAPS_DIR),-DMH_MAPS_DIR=$(MH_MAPS_DIR))
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target $(FUZZ_TARGET)_fuzz $(FUZZ_TARGET)_fuzz_seeds
	mkdir -p $(FUZZ_DIR)/artifacts
	cd $(FUZZ_DIR) && ./$(FUZZ_TARGET)_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) \
	  -rss_limit_mb=4096 -artifact_prefix=artifacts/$(FUZZ_TARGET)- $(FUZZ_FLAGS) corpus/$(FUZZ_TARGET)

clean:
	rm -rf $(BUILD) $(BUILD)-tsan $(BUILD)-asan $(BUILD)-fuzz
