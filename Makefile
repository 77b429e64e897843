# Two commands: `make play` builds and starts a local game in this terminal,
# `make test` checks the formatting and builds and runs every test, plain and
# under the sanitizers. `make install DOORDIR=/path` puts the door into a BBS's
# door directory; `make screenshots` renders the README's pictures from a
# scripted game; `make soak` ends a few hundred remote games at random moments;
# `make fuzz` runs every fuzz target for a while.

JOBS ?= $(shell nproc)
DEBIAN_PACKAGES := cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev \
                   python3 python3-pyte faketime clang-format telnet \
                   libsodium-dev pkg-config binkd rsh-client tmux systemd \
                   chromium chromium-driver python3-selenium python3-html5lib
# Only `make screenshots` needs these; they are installed when it runs.
SCREENSHOT_PACKAGES := ansilove
# Only `make bench` needs these: strace counts the door's system calls.
BENCH_PACKAGES := strace
# Only `make fuzz` needs these: Debian's clang and its runtime with libFuzzer
# (the product and the tests stay with g++).
FUZZ_PACKAGES := clang libclang-rt-dev
# Seconds each fuzz target runs for.
FUZZ_SECONDS ?= 60
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: play test build deps bench clean install install-server screenshots format-check soak fuzz

# Installs what the build needs from Debian when it is missing (as root, or through sudo).
deps:
	@missing=""; for p in $(DEBIAN_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -eq 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q $$missing; \
	fi

build: deps
	cmake -S . -B build $(CMAKE_FLAGS) -DBUILD_TESTING=OFF >/dev/null
	cmake --build build --target derrikon -j $(JOBS)

play: build
	cd build && ./derrikon /L

# Every tracked C++ file against the repository's .clang-format (every file
# under the source folders when this is no git checkout).
format-check: deps
	@files=$$(git ls-files '*.cpp' '*.h' 2>/dev/null) || \
	  files=$$(find platform door game tests bench -name '*.cpp' -o -name '*.h'); \
	clang-format --dry-run --Werror $$files && echo "clang-format: clean"

test: deps format-check
	cmake -S . -B build $(CMAKE_FLAGS) -DBUILD_TESTING=ON >/dev/null
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B build-sanitize $(CMAKE_FLAGS) -DBUILD_TESTING=ON -DDERRIKON_SANITIZE=ON >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# Installs into DOORDIR after building as `make play` does; PROGRAM=path installs
# an already built program instead (the install test installs the one it tests).
# The hall of fame and the error log in DOORDIR are never touched.
ifneq ($(filter install,$(MAKECMDGOALS)),)
ifeq ($(strip $(DOORDIR)),)
$(error make install needs the door directory: make install DOORDIR=/home/bbs/doors/derrikon)
endif
endif
install: $(if $(PROGRAM),,build)
	@sh tools/install-door.sh "$(DOORDIR)" "$(or $(PROGRAM),build/derrikon)"

# The door server's systemd units for a door directory that `make install`
# filled: derrikon.socket (PORT, or ADDRESS:PORT) starts derrikon@.service,
# one door process a connection, as SERVER_USER. Only files are written
# (under DESTDIR when given); systemd need not be running. docs/server.md.
SERVER_USER ?= derrikon
PORT ?= 513
MAX_CONNECTIONS ?= 64
MAX_PER_SOURCE ?= 16
UNITDIR ?= /etc/systemd/system
ifneq ($(filter install-server,$(MAKECMDGOALS)),)
ifeq ($(strip $(DOORDIR)),)
$(error make install-server needs the door directory: make install-server DOORDIR=/srv/derrikon)
endif
endif
install-server:
	@sh tools/install-server.sh "$(DOORDIR)" "$(SERVER_USER)" "$(PORT)" "$(MAX_CONNECTIONS)" \
	  "$(MAX_PER_SOURCE)" "$(UNITDIR)"

# Plays a scripted, seeded game and renders the caller's screens with ansilove
# into docs/screenshots/; rerun it when a screen changes and commit the images.
screenshots: build
	@$(MAKE) --no-print-directory deps DEBIAN_PACKAGES="$(SCREENSHOT_PACKAGES)"
	/usr/bin/python3 tools/screenshots.py build/derrikon docs/screenshots

# Soak runs: scripted remote games over a socket and over a cooked pseudo-terminal,
# each ended at a random moment by the caller's hang-up, SIGHUP, SIGTERM or SIGINT,
# and checked for a bounded end, its exit code and everything put back. SOAK_RUNS
# runs of each kind; the master seed is printed, SOAK_SEED=n replays the same runs,
# and each failing run prints the command that replays it alone.
SOAK_RUNS ?= 150
soak: build
	/usr/bin/python3 tests/soak/soak.py build/derrikon --runs $(SOAK_RUNS) \
	  $(if $(SOAK_SEED),--seed $(SOAK_SEED))

bench: deps
	@$(MAKE) --no-print-directory deps DEBIAN_PACKAGES="$(BENCH_PACKAGES)"
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DBUILD_TESTING=OFF -DDERRIKON_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	for b in build-bench/*_bench; do $$b; done

# Builds the libFuzzer programs with clang under the address and
# undefined-behaviour sanitizers and runs each for FUZZ_SECONDS from the seeds
# in fuzz/corpus (FUZZ_TARGETS="pager keyboard" runs only those); prints the
# executions, coverage and corpus of each. docs/fuzzing.md says more.
fuzz: deps
	@$(MAKE) --no-print-directory deps DEBIAN_PACKAGES="$(FUZZ_PACKAGES)"
	cmake -S . -B build-fuzz $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF \
	  -DDERRIKON_FUZZ=ON >/dev/null
	cmake --build build-fuzz --target fuzz_targets -j $(JOBS)
	sh tools/run-fuzz.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build build-sanitize build-bench build-fuzz
