# The two commands of the contract: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# `make test` also installs the test-only packages (the Windows host's cross compiler and Wine).
SETUP_FLAGS ?=

.PHONY: setup configure build run test bench screenshots screenshots-x clean

setup:
	@bash scripts/setup.sh $(SETUP_FLAGS)

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vellumar

test: SETUP_FLAGS = --test
test: build
	@bash scripts/run-tests.sh $(BUILD)

bench: setup
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMAR_BUILD_BENCH=ON -DVELLUMAR_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS) --target vellumar_bench
	./$(BUILD)-bench/bench/vellumar_bench

screenshots: build
	@cmake --build $(BUILD) -j $(JOBS) --target vellumar_screenshots
	QT_QPA_PLATFORM=offscreen ./$(BUILD)/tools/screenshots/vellumar_screenshots $(BUILD)/screenshots

# The same pictures on a real X server (Xvfb) under a window manager (openbox), open menus included.
screenshots-x: build
	@cmake --build $(BUILD) -j $(JOBS) --target vellumar_screenshots
	bash tools/screenshots/on_x.sh ./$(BUILD)/tools/screenshots/vellumar_screenshots $(BUILD)/screenshots-x

clean:
	rm -rf $(BUILD) $(BUILD)-bench
