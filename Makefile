# The two commands of the contract: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# `make test` also installs the test-only packages (the Windows host's cross compiler and Wine).
SETUP_FLAGS ?=

.PHONY: setup configure build run test bench screenshots screenshots-x fuzz clean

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
	@JOBS=$(JOBS) bash scripts/run-tests.sh $(BUILD)

# `make bench` also installs the benchmarks' peer tools (hledger, ledger-cli, node and npm), and ends
# with every goal of the run, its ratio measured side by side and its verdict (scripts/bench-summary.sh).
# The window's figures that depend on the platform (resizing and maximizing it, switching its theme,
# its first frame on X) run on a real X server with a window manager (scripts/on-x.sh, a 1920x1080
# screen), beside the idle reference measured there; where none can be started, the summary says
# they were not measured.
X_BENCH = BM_WindowStall/(idle|size|theme)/|BM_WindowFirstFrameVsTextWindow/1/
bench: SETUP_FLAGS = --bench
bench: setup
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMAR_BUILD_BENCH=ON -DVELLUMAR_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS) --target vellumar_bench vellumar_ui_bench
	./$(BUILD)-bench/bench/vellumar_bench --benchmark_out=$(BUILD)-bench/bench.json --benchmark_out_format=json
	./$(BUILD)-bench/bench/vellumar_ui_bench '--benchmark_filter=-BM_WindowStall/size/|BM_WindowFirstFrameVsTextWindow/1/' \
	  --benchmark_out=$(BUILD)-bench/ui_bench.json --benchmark_out_format=json
	@rm -f $(BUILD)-bench/ui_bench_x.json
	@if bash scripts/on-x.sh --check; then \
	  echo "== on a real X server (Xvfb 1920x1080, openbox) =="; \
	  VELLUMAR_SCREEN=1920x1080 bash scripts/on-x.sh ./$(BUILD)-bench/bench/vellumar_ui_bench '--benchmark_filter=$(X_BENCH)' \
	    --benchmark_out=$(BUILD)-bench/ui_bench_x.json --benchmark_out_format=json; \
	else \
	  echo "no X server could be started: the window's resize, maximize and first frame on X were not measured"; \
	fi
	@bash scripts/bench-summary.sh $(BUILD)-bench/bench.json $(BUILD)-bench/ui_bench.json $(BUILD)-bench/ui_bench_x.json

screenshots: build
	@cmake --build $(BUILD) -j $(JOBS) --target vellumar_screenshots
	QT_QPA_PLATFORM=offscreen ./$(BUILD)/tools/screenshots/vellumar_screenshots $(BUILD)/screenshots

# The same pictures on a real X server (Xvfb) under a window manager (openbox), open menus included.
# SHOTS_FLAGS=--dark takes them all in the dark theme, and --switched each after a live switch to its
# theme from the other one (to compare with a run without it); QT_SCALE_FACTOR=2 and
# VELLUMAR_SCREEN=WxH show the window as a scaled or smaller screen does; SHOTS_DIR names the folder.
SHOTS_FLAGS ?=
SHOTS_DIR ?= $(BUILD)/screenshots-x
screenshots-x: build
	@cmake --build $(BUILD) -j $(JOBS) --target vellumar_screenshots
	bash tools/screenshots/on_x.sh ./$(BUILD)/tools/screenshots/vellumar_screenshots $(SHOTS_DIR) $(SHOTS_FLAGS)

# libFuzzer with the sanitizers on the parsers of outside input, each for FUZZ_SECONDS (default 60).
FUZZ_SECONDS ?= 60
fuzz:
	@bash scripts/setup.sh --fuzz
	@CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMAR_BUILD_FUZZ=ON -DVELLUMAR_BUILD_UI=OFF -DVELLUMAR_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target decimal_fuzz protocol_fuzz
	@mkdir -p $(BUILD)-fuzz/corpus/decimal $(BUILD)-fuzz/corpus/protocol
	./$(BUILD)-fuzz/fuzz/decimal_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=6000 $(BUILD)-fuzz/corpus/decimal fuzz/seeds/decimal
	./$(BUILD)-fuzz/fuzz/protocol_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 $(BUILD)-fuzz/corpus/protocol fuzz/seeds/protocol

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz
