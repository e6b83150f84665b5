# Entry points for a fresh Debian machine: `make run` builds and starts the engine,
# `make test` builds and runs every test. Both install missing packages first.
# `make book` writes book.dat from the ECO openings of Debian's scid-data package.
# `make install` installs under PREFIX (inside DESTDIR when given); `make deb` makes the Debian
# package in $(BUILD).
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: run test build deps sanitize bench book install deb clean

deps:
	@sh tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/velkoran

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELKORAN_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD)/bench

book: build
	sh tools/make_book.sh $(BUILD)/velkoran book.dat

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-sanitize
