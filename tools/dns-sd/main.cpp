#include <cstdio>

int main(int argc, char **argv) {
    std::fprintf(stderr, "usage: dns-sd -R|-B|-L|-G v4 ...\n");
    return argc > 1 ? 1 : 0;
}
