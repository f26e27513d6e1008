# Sourced by the scripts that run the sanitizer build: the options of its three sanitizers.
# Each process writes its reports to a file of its own under $reports (set by the caller), so
# that none is lost with a stderr that a test discards.
# Allocation stacks are unwound the slow way, a few frames deep: the libraries on Debian have no
# frame pointers, and the suppressions need to see which library a leak comes from.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=10:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
