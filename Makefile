# make run  : install missing Debian packages, build only what it runs (no
#             tests), run the main job: the default fire scene, its cache
#             frames written to RUN_OUT, then
#             frames of it rendered to RUN_OUT/images by scenes/fire_render.scene
#             and, inside the host, to RUN_OUT/host_images by
#             scenes/fire_render.hscene;
#             then the liquid of scenes/liquid.scene into RUN_OUT/liquid, its
#             surface rendered to RUN_OUT/liquid/images by
#             scenes/liquid_render.scene; last, the setup program installs
#             the build unattended into RUN_OUT/system, a fresh machine made
#             by mksysroot --with-host, its output in RUN_OUT/setup.log.
# make test : the same set-up, then the whole suite through CTest. Under a
#             sanitizer the tests that only wait (CTest label "waits") are
#             left out: there they would cost minutes and check nothing more;
#             so are the long liquid runs (label "long"), whose code and
#             threads the shorter liquid runs already take.
# make whole: every test program of the built tree run whole, as a developer
#             runs it: without a display, then on a private one where it
#             skipped tests for want of one; the long liquid runs are left
#             to CTest.
# make bench: the same set-up, then every benchmark with repetitions; prints
#             the median of each.
# make trees: builds the configured trees of TREES at once, their builds
#             sharing one pool of JOBS jobs (make -j JOBS trees).
# SANITIZE=address,undefined or SANITIZE=thread builds into its own folder.

SANITIZE ?=
comma := ,
BUILD_DIR := build$(if $(SANITIZE),-$(subst $(comma),-,$(SANITIZE)))
JOBS ?= $(shell nproc)
RUN_OUT ?= $(CURDIR)/out

DEBIAN_PACKAGES := cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev clang libclang-rt-14-dev libopenvdb-dev libboost-iostreams-dev libpng-dev python3 libxml2-utils desktop-file-utils qpdf libwxgtk3.2-dev libjpeg-dev xvfb xauth fonts-dejavu-core imagemagick xdotool tmux

.PHONY: run test whole bench fuzz fuzzers fuzz-configure build configure trees deps clean

# The render scene reads the cache from the folder it runs in.
RENDER_SCENE := $(CURDIR)/scenes/fire_render.scene
LIQUID_OUT := $(RUN_OUT)/liquid
SYSTEM_OUT := $(RUN_OUT)/system
# What the run recipe starts, and what those load at run time: the host's
# plug-ins, the renderer's plug-in library and the setup program's payload.
RUN_TARGETS := kindral_sim glimra_standalone headless_host kindral2 kindral_tools glimra_kindral openvdbio_kvq mksysroot setup
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(RUN_TARGETS)
	$(BUILD_DIR)/tools/kindral_sim --out $(RUN_OUT)
	@echo "Frames written to $(RUN_OUT)"
	cd $(RUN_OUT) && $(CURDIR)/$(BUILD_DIR)/glimra/glimra_standalone --render $(RENDER_SCENE) --out images
	@echo "Images written to $(RUN_OUT)/images, one per frame: $(RUN_OUT)/images/fire_render.0047.png is the last"
	@# The host renders the same frames through the plug-in's render hooks; the
	@# action file runs beside the frames, so it is copied there.
	cp scenes/fire_render.hscene $(RUN_OUT)/fire_render.hscene
	cd $(RUN_OUT) && $(CURDIR)/$(BUILD_DIR)/max/headless_host --quiet --documents host \
	    --plugin $(CURDIR)/$(BUILD_DIR)/max/libkindral2.so fire_render.hscene
	@echo "Host images written to $(RUN_OUT)/host_images, one per frame: $(RUN_OUT)/host_images/fire_render.0047.png is the last"
	$(BUILD_DIR)/tools/kindral_sim --scene scenes/liquid.scene --out $(LIQUID_OUT)
	cp scenes/pillar.obj $(LIQUID_OUT)/pillar.obj
	@echo "Liquid frames written to $(LIQUID_OUT)"
	cd $(LIQUID_OUT) && $(CURDIR)/$(BUILD_DIR)/glimra/glimra_standalone --render $(CURDIR)/scenes/liquid_render.scene --out images
	@echo "Liquid images written to $(LIQUID_OUT)/images, one per frame: $(LIQUID_OUT)/images/liquid_render.0047.png is the last"
	@test -n "$(RUN_OUT)" || { echo "RUN_OUT is empty"; exit 1; }
	rm -rf -- "$(SYSTEM_OUT)"
	$(BUILD_DIR)/platform/win/mksysroot --with-host "$(SYSTEM_OUT)"
	@# The machine is simulated: the read-me and change log that the installation
	@# opens at its end are not shown on this desktop.
	KVQ_OPENER=true KVQ_SYSTEM_ROOT="$(SYSTEM_OUT)" $(BUILD_DIR)/installer/kindralis-setup -auto </dev/null >"$(RUN_OUT)/setup.log" 2>&1 || { cat "$(RUN_OUT)/setup.log"; exit 1; }
	@echo "Installed unattended into the machine $(SYSTEM_OUT): the product and the renderer's plug-ins in $(SYSTEM_OUT)/Program Files/Quorvex, the host's plug-ins in $(SYSTEM_OUT)/Program Files/Host, the samples in $$(echo "$(SYSTEM_OUT)"/Users/*/Documents/Kindralis/samples), the uninstall registration in $(SYSTEM_OUT)/registry; the setup program's output is in $(RUN_OUT)/setup.log"

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(if $(SANITIZE),-LE 'waits|long')

whole: build
	KINDRALIS_SOURCE_DIR=$(CURDIR) .ci/whole $(BUILD_DIR) $(JOBS)

# Medians over BENCH_REPETITIONS runs of every benchmark program.
BENCH_REPETITIONS ?= 5
bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do \
	  echo "== $$b"; \
	  $$b --benchmark_repetitions=$(BENCH_REPETITIONS) --benchmark_report_aggregates_only=true \
	      --benchmark_format=console 2>/dev/null | grep -E '^(Benchmark|-+$$)|_median' || exit 1; \
	done

# Every fuzz target for FUZZ_SECONDS, built with clang, ASan and UBSan.
FUZZ_SECONDS ?= 30
# Targets left out, by name.
FUZZ_SKIP ?=
# Targets run side by side, each on one core, as many at once as there are
# JOBS and 2 GiB (a target's memory limit) of available memory.
FUZZ_JOBS ?= $(shell awk -v jobs=$(JOBS) '/^MemAvailable:/ { n = int($$2 / 2097152); print (n < 1 ? 1 : n < jobs ? n : jobs) }' /proc/meminfo)
fuzz: fuzzers
	@for f in build-fuzz/fuzz/*_fuzz; do \
	  case " $(FUZZ_SKIP) " in *" $$(basename $$f) "*) echo "== $$f skipped (FUZZ_SKIP)" >&2; continue;; esac; \
	  echo $$f; \
	done | xargs -P $(FUZZ_JOBS) -I{} .ci/fuzz_one {} $(FUZZ_SECONDS)

fuzzers: fuzz-configure
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

fuzz-configure: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo $(RELWITHDEBINFO_FLAGS) -DSANITIZE=address,undefined -DKINDRALIS_FUZZ=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Line tables are enough for stack traces and sanitizer reports; full debug
# information made the four trees of CI about three times larger (13 GB) and
# their builds a third slower.
RELWITHDEBINFO_FLAGS := -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(RELWITHDEBINFO_FLAGS) -DSANITIZE=$(SANITIZE)

# Each tree's build takes its jobs from the pool of the make that runs this
# (the + passes it on); build-fuzz builds its fuzz targets only.
TREES ?= build build-address-undefined build-thread build-fuzz
trees: $(TREES:%=%.tree)
%.tree:
	+cmake --build $* $(if $(filter build-fuzz,$*),--target fuzzers)

deps:
	@missing=""; for p in $(DEBIAN_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  sudo=""; [ "$$(id -u)" = 0 ] || sudo=sudo; \
	  $$sudo apt-get update && $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	fi

clean:
	rm -rf build build-*
