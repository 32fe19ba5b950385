# The project's front door: a thin layer over CMake. Each configuration has
# a build folder of its own, so that no target rebuilds or reconfigures
# another's:
#
#   build/           the program: make, make run, make install, make package
#   build/test       the tests, warnings as errors (make check, make test)
#   build/sanitize   the tests again, clang with AddressSanitizer and UBSan
#   build/bench      the benchmarks (make bench)
#   build/fuzz       the libFuzzer targets and their corpus (make fuzz)
#   build/web-build  the page's build with emscripten, which puts the page
#                    into build/web (make web)
#
# A folder is configured once, when its stamp is missing or this Makefile,
# where its options are, has changed; CMake itself sees to changes of the
# CMakeLists.
BUILD := build
TEST_BUILD := $(BUILD)/test
SANITIZE_BUILD := $(BUILD)/sanitize
BENCH_BUILD := $(BUILD)/bench
FUZZ_BUILD := $(BUILD)/fuzz
WEB_BUILD := $(BUILD)/web-build
WEB := $(BUILD)/web
CONFIGURED := .configured
FUZZ_SECONDS := 60
FUZZ_TARGETS := key_decoder_fuzz input_chain_fuzz coded_text_fuzz line_editor_fuzz
JOBS := $(shell nproc 2>/dev/null || echo 2)
# Where `make install` puts vaqapp; DESTDIR, if given, goes in front of it.
PREFIX ?= /usr/local

# The Debian packages each target needs, installed where missing.
BUILD_PACKAGES := cmake g++ make
# The distribution's own clang and its sanitizer and fuzzer runtimes.
CLANG_PACKAGES := clang libclang-rt-dev
PACKAGE_PACKAGES := dpkg-dev file binutils
TEST_PACKAGES := $(BUILD_PACKAGES) googletest libgtest-dev libvterm-dev pkg-config python3 util-linux mount \
    e2fsprogs $(PACKAGE_PACKAGES) lintian man-db groff-base ncurses-bin ncurses-base ncurses-term kitty-terminfo foot-terminfo
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev libncurses-dev ncurses-term pkg-config libvterm-dev
# The page: built with emscripten, its font from console-data; tried in Chromium.
WEB_PACKAGES := cmake make python3 emscripten console-data
CHROMIUM_PACKAGES := chromium
# axe-core, for the page's rules on landmarks and headings: from npm, at this
# version, into build/axe-core; npm itself from Debian where there is none.
AXE_CORE_VERSION := 4.14.1
AXE_CORE := $(BUILD)/axe-core/node_modules/axe-core/axe.min.js
NPM_PACKAGES := npm
# .clang-format is written for clang-format 14, Debian 12's.
FORMAT_PACKAGES := clang-format

MAKEFLAGS += --no-print-directory

.PHONY: all run check test bench fuzz install package screenshots ssh-link web serve web-screenshots format distclean

all: $(BUILD)/$(CONFIGURED)
	cmake --build $(BUILD) -j $(JOBS) --target vaqapp vaqapp_script

run: all
	./$(BUILD)/vaqapp

# The program as it ships: CMake's defaults, no test, no warning an error.
$(BUILD)/$(CONFIGURED): Makefile
	@tools/ensure_packages.sh $(BUILD_PACKAGES)
	cmake -S . -B $(BUILD)
	touch $@

# The native tests alone, without the page: for a quick round while working.
check: $(TEST_BUILD)/$(CONFIGURED)
	cmake --build $(TEST_BUILD) -j $(JOBS)
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) --exclude-regex '^web_page[.]'

# Every test, the page's in headless Chromium among them, and the whole
# suite once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang. The program itself is built too, so that `make` and
# `make run` find it done. Both suites are built first; their two runs then
# go at once, as most of their time is the real clock of the end-to-end
# runs, and each run's report comes when it has ended.
test: all web $(AXE_CORE) $(TEST_BUILD)/$(CONFIGURED) $(SANITIZE_BUILD)/$(CONFIGURED)
	@tools/ensure_packages.sh $(CHROMIUM_PACKAGES)
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	$(MAKE) -j 2 --output-sync=target test-run test-run-sanitized

$(AXE_CORE): Makefile
	@command -v npm >/dev/null 2>&1 || tools/ensure_packages.sh $(NPM_PACKAGES)
	npm install --prefix $(BUILD)/axe-core --no-save --no-package-lock --no-audit --no-fund axe-core@$(AXE_CORE_VERSION)
	touch $@

# The two runs of the suite that `make test` makes at once.
.PHONY: test-run test-run-sanitized
test-run:
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)
test-run-sanitized:
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The page's tests are there whenever the page is built into build/web.
$(TEST_BUILD)/$(CONFIGURED): Makefile
	@tools/ensure_packages.sh $(TEST_PACKAGES)
	cmake -S . -B $(TEST_BUILD) -DVAQAPP_TESTS=ON -DVAQAPP_WERROR=ON -DVAQAPP_WEB_TESTS=$(abspath $(WEB))
	touch $@

$(SANITIZE_BUILD)/$(CONFIGURED): Makefile
	@tools/ensure_packages.sh $(TEST_PACKAGES) $(CLANG_PACKAGES)
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DVAQAPP_TESTS=ON -DVAQAPP_WERROR=ON \
	    -DVAQAPP_SANITIZE=address,undefined
	touch $@

bench: web $(BENCH_BUILD)/$(CONFIGURED)
	@tools/ensure_packages.sh $(CHROMIUM_PACKAGES)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	cmake --build $(BENCH_BUILD) --target run_benchmarks

$(BENCH_BUILD)/$(CONFIGURED): Makefile
	@tools/ensure_packages.sh $(BENCH_PACKAGES)
	cmake -S . -B $(BENCH_BUILD) -DVAQAPP_BENCH=ON -DVAQAPP_BENCH_WEB=$(abspath $(WEB))
	touch $@

# Each fuzz target for FUZZ_SECONDS, its corpus kept in build/fuzz/corpus,
# what it finds in build/fuzz/artifacts.
fuzz: $(FUZZ_BUILD)/$(CONFIGURED)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	mkdir -p $(FUZZ_BUILD)/artifacts
	for target in $(FUZZ_TARGETS); do \
	    mkdir -p $(FUZZ_BUILD)/corpus/$$target && \
	    $(FUZZ_BUILD)/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) \
	        -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$target- $(FUZZ_BUILD)/corpus/$$target || exit 1; \
	done

$(FUZZ_BUILD)/$(CONFIGURED): Makefile
	@tools/ensure_packages.sh $(BUILD_PACKAGES) $(CLANG_PACKAGES)
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DVAQAPP_FUZZ=ON
	touch $@

# The page, build/web: index.html, vaqapp.js and vaqapp.wasm, built with
# emscripten in a build folder of its own.
web: $(WEB_BUILD)/$(CONFIGURED)
	cmake --build $(WEB_BUILD) -j $(JOBS)

$(WEB_BUILD)/$(CONFIGURED): Makefile
	@tools/ensure_packages.sh $(WEB_PACKAGES)
	cmake -S . -B $(WEB_BUILD) -DCMAKE_TOOLCHAIN_FILE=web/emscripten_toolchain.cmake \
	    -DCMAKE_BUILD_TYPE=MinSizeRel -DVAQAPP_WEB_DIR=$(abspath $(WEB))
	touch $@

# The page on http://127.0.0.1:8000/ for a look; Ctrl-C stops the server.
serve: web
	python3 -m http.server 8000 --bind 127.0.0.1 --directory $(WEB)

# Pictures of the page at the title, menu, form and completion screens, on
# a desktop and on a phone, in build/web-screenshots, from runs in headless
# Chromium; the title's and the phone's form are the README's.
web-screenshots: web
	@tools/ensure_packages.sh $(CHROMIUM_PACKAGES)
	python3 tools/take_web_screenshots.py $(WEB) $(BUILD)/web-screenshots
	cp $(BUILD)/web-screenshots/page_title.png docs/page_title.png
	cp $(BUILD)/web-screenshots/page_phone_form.png docs/page_phone.png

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

# Every C++ file of the tree laid out as .clang-format says.
format:
	@tools/ensure_packages.sh $(FORMAT_PACKAGES)
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

# vaqapp over a real, slow, distant ssh link on loopback, timed at the far
# end (tools/ssh_link/measure.py, options in SSH_LINK_OPTIONS); not part of
# `make test`.
ssh-link: all
	python3 tools/ssh_link/measure.py $(SSH_LINK_OPTIONS)

distclean:
	rm -rf $(BUILD)
