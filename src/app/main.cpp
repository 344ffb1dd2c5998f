#include <cstdio>

int main() {
    std::puts("Nivlet: nothing to run yet.");
    return 0;
}
