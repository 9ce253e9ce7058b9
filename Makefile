# The two set-up commands: `make run` and `make test`.
# Both install what is missing (as root), configure and build: `make run` only
# the program and what it runs with, `make test` everything with the tests.
# JOBS compilers and linkers at once, all cores by default: make test JOBS=2

BUILD  ?= build
TBUILD ?= build-test
JOBS   ?= $(shell nproc)

FUZZTIME ?= 60
FBUILD   ?= build-fuzz

.PHONY: run test deps deps-test build build-test bench fuzz clean

deps:
	@tools/install-deps.sh

deps-test:
	@tools/install-deps.sh --test

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target qx_product

# A real window where a display is there; otherwise headless: the program runs
# to the main-menu wait, writes a screenshot beside itself and quits.
run: build
	tools/run.sh $(BUILD)/bin

build-test: deps-test
	cmake -S . -B $(TBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_WERROR=ON
	cmake --build $(TBUILD) -j $(JOBS)

test: build-test
	cd $(TBUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The benchmarks compare with OpenCASCADE and ezdxf where they can be installed.
bench: deps
	@# the visualization package ships a header the meshing classes include
	@tools/install-deps.sh libocct-modeling-data-dev libocct-modeling-algorithms-dev libocct-foundation-dev \
	    libocct-visualization-dev || \
	    echo "OpenCASCADE not installed: benchmarks run without their comparison"
	@tools/install-deps.sh python3-ezdxf || \
	    echo "ezdxf not installed: the DXF benchmarks run without their comparison"
	@tools/install-deps.sh libdxflib-dev || \
	    echo "dxflib not installed: the DXF import benchmark runs without its parse"
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BENCH=ON
	cmake --build build-bench -j $(JOBS)

# The fuzz targets of tests/fuzz/ built with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, each run for FUZZTIME seconds:
#     make fuzz FUZZTIME=300
fuzz: deps
	@tools/install-deps.sh clang
	cmake -S . -B $(FBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	    -DCMAKE_CXX_COMPILER=clang++ -DQX_SANITIZE=ON -DQX_FUZZ=ON
	cmake --build $(FBUILD) -j $(JOBS) --target qx_fuzz_all
	tools/fuzz.sh $(FBUILD) $(FUZZTIME)

clean:
	rm -rf $(BUILD) $(TBUILD) build-bench $(FBUILD)
