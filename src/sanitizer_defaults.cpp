// Linked into kestrel only in sanitized builds (KESTREL_SANITIZE). The
// end-to-end tests run the program with an environment of their own, so the
// options a sanitized run needs are built in rather than read from
// ASAN_OPTIONS / UBSAN_OPTIONS (which still override them): the first report
// aborts the run, so no test can mistake it for an ordinary failure with
// status 1, and leaks found at exit count as reports.

extern "C" const char* __asan_default_options() {
  return "abort_on_error=1:halt_on_error=1:detect_leaks=1:check_initialization_order=1:"
         "strict_init_order=1:detect_stack_use_after_return=1";
}

extern "C" const char* __ubsan_default_options() {
  return "abort_on_error=1:halt_on_error=1:print_stacktrace=1";
}
