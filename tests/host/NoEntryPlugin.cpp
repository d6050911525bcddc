// A shared object that is not a plug-in: it exports no `load`.
extern "C" __attribute__((visibility("default"))) int notTheEntry() {
    return 1;
}
