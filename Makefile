BUILD := build
# Every step runs the Node and npm that tools/setup.sh pins, whatever the machine has.
export PATH := $(CURDIR)/tools/node/node_modules/.bin:$(PATH)

.PHONY: all setup build run test bench fuzz package clean

all: build

setup:
	@tools/setup.sh

# The program alone; `make test` and `make bench` add their own targets to the same folder.
# It is what `make run` starts and `make package` ships, so it never takes the services'
# addresses and the update key from the environment, whatever a test build left in the cache.
build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUAVELY_TESTS=OFF -DQUAVELY_BENCHMARKS=OFF \
	  -DQUAVELY_TEST_OVERRIDES=OFF >/dev/null
	@cmake --build $(BUILD)

run: build
	@tools/run.sh

test: setup
	@tools/test.sh

# The update benchmark points the program at its own service and key.
bench: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUAVELY_BENCHMARKS=ON \
	  -DQUAVELY_TEST_OVERRIDES=ON >/dev/null
	@cmake --build $(BUILD)
	@tools/bench.sh

# The release archive in $(BUILD)/package; MINISIGN_KEY=<secret key file> signs it too.
package: build
	@tools/package.sh $(BUILD)/quavely $(BUILD)/libexec/quavely $$(cat $(BUILD)/quavely.version) $(BUILD)/package

# The vault file reader under libFuzzer; FUZZ_SECONDS bounds the run (default 300).
fuzz: setup
	@cmake -S tests/fuzz -B $(BUILD)/fuzz -G Ninja >/dev/null
	@cmake --build $(BUILD)/fuzz
	@$(BUILD)/fuzz/vault_snapshot_seeds $(BUILD)/fuzz/corpus
	@$(BUILD)/fuzz/vault_snapshot_fuzz -max_total_time=$${FUZZ_SECONDS:-300} -rss_limit_mb=4096 $(BUILD)/fuzz/corpus

clean:
	rm -rf $(BUILD)
