# Commands of the README. Each one installs what is missing first.
JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja -DORLIX_WERROR=ON

.PHONY: deps run test tsan plain plain-build product-build bench fuzz fuzz-runs fault-table-loop install uninstall clean

deps:
	scripts/install-deps

# The main job (scripts/run-main-job): on the virtual scanner when no scanner is attached; OrlixScan
# with a display, else a scanimage batch into OUT.
OUT ?= build/pages
# The run tree keeps the engine folder, the configuration folder and the help document in itself. Built
# and installed: only what the main job runs (the product with its staged text recogniser, the backend's
# tree of this build, the virtual scanner) and its packages (scripts/install-deps --run).
RUN_TREE = $(CURDIR)/build/run
run:
	scripts/install-deps --run
	cmake -S . -B build/run $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF \
	  -DORLIX_BENCH_PROGRAMS=OFF -DORLIX_OCR_ENGINE_DIR=$(RUN_TREE)/ocrlib/ \
	  -DORLIX_APP_CONFIG_DIR=$(RUN_TREE)/orlixconfig -DORLIX_HELP_DOCUMENT=$(RUN_TREE)/help/index.html
	cmake --build build/run -j $(JOBS) --target orlix_install_set ocr_stage sane-test-tree vscan-run
	scripts/run-main-job build/run $(OUT)

# ASan + UBSan build and every test; everything must compile warning-free optimised too (product-build).
test: deps product-build
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DORLIX_SANITIZE=ON \
	  -DORLIX_BENCH_PROGRAMS=OFF -DORLIX_PEER_BUILD=$(CURDIR)/build/product
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 1200

# ThreadSanitizer build for the threaded components. Left out: the application's tests (not built there:
# Debian's Qt is not instrumented, so its own locking shows as races) and the tests that run an outside SANE frontend (scanimage,
# python3-sane, the main job, the README commands, the device-settings check), which would need the ThreadSanitizer runtime preloaded into it.
TSAN_EXCLUDE = ^(backend_scanimage|backend_sheet_feed|backend_stop|backend_flatbed_batch|orientation_scanimage|fault_table|synth_scanimage|blank_scanimage|despeckle_scanimage|driver_scanimage|gray_scanimage|threshold_scanimage|scaneye2_scanimage|colour_scanimage|crop_scanimage|flatbed_scanimage|carrier_scanimage|hv_usb0_scanimage|hv_usb0_python_sane|backend_classic_open|backend_classic_scanimage|backend_classic_python[-_]sane|background_scanimage|punchhole_scanimage|hv_branch_(ah|cw)_scanimage|patch_scanimage|contform_scanimage|carrier_merge2side|backend_classic_bi_shipped|backend_classic_(ae|bi)_sheet_feed|backend_classic_stop)_|^(main_job_headless|readme_commands|backend_device_settings|backend_sane_parameters(_flatbed)?|backend_sane_reload_scans_again|backend_classic_open|backend_sane_conformance|backend_option_effects|vscan_run_exit_while_scanning|classic_service_tool|backend_classic_device_settings)$$|^backend_option_(table|rules)$$
tsan: deps
	cmake -S . -B build/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DORLIX_TSAN=ON -DORLIX_BENCH_PROGRAMS=OFF
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) --timeout 1200 -E '$(TSAN_EXCLUDE)'

# Optimised build without sanitizers, for valgrind runs.
plain: deps plain-build
plain-build:
	cmake -S . -B build/plain $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/plain -j $(JOBS)

# The warnings of the optimiser (-O2) on the product, the virtual scanner and the benchmark programs (compiled
# but not linked: ORLIX_CHECK_ONLY), without debug information. The tests are compiled once, in the
# sanitizer build; test and benchmark code leaves out the warnings of the optimiser's flow analysis in every
# build (cmake/OrlixBuild.cmake), so make plain compiles what make test compiles.
product-build:
	cmake -S . -B build/product $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLIX_TESTS=OFF \
	  -DORLIX_DEV_TOOLS=ON -DORLIX_BENCH_PROGRAMS=ON -DORLIX_CHECK_ONLY=ON \
	  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
	cmake --build build/product -j $(JOBS)

# Twenty runs of every row of the fault table (scanimage over the virtual scanner), in the test tree.
fault-table-loop: deps
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DORLIX_SANITIZE=ON -DORLIX_BENCH_PROGRAMS=OFF
	cmake --build build/test -j $(JOBS)
	cmake --build build/test --target fault-table-loop

# Benchmarks against outside tools (release build, run one at a time).
bench: deps
	cmake -S . -B build/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DORLIX_BENCH=ON -DORLIX_TESTS=OFF
	cmake --build build/bench -j $(JOBS)
	cd build/bench && ctest -L bench --verbose

# libFuzzer runs of the JPEG decoder and marker reader, the text recogniser's JPEG page input, its line
# recogniser's model files, the crop entry points and the orientation hook (clang, ASan + UBSan) in their own build tree, from
# generated seed corpora, for FUZZ_SECONDS each. Every target runs its time: one that finds a fault is
# reported (scripts/fuzz-shell, the recipe's shell) and the next one runs; the run fails at its end when any
# did, listing them (build/fuzz/findings) with the inputs libFuzzer wrote.
FUZZ_SECONDS ?= 120
FUZZ_BIN = build/fuzz/imaging/jpeg/fuzz
fuzz: fuzz-runs
	scripts/fuzz-shell --report
fuzz-runs: SHELL := $(CURDIR)/scripts/fuzz-shell
fuzz-runs: export FUZZ_FINDINGS := $(CURDIR)/build/fuzz/findings
fuzz-runs: deps
	rm -f "$$FUZZ_FINDINGS"
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DORLIX_SANITIZE=ON \
	  -DORLIX_TESTS=OFF -DORLIX_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target jpeg_fuzz jpeg_crop_fuzz jpeg_fuzz_seeds ocr_image_fuzz \
	  pocket_model_fuzz crop_entry_fuzz orientation_fuzz punch_hole_list_fuzz omr_template_fuzz omr_template_fuzz_seeds classic_sense_fuzz \
	  classic_ability_fuzz classic_job_fuzz classic_general_fuzz classic_jfif_fuzz hvdrv_reset_conf_fuzz
	$(FUZZ_BIN)/jpeg_fuzz_seeds build/fuzz/jpeg-corpus
	$(FUZZ_BIN)/jpeg_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -artifact_prefix=build/fuzz/ build/fuzz/jpeg-corpus
	$(FUZZ_BIN)/jpeg_crop_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -artifact_prefix=build/fuzz/crop- build/fuzz/jpeg-corpus
	# The text recogniser's page input (from the JPEG seeds) and its line recogniser's model files.
	mkdir -p build/fuzz/ocr-corpus build/fuzz/model-corpus
	build/fuzz/ocr/fuzz/ocr_image_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -artifact_prefix=build/fuzz/ocr- build/fuzz/ocr-corpus build/fuzz/jpeg-corpus
	cp build/fuzz/platform/pocketengine/models/nc.param platform/pocketengine/models/nc.bin build/fuzz/model-corpus/
	build/fuzz/platform/pocketengine/fuzz/pocket_model_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -artifact_prefix=build/fuzz/model- build/fuzz/model-corpus
	# The crop entry points on small pages and blocks drawn from the input.
	mkdir -p build/fuzz/crop-entry-corpus
	build/fuzz/imaging/crop/fuzz/crop_entry_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=30 -rss_limit_mb=2048 \
	  -artifact_prefix=build/fuzz/crop-entry- build/fuzz/crop-entry-corpus
	# The orientation hook on small pages drawn from the input.
	mkdir -p build/fuzz/orientation-corpus
	build/fuzz/imaging/orientation/fuzz/orientation_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=30 \
	  -rss_limit_mb=2048 -artifact_prefix=build/fuzz/orientation- build/fuzz/orientation-corpus
	# Punch-hole repair of small pages with hole lists drawn from the input.
	mkdir -p build/fuzz/punch-hole-corpus
	build/fuzz/imaging/punchhole/fuzz/punch_hole_list_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=30 \
	  -rss_limit_mb=2048 -artifact_prefix=build/fuzz/punch-hole- build/fuzz/punch-hole-corpus
	# The OMR template reader, seeded from its writer.
	mkdir -p build/fuzz/omr-template-corpus
	build/fuzz/imaging/omr/fuzz/omr_template_fuzz_seeds build/fuzz/omr-template-corpus
	build/fuzz/imaging/omr/fuzz/omr_template_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=2048 -max_len=4096 -artifact_prefix=build/fuzz/omr-template- build/fuzz/omr-template-corpus
	# The classic command layer's sense and INQUIRY parsing with device-chosen lengths.
	mkdir -p build/fuzz/classic-sense-corpus
	build/fuzz/driver-classic/fuzz/classic_sense_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=2048 -artifact_prefix=build/fuzz/classic-sense- build/fuzz/classic-sense-corpus
	# The classic ability records and window block from INQUIRY blocks of every length up to 165.
	mkdir -p build/fuzz/classic-ability-corpus
	build/fuzz/driver-classic/fuzz/classic_ability_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=2048 -max_len=166 -artifact_prefix=build/fuzz/classic-ability- build/fuzz/classic-ability-corpus
	# The classic scan job's reads of device answers: calibration status and data, image blocks.
	mkdir -p build/fuzz/classic-job-corpus
	build/fuzz/driver-classic/fuzz/classic_job_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=2048 -max_len=4096 -artifact_prefix=build/fuzz/classic-job- build/fuzz/classic-job-corpus
	# The classic general operation's device answers by tag.
	mkdir -p build/fuzz/classic-general-corpus
	build/fuzz/driver-classic/fuzz/classic_general_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=2048 -max_len=4096 -artifact_prefix=build/fuzz/classic-general- build/fuzz/classic-general-corpus
	# The classic JFIF writer's intake of device strips.
	mkdir -p build/fuzz/classic-jfif-corpus
	build/fuzz/driver-classic/fuzz/classic_jfif_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=2048 -max_len=4096 -artifact_prefix=build/fuzz/classic-jfif- build/fuzz/classic-jfif-corpus
	# The lines of the HV driver's USB reset configuration ("HVLLD.conf").
	mkdir -p build/fuzz/hv-reset-conf-corpus
	build/fuzz/driver/fuzz/hvdrv_reset_conf_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=2048 -max_len=4096 -artifact_prefix=build/fuzz/hv-reset-conf- build/fuzz/hv-reset-conf-corpus
	# Whole scan jobs of both drivers against device answers, seeded from their kept inputs.
	cmake --build build/fuzz -j $(JOBS) --target hvdrv_job_answers_fuzz classic_job_answers_fuzz
	mkdir -p build/fuzz/hv-job-answers-corpus build/fuzz/classic-job-answers-corpus
	cp driver/fuzz/seeds/job-answers/* build/fuzz/hv-job-answers-corpus/
	cp driver-classic/fuzz/seeds/job-answers/* build/fuzz/classic-job-answers-corpus/
	build/fuzz/driver/fuzz/hvdrv_job_answers_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=2048 -max_len=4096 -artifact_prefix=build/fuzz/hv-job-answers- build/fuzz/hv-job-answers-corpus
	build/fuzz/driver-classic/fuzz/classic_job_answers_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=2048 -max_len=4096 -artifact_prefix=build/fuzz/classic-job-answers- \
	  build/fuzz/classic-job-answers-corpus

# Release build of the product alone (no tests, virtual scanner or benchmarks, and only their packages),
# installed where the backend and SANE look: the backend into SANE's backend folder, each driver as
# "<model>_x64.so.1.0" and the image library as "libLumetra.so_x64_1.0_orlix" into the first driver folder, the
# device list and driver information into the first configuration folder, orlix_adv into SANE's dll.d, the
# application with its desktop entry, icon and configuration folder, the text recogniser into its engine folder, and the udev rule that gives the models'
# USB devices to the logged-in user. DESTDIR is honoured; make uninstall removes what was installed.
INSTALL_TREE = build/install
install:
	scripts/install-deps --product
	cmake -S . -B $(INSTALL_TREE) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DORLIX_TESTS=OFF -DORLIX_DEV_TOOLS=OFF
	cmake --build $(INSTALL_TREE) -j $(JOBS) --target orlix_install_set
	cmake --install $(INSTALL_TREE)
	@if [ -z "$(DESTDIR)" ] && command -v udevadm >/dev/null && [ -d /run/udev ]; then \
	  udevadm control --reload-rules && udevadm trigger --subsystem-match=usb --action=add || true; fi

uninstall:
	cmake --build $(INSTALL_TREE) --target uninstall

clean:
	rm -rf build
