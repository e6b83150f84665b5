# Entry points for a fresh Debian machine: `make run` builds and starts the engine,
# `make test` builds and runs every test. Both install missing packages first: `make run` what
# building and running need, `make test` and `make deb` also the tools they use.
# `make book` writes book.dat from the ECO openings of Debian's scid-data package.
# `make windows` cross-compiles velkoran.exe, `make dist-windows` makes its zip archive.
# `make install` installs under PREFIX (inside DESTDIR when given); `make deb` makes the Debian
# package in $(BUILD).
#
# The build is profile-guided: an instrumented build of the engine and its benchmark programs
# in $(BUILD)-profile runs a training search (the bench) and a perft, and $(BUILD) is then
# compiled with that profile. Should any of that fail, the plain Release build is made
# instead; `make build-plain` (or PGO=0) makes it directly.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX  ?= /usr/local
DESTDIR ?=
PGO     ?= 1
TARGETS ?=
PROFILE_BUILD := $(BUILD)-profile
PROFILE_DIR   := $(abspath $(BUILD))/profile
# The Windows build (`make windows`), cross-compiled with MinGW-w64. `make test` runs it under
# Wine: the Linux build is then configured with the file's path (WINDOWS_EXE), which adds the
# tests labelled "wine".
WINDOWS_BUILD := $(BUILD)-windows
WINDOWS_EXE   ?=
WINDOWS_TESTS  = $(if $(WINDOWS_EXE),-DVELKORAN_WINDOWS_EXE=$(WINDOWS_EXE))

.PHONY: run test build build-pgo build-plain deps test-deps deb-deps windows-deps sanitize tsan \
	bench book install deb windows dist-windows clean

deps:
	@sh tools/install-deps.sh build

test-deps:
	@sh tools/install-deps.sh test

deb-deps:
	@sh tools/install-deps.sh deb

windows-deps:
	@sh tools/install-deps.sh windows

ifeq ($(PGO),0)
build: build-plain
else
build: deps
	@$(MAKE) --no-print-directory build-pgo || { \
	    echo "*** The profile-guided build failed; building without profile feedback."; \
	    $(MAKE) --no-print-directory build-plain; }
endif

build-pgo:
	cmake -S . -B $(PROFILE_BUILD) -DCMAKE_BUILD_TYPE=Release -DVELKORAN_TESTS=OFF \
	    -DVELKORAN_PROFILE=GENERATE -DVELKORAN_PROFILE_DIR=$(PROFILE_DIR)
	cmake --build $(PROFILE_BUILD) -j $(JOBS) --target velkoran bench
	@# Training only when the instrumented programs changed since the last one; the stamp
	@# it leaves makes $(BUILD) recompile with the new profile.
	@if [ ! -f $(PROFILE_DIR)/stamp ] || [ $(PROFILE_BUILD)/velkoran -nt $(PROFILE_DIR)/stamp ] || \
	    [ $(PROFILE_BUILD)/bench -nt $(PROFILE_DIR)/stamp ]; then \
	    rm -rf $(PROFILE_DIR) && sh tools/train-profile.sh $(PROFILE_BUILD) $(PROFILE_DIR) && \
	    touch $(PROFILE_DIR)/stamp; \
	else echo "profile in $(PROFILE_DIR) is up to date"; fi
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release \
	    -DVELKORAN_PROFILE=USE -DVELKORAN_PROFILE_DIR=$(PROFILE_DIR) $(WINDOWS_TESTS)
	cmake --build $(BUILD) -j $(JOBS) $(if $(TARGETS),--target $(TARGETS))

build-plain: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVELKORAN_PROFILE= $(WINDOWS_TESTS)
	cmake --build $(BUILD) -j $(JOBS) $(if $(TARGETS),--target $(TARGETS))

# Only the engine: the test programs are built by `make test`.
run:
	@$(MAKE) --no-print-directory build TARGETS=velkoran
	./$(BUILD)/velkoran

# Every test twice: in the Release build, then under AddressSanitizer and UBSan; and the
# threaded search's tests a third time, under ThreadSanitizer. After the Release build's tests
# run the Windows build's under Wine: its bench signature, perft totals and the end-to-end
# transcripts. On a full machine Wine now and then loses a session's output (seen twice, both
# times with the Linux tests running beside it, never with the Wine tests alone), so they run
# apart, and a Wine test that fails is run up to twice more: a fault of the engine fails all
# three.
test: test-deps windows
	@$(MAKE) --no-print-directory build WINDOWS_EXE=$(abspath $(WINDOWS_BUILD))/velkoran.exe
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE wine
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L wine --repeat until-pass:3
	$(MAKE) --no-print-directory sanitize
	$(MAKE) --no-print-directory tsan

sanitize: test-deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELKORAN_SANITIZE=ON -DVELKORAN_PROFILE=
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# Only what the threaded tests need is built here. GCC 12's ThreadSanitizer cannot place its
# shadow memory on kernels with the widest address randomisation, so the build (whose test
# discovery runs the test program) and the tests run with randomisation off where the system
# lets a program turn it off.
TSAN_RUN := $(shell setarch "$$(uname -m)" -R true 2>/dev/null && echo setarch "$$(uname -m)" -R)

tsan: test-deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVELKORAN_TSAN=ON -DVELKORAN_PROFILE=
	$(TSAN_RUN) cmake --build build-tsan -j $(JOBS) --target threads_test
	cd build-tsan && $(TSAN_RUN) ctest --output-on-failure -j $(JOBS)

# velkoran.exe for 64-bit Windows, statically linked, without tablebases (their library is
# Linux only).
windows: windows-deps
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=packaging/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DVELKORAN_TESTS=OFF -DVELKORAN_PROFILE=
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target velkoran

# The archive a Windows user unpacks: velkoran-<version>-windows-x86_64.zip in $(WINDOWS_BUILD).
dist-windows: windows build
	sh tools/dist-windows.sh $(BUILD) $(WINDOWS_BUILD)

bench: build
	./$(BUILD)/bench

book: build
	sh tools/make_book.sh $(BUILD)/velkoran book.dat

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deb: deb-deps build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(PROFILE_BUILD) $(WINDOWS_BUILD) build-sanitize build-tsan
