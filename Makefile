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

# Starts the bundled server on a generated map and opens the client on it.
play: build
	./tools/play.sh $(BUILD)

test: build
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j 2 --timeout 600

bench: build
	cd $(BUILD) && $(XVFB) ./bench/mh_bench

test-tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMH_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j $(JOBS) --target mh_tests
	cd $(BUILD)-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(XVFB) ./tests/mh_tests --gtest_filter='$(or $(TSAN_FILTER),*Thread*:*Worker*:*Lock*)'

clean:
	rm -rf $(BUILD) $(BUILD)-tsan $(BUILD)-fuzz
