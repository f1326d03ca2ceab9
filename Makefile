# The two commands of the README: `make play` and `make test`. Everything else is a helper.
BUILD    ?= build
JOBS     ?= $(shell nproc)
RUN_DIR  := $(BUILD)/run
XVFB     := xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: all deps build play test bench test-tsan fuzz clean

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
	rm -rf $(BUILD) $(BUILD)-tsan $(BUILD)-fuzz
