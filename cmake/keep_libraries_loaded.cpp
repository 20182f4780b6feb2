// Linked, in the sanitizer build only, into the programs that draw with OpenGL under Xvfb
// (the station, the screenshot programs): no library is unloaded before the process ends.
// Mesa's OpenGL driver unloads libLLVM at exit while allocations of libLLVM's own are still
// held by its globals; once unloaded, those allocations look leaked and their stacks name
// no module, so no suppression can name them. Kept loaded, its globals still hold them when
// the leak check runs. The executable's definition comes first for every library of the
// process.
extern "C" int dlclose(void *) {
    return 0;
}
