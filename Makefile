# The project's front door: a thin layer over CMake.
BUILD := build
SANITIZE_BUILD := $(BUILD)/sanitize
FUZZ_BUILD := $(BUILD)/fuzz
FUZZ_SECONDS := 60
FUZZ_TARGETS := key_decoder_fuzz coded_text_fuzz line_editor_fuzz
JOBS := $(shell nproc 2>/dev/null || echo 2)
BUILD_PACKAGES := cmake g++ make
PACKAGE_PACKAGES := dpkg-dev file binutils
TEST_PACKAGES := $(BUILD_PACKAGES) clang libclang-rt-14-dev googletest libgtest-dev libvterm-dev pkg-config util-linux mount e2fsprogs \
    $(PACKAGE_PACKAGES) lintian man-db groff-base ncurses-bin ncurses-base ncurses-term kitty-terminfo foot-terminfo
# Where `make install` puts vaqapp; DESTDIR, if given, goes in front of it.
PREFIX ?= /usr/local
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev libncurses-dev ncurses-term pkg-config
# The page: built with emscripten, its font from console-data; tried in Chromium.
WEB_BUILD := $(BUILD)/web-build
WEB := $(BUILD)/web
WEB_PACKAGES := cmake make python3 emscripten console-data
CHROMIUM_PACKAGES := chromium

.PHONY: all run test bench fuzz install package screenshots ssh-link web serve web-screenshots distclean

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target vaqapp vaqapp_script

# Configured once; `make test` switches the tests on.
$(BUILD)/CMakeCache.txt:
	@tools/ensure_packages.sh $(BUILD_PACKAGES)
	cmake -S . -B $(BUILD) -DVAQAPP_TESTS=OFF

run: all
	./$(BUILD)/vaqapp

# Every test, the page's in headless Chromium among them, then the whole
# suite once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang.
test: web
	@tools/ensure_packages.sh $(TEST_PACKAGES) $(CHROMIUM_PACKAGES)
	cmake -S . -B $(BUILD) -DVAQAPP_TESTS=ON -DVAQAPP_WERROR=ON -DVAQAPP_WEB_TESTS=$(abspath $(WEB))
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DVAQAPP_TESTS=ON -DVAQAPP_WERROR=ON \
	    -DVAQAPP_SANITIZE=address,undefined
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

bench: web
	@tools/ensure_packages.sh $(BENCH_PACKAGES) $(CHROMIUM_PACKAGES)
	cmake -S . -B $(BUILD) -DVAQAPP_BENCH=ON -DVAQAPP_TESTS=OFF -DVAQAPP_BENCH_WEB=$(abspath $(WEB))
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) --target run_benchmarks

# Each fuzz target for FUZZ_SECONDS, its corpus kept in build/fuzz/corpus.
fuzz:
	@tools/ensure_packages.sh $(BUILD_PACKAGES) clang libclang-rt-14-dev
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DVAQAPP_FUZZ=ON -DVAQAPP_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	for target in $(FUZZ_TARGETS); do \
	    mkdir -p $(FUZZ_BUILD)/corpus/$$target && \
	    $(FUZZ_BUILD)/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) $(FUZZ_BUILD)/corpus/$$target || exit 1; \
	done

# The page, build/web: index.html, vaqapp.js and vaqapp.wasm, built with
# emscripten in a build folder of its own.
web:
	@tools/ensure_packages.sh $(WEB_PACKAGES)
	cmake -S . -B $(WEB_BUILD) -DCMAKE_TOOLCHAIN_FILE=web/emscripten_toolchain.cmake \
	    -DCMAKE_BUILD_TYPE=MinSizeRel -DVAQAPP_WEB_DIR=$(abspath $(WEB))
	cmake --build $(WEB_BUILD) -j $(JOBS)

# The page on http://127.0.0.1:8000/ for a look; Ctrl-C stops the server.
serve: web
	python3 -m http.server 8000 --bind 127.0.0.1 --directory $(WEB)

# Pictures of the page at the title, menu, form and completion screens, in
# build/web-screenshots, from a run in headless Chromium; the title's is the
# README's.
web-screenshots: web
	@tools/ensure_packages.sh $(CHROMIUM_PACKAGES)
	python3 tools/take_web_screenshots.py $(WEB) $(BUILD)/web-screenshots
	cp $(BUILD)/web-screenshots/page_title.png docs/page_title.png

install: all
	cmake --build $(BUILD) --target manual_page
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, build/vaqapp_VERSION_ARCH.deb.
package: all
	@tools/ensure_packages.sh $(PACKAGE_PACKAGES)
	cmake --build $(BUILD) --target manual_page
	cd $(BUILD) && cpack -G DEB

# The pictures of the README, from vaqapp running in xterm under Xvfb; not
# part of `make test`.
screenshots: all
	tools/take_screenshots.sh $(BUILD)/vaqapp docs

# vaqapp over a real, slow, distant ssh link on loopback, timed at the far
# end (tools/ssh_link/measure.py, options in SSH_LINK_OPTIONS); not part of
# `make test`.
ssh-link: all
	python3 tools/ssh_link/measure.py $(SSH_LINK_OPTIONS)

distclean:
	rm -rf $(BUILD)
