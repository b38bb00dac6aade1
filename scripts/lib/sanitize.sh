# The sanitizer run of the tests: the whole suite built again in build-asan/
# with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, then run.
# gcc's sanitizers work with Debian's Qt as it is. Benchmarks are left out.

tindravel_sanitized_build() {
    local flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    # Debug keeps Qt's and our assertions on; -O1 -g1 keeps the build short and
    # the reports readable.
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DTINDRAVEL_BUILD_BENCH=OFF >/dev/null
    cmake --build build-asan -j "$(tindravel_jobs)"
}

# Runs ctest in build-asan/ with more ASAN_OPTIONS; the rest are ctest's arguments.
tindravel_sanitized_ctest() {
    local options="$1"
    shift
    ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:$options" \
        ctest --test-dir build-asan --output-on-failure -j "$(tindravel_jobs)" "$@"
}

tindravel_sanitized_tests() {
    tindravel_sanitized_build
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # Full allocation stacks, so that a suppression can name the Qt function
    # that leaks: Qt is built without frame pointers.
    tindravel_sanitized_ctest fast_unwind_on_malloc=0 -E '^(tst_faults|e2e_.*)$'
    # The fault tests load no QML but allocate a great deal, which full stacks
    # would make take minutes; leaks from our code show with short stacks too.
    tindravel_sanitized_ctest fast_unwind_on_malloc=1 -R '^tst_faults$'
    # The end-to-end tests run the app itself in an X session with fixed waits,
    # which full stacks outlast, and without them Qt's own leaks at exit (see
    # tests/lsan.supp) cannot be told apart: memory errors only.
    tindravel_sanitized_ctest detect_leaks=0 -R '^e2e_'
}
