BUILD := build

.PHONY: all setup build run test bench clean

all: build

setup:
	@tools/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD)

run: build
	@tools/run.sh

test: setup
	@tools/test.sh

bench: build
	@tools/bench.sh

clean:
	rm -rf $(BUILD)
