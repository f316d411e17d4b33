// A shared object without the server entry points, for the loader's and
// regsvr32's missing-export paths.
extern "C" __attribute__((visibility("default"))) int ZavNotAServer() { return 1; }
