extern "C" int pixvane_init() { return -1; }
