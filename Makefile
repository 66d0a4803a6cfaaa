# The two entry points: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: deps build-dev build-release run test bench build-stats clean

deps:
	@scripts/install-deps.sh

build-dev: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS)

build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# Running needs the program, its resources and the pages, not the tests and benchmarks.
run: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target tamrix_run_files
	./build/release/app/tamrix

test: build-dev
	@ctest --preset dev -j $(JOBS) $(CTEST_ARGS)

bench: build-release
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

# CPU time of a clean dev build (no ccache) and the ten most expensive files to compile.
build-stats: deps
	@scripts/build-stats.sh

clean:
	rm -rf build
