// The libraries under the window backend keep allocations for the life of the
// process, some in modules they unload again, where no suppression can name
// them: leak checking is left to the headless tests.
extern "C" const char *__asan_default_options();
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}
